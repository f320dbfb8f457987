// The files that figtool batch writes beside its outputs: whole files put in
// place by a rename, and the small state file that tells a later run that a
// figure's output is up to date.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace figtool {

// The names of the hidden files that go with a figure's output, in its output
// directory: "." + the figure file's name + the suffix, or, when that would
// be too long a name, a hash of the figure file's name in its place.
std::string stateFileName(std::string_view figureFileName);
std::string temporaryFileName(std::string_view figureFileName);

// What a run learned of one figure.
struct FigureState {
  std::int64_t figureSize = -1;  // of the figure file when it was converted; -1: unknown
  std::int64_t figureTime = 0;   // its modification time, in the file system's clock's ticks
  int status = 0;                // figconv's exit status
  std::uint64_t streamSize = 0;  // bytes of the stream
  bool read = false;             // a figure file was found, opened and read
};

std::string encodeState(std::string_view figureFileName, const FigureState& state);
// The state that encodeState wrote for this figure file name; nothing when
// the text is anything else (another figure's, damaged, cut short).
std::optional<FigureState> decodeState(std::string_view figureFileName, std::string_view text);

// The size and modification time of a file; nothing when it cannot be told.
struct FileStamp {
  std::int64_t size = -1;
  std::int64_t time = 0;
};
std::optional<FileStamp> fileStamp(const std::filesystem::path& path);

// Writes the bytes as the whole file, a new one in place of any before it:
// empty on success, otherwise the system's words for the failure. With
// mayExist false the caller knows that there is none before it (the
// directory was made by this run), and no time is spent removing it.
std::string writeWholeFile(const std::filesystem::path& path, const char* data, std::size_t size,
                           bool mayExist = true);

// Writes the bytes to temporary, then renames it to target, so that target
// is never found in part: it is the old file, the whole new file, or for a
// moment none; after a failure the old file stays unless the rename itself
// failed, and the temporary file is removed. Empty on success, otherwise
// what went wrong.
std::string replaceFile(const std::filesystem::path& target, const std::filesystem::path& temporary,
                        const char* data, std::size_t size, bool mayExist = true);

// The contents of a small file, up to limit bytes; nothing when it cannot be
// read or is longer.
std::optional<std::string> readSmallFile(const std::filesystem::path& path, std::size_t limit);

}  // namespace figtool
