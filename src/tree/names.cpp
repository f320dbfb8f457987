/*
 * Tells figures, state files and temporary files apart by their names, derives output and state
 * names from a figure's name, and escapes paths for tab-separated lines. The functions share no
 * state and work on bytes. stateFileName and inShard both rest on pathHash, so another hash would
 * move figures between shards and rename the hashed state files.
 */
#include "tree/names.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "report/figure_name.hpp"

namespace figconv::tree {

namespace {

constexpr std::size_t MaxFileNameLength = 255;
constexpr std::string_view FigureExtension = ".fgz";
constexpr std::string_view StateSuffix = ".state";

// The size is compared first, since the subtraction would wrap for a name shorter than the tail.
bool endsWith(std::string_view name, std::string_view tail) {
  return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool isFigureFileName(std::string_view name) { return hasFigureExtension(name); }

// Cuts four bytes without looking at them, so the name must have passed isFigureFileName:
// "PLAN.FGZ" gives "PLAN".
std::string_view figureStem(std::string_view figureFileName) {
  return figureFileName.substr(0, figureFileName.size() - FigureExtension.size());
}

std::string outputFileName(std::string_view figureFileName) {
  return std::string(figureStem(figureFileName)) + ".txt";
}

std::string stateFileName(std::string_view figureFileName) {
  std::string name = ".";
  // A figure name of 248 bytes just fits, 1 + 248 + 6 = 255; from 249 on the hash makes it 1 + 16
  // + 6 = 23.
  if (1 + figureFileName.size() + StateSuffix.size() <= MaxFileNameLength) {
    name += figureFileName;
  } else {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016" PRIx64, pathHash(figureFileName));
    name += hex;
  }
  name += StateSuffix;
  return name;
}

bool isTemporaryName(std::string_view name) {
  return name.size() > TemporaryPrefix.size() + TemporarySuffix.size() &&
         name.compare(0, TemporaryPrefix.size(), TemporaryPrefix) == 0 &&
         endsWith(name, TemporarySuffix);
}

bool isStateName(std::string_view name) {
  return name.size() > 1 + StateSuffix.size() && name[0] == '.' && endsWith(name, StateSuffix);
}

std::string manifestPath(std::string_view path) {
  std::string listed;
  listed.reserve(path.size());
  for (char c : path) {
    switch (c) {
      case '\t': listed += "\\t"; break;
      case '\r': listed += "\\r"; break;
      case '\n': listed += "\\n"; break;
      case '\\': listed += "\\\\"; break;
      default: listed += c; break;
    }
  }
  return listed;
}

std::string unescapedPath(std::string_view listed) {
  std::string raw;
  raw.reserve(listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept.
    if (listed[i] != '\\' || i + 1 == listed.size()) {
      raw += listed[i];
      continue;
    }
    const char c = listed[++i];
    raw += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
  }
  return raw;
}

std::uint64_t pathHash(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  // Without the cast a byte from 0x80 up could be sign-extended and change the hash.
  for (char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return hash;
}

std::optional<Shard> parseShard(std::string_view text) {
  const auto number = [](std::string_view digits) -> std::optional<std::uint64_t> {
    // Seven digits are enough for MaxShards and keep the value far from overflow.
    if (digits.empty() || digits.size() > 7) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
  };
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto index = number(text.substr(0, slash));
  const auto count = number(text.substr(slash + 1));
  if (!index || !count || *count < 1 || *count > MaxShards || *index < 1 || *index > *count) {
    return std::nullopt;
  }
  return Shard{*index, *count};
}

// With a count of 3 the remainders 0, 1 and 2 are shards 1, 2 and 3; the count must not be 0.
bool inShard(std::string_view relativePath, Shard shard) {
  return pathHash(relativePath) % shard.count + 1 == shard.index;
}

}  // namespace figconv::tree
