/*
 * Walks a directory tree and hands its figures to a callback in byte order of their escaped paths.
 * walkFigures keeps a stack of directory listings; listDirectory filters and sorts each one, and
 * manifestPath supplies both the sort keys and the listed path. Sharding stands apart from the
 * walk: parseShard reads the argument, and inShard decides from the path's hash alone, whatever
 * else the tree holds.
 */
#include "figtool/batch_tree.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace figtool {

namespace fs = std::filesystem;

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

struct Entry {
  std::string key;  // the listed name, with "/" after a directory's
  std::string name;
  bool directory = false;
};

// The figures and directories of one directory, in walk order; what could be
// listed before an error is kept.
std::vector<Entry> listDirectory(const fs::path& directory, std::error_code& error) {
  std::vector<Entry> entries;
  fs::directory_iterator it(directory, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const fs::directory_entry& entry = *it;
    std::string name = entry.path().filename().string();
    // A failed type query counts as "no", so a dangling link is skipped without setting the
    // caller's error.
    std::error_code ignored;
    // The cached entry type answers these without a further look at the file
    // in most cases; only a figure's name makes a link worth following.
    bool isDirectory = false;
    // Links are tested first because is_directory follows them: a link to a directory would
    // otherwise be entered, and one to a parent could loop.
    if (entry.is_symlink(ignored)) {
      if (!isFigureFileName(name) || !entry.is_regular_file(ignored)) continue;
    } else if (entry.is_directory(ignored)) {
      isDirectory = true;
    } else if (!isFigureFileName(name) || !entry.is_regular_file(ignored)) {
      continue;
    }
    std::string key = manifestPath(name);
    // With the "/" a directory sorts as its contents' paths do: "a.fgz", "a/", "a0.fgz", since '.'
    // is 0x2E, '/' 0x2F and '0' 0x30.
    if (isDirectory) key += '/';
    entries.push_back({std::move(key), std::move(name), isDirectory});
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.key < b.key; });
  return entries;
}

}  // namespace

bool isFigureFileName(std::string_view name) {
  constexpr std::string_view Extension = ".fgz";
  // Without this check the subtraction below would wrap for a short name and substr would throw.
  if (name.size() < Extension.size()) return false;
  const std::string_view tail = name.substr(name.size() - Extension.size());
  return std::equal(tail.begin(), tail.end(), Extension.begin(),
                    [](char a, char b) { return lowerAscii(a) == b; });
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

std::uint64_t pathHash(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  // The cast keeps bytes above 0x7F from being sign-extended into the upper bits where char is
  // signed.
  for (char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return hash;
}

std::optional<Shard> parseShard(std::string_view text) {
  const auto number = [](std::string_view digits) -> std::optional<std::uint64_t> {
    // Seven digits are enough for MaxShards and cannot overflow; leading zeros count towards them.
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
  // A second slash lands in the count and is refused there as a non-digit.
  const auto count = number(text.substr(slash + 1));
  if (!index || !count || *count < 1 || *count > MaxShards || *index < 1 || *index > *count) {
    return std::nullopt;
  }
  return Shard{*index, *count};
}

bool inShard(std::string_view relativePath, Shard shard) {
  // The count must not be zero, which parseShard ensures.
  return pathHash(relativePath) % shard.count + 1 == shard.index;
}

void walkFigures(const fs::path& root, const FigureVisitor& visit, const ListingFailure& unlisted) {
  struct Level {
    fs::path directory;
    std::string relative;
    std::vector<Entry> entries;
    std::size_t next = 0;
  };
  // One level per directory on the way down: memory grows with the depth and
  // the size of the directories, not with the number of figures.
  std::vector<Level> stack;
  const auto enter = [&stack, &unlisted](fs::path directory, std::string relative) {
    std::error_code error;
    std::vector<Entry> entries = listDirectory(directory, error);
    // Reported before the path is moved from; whatever was listed before the error is still
    // walked.
    if (error) unlisted(directory, error);
    stack.push_back({std::move(directory), std::move(relative), std::move(entries), 0});
  };
  enter(root, "");
  // Reused for every visit, so a visitor must copy what it keeps.
  TreeFigure figure;
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.entries.size()) {
      stack.pop_back();
      continue;
    }
    // Advanced before entering a directory, so the walk resumes after it once its level is popped.
    const Entry& entry = level.entries[level.next++];
    if (entry.directory) {
      // The push may reallocate the stack, leaving level and entry dangling; both are read only to
      // build the arguments.
      enter(level.directory / entry.name, level.relative + entry.name + '/');
      continue;
    }
    figure.directory = level.directory;
    figure.relativeDirectory = level.relative;
    figure.fileName = entry.name;
    figure.relativePath = level.relative + entry.name;
    figure.listedPath = manifestPath(figure.relativePath);
    if (!visit(figure)) return;
  }
}

}  // namespace figtool
