// The names of a tree of figures: which files are figures, the names of
// what batch writes beside each figure's output, how paths are written in
// the manifest, and which shard each figure belongs to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace figconv::tree {

// A name ending in ".fgz" in any case.
bool isFigureFileName(std::string_view name);
// The figure file's name less its ".fgz" ending: the name shown in the
// stream's "#" line with ".fgz", and the output's name with ".txt".
std::string_view figureStem(std::string_view figureFileName);
std::string outputFileName(std::string_view figureFileName);

// The state file that goes with a figure's output, in its output folder:
// "." + the figure file's name + ".state", or, when that would be too long a
// name, a hash of the figure file's name in its place.
std::string stateFileName(std::string_view figureFileName);

// The files of batch itself: the manifest and the lock in OUT, and the
// temporary files anywhere below it, all of whose names start with
// TemporaryPrefix and end with TemporarySuffix.
constexpr std::string_view ManifestName = "manifest.tsv";
constexpr std::string_view LockName = ".figtool-batch.lock";
constexpr std::string_view TemporaryPrefix = ".figtool-";
constexpr std::string_view TemporarySuffix = ".tmp";
bool isTemporaryName(std::string_view name);
bool isStateName(std::string_view name);

// The path as the manifest writes it: a tab, CR, LF or backslash as "\t",
// "\r", "\n", "\\"; every other byte as it is.
std::string manifestPath(std::string_view path);
// The path again from what manifestPath wrote.
std::string unescapedPath(std::string_view listed);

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
// between folders) belongs to the shard.
bool inShard(std::string_view relativePath, Shard shard);

}  // namespace figconv::tree
