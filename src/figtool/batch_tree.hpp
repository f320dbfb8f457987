// The figures of a tree, in the order of the batch manifest: which files are
// figures, how their paths are written in the manifest, which shard each one
// belongs to, and the walk that visits them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace figtool {

// A name ending in ".fgz" in any case.
bool isFigureFileName(std::string_view name);

// The path as the manifest writes it: a tab, CR, LF or backslash as "\t",
// "\r", "\n", "\\"; every other byte as it is.
std::string manifestPath(std::string_view path);

// 64-bit FNV-1a of the bytes.
std::uint64_t pathHash(std::string_view bytes);

// Shard K of N, K from 1 to N.
struct Shard {
  std::uint64_t index = 1;
  std::uint64_t count = 1;
};
constexpr std::uint64_t MaxShards = 1000000;

// "K/N" with decimal K and N, 1 <= K <= N <= MaxShards; nothing otherwise.
std::optional<Shard> parseShard(std::string_view text);

// Whether the figure with this path (relative to the tree's root, "/"
// between directories) belongs to the shard.
bool inShard(std::string_view relativePath, Shard shard);

struct TreeFigure {
  std::filesystem::path directory;  // where the figure file lies
  std::string relativeDirectory;    // its directory below the root: "" or "a/b/"
  std::string fileName;             // the figure file's name
  std::string relativePath;         // relativeDirectory + fileName
  std::string listedPath;           // manifestPath(relativePath)
};

// Visits every figure below root depth first: each regular file (or link to
// one) whose name isFigureFileName, and each directory (never a link to one)
// in turn. A directory's entries are taken in byte order of their listed
// names with "/" after a directory's, so the figures arrive in byte order of
// their listed paths. visit returns false to end the walk. A directory that
// cannot be listed is reported to unlisted and passed over.
using FigureVisitor = std::function<bool(const TreeFigure&)>;
using ListingFailure = std::function<void(const std::filesystem::path&, const std::error_code&)>;
void walkFigures(const std::filesystem::path& root, const FigureVisitor& visit,
                 const ListingFailure& unlisted);

}  // namespace figtool
