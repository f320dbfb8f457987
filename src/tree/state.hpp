// The state file beside each figure's output: what the run that converted
// (or tried to convert) the figure learned of it, so that a later run can
// tell that the output is up to date.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/tree_system.hpp"
#include "tree/kinds.hpp"

namespace figconv::tree {

// The version of figtool that writes the states; a state of another
// version is never up to date.
std::string_view toolVersion();

struct FigureState {
  std::string listedPath;  // the figure's path in the manifest, relative to SRC
  // The figure file as it was converted.
  std::int64_t figureSize = -1;
  std::int64_t figureModified = 0;  // nanoseconds
  std::int64_t figureChanged = 0;   // nanoseconds
  std::uint64_t figureInode = 0;
  // What became of it.
  int status = -1;               // figconv's exit status; -1 when not converted
  std::int64_t streamSize = -1;  // bytes of the output; -1 when none was written
  FigureKind kind = FigureKind::notRead;
  std::string reason;  // as in the manifest, "-" for none
};

std::string encodeState(const FigureState& state);
// Nothing for a state of another version, of another figure, or damaged.
std::optional<FigureState> decodeState(std::string_view listedPath, std::string_view text);

// Why a figure is converted, or that it need not be.
enum class Freshness {
  upToDate,
  fresh,         // no state: new to this OUT
  changed,       // the figure file, or its output, is not what the state says
  failedBefore,  // the last try could not read it
  forced,
};
std::string_view freshnessName(Freshness freshness);  // "new", "changed", ...

// The up-to-date check: the figure's size, modification and change times
// to the nanosecond and inode, the output's size (and that it is a regular
// file), and the version that wrote the state.
Freshness freshnessOf(const std::optional<FigureState>& state, const FileStamp& figure,
                      const std::optional<FileStamp>& output);

}  // namespace figconv::tree
