// The states of an output folder: what the runs that converted (or tried to
// convert) its figures learned of each, so that a later run can tell that
// an output is up to date, and that a file at an output's name is still the
// one batch wrote.
//
// One file per output folder holds them, FolderStateName. Its first line is
// FolderStateHeader (the format's version); then one entry a line, sorted by
// figure name, each line these columns separated by tabs:
//   name       the figure file's name in its folder (escaped as the manifest
//              escapes paths)
//   version    the figtool version that wrote the entry
//   size mtime inode ctime        the figure file as it was converted
//                                 (times in nanoseconds)
//   member-size member-time crc   an archive member's own stamp; "-" for a
//                                 file
//   status bytes kind reason      what became of it, as in the manifest
//   out-size out-inode out-mtime  the output's identity once it is in place;
//                                 "-" when no output was written
//   written    when the entry was written (nanoseconds), which orders the
//              entries of one figure
//   check      the 64-bit FNV-1a, in hex, of the line up to its last tab
// A number that is none is "-". A line that is cut short or fails its check
// is no entry.
//
// Each piece of a run (a worker thread, a call of the library) writes
// journals of its own: files named JournalPrefix…StateSuffix, created where
// nothing is, with the same header and lines, one entry appended per
// figure before its output is renamed into place. The finish of the run
// merges the journals into the folder's one file (written under a temporary
// name and renamed over it) and removes them; a reader takes all of them
// together. An entry holds only while the file at the output's name has the
// identity it records: so after a kill at any moment every output is known
// to some entry, and an entry whose output is not the one in place says
// "convert again".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tree_system.hpp"
#include "tree/kinds.hpp"

namespace figconv::tree {

// The version of figtool that writes the states; an entry of another
// version is never up to date.
std::string_view toolVersion();

constexpr std::string_view FolderStateName = ".figtool-batch.state";
constexpr std::string_view FolderStateHeader = "figtool batch folder state 1\n";
constexpr std::string_view JournalPrefix = ".figtool-piece-";

// A journal of a piece of a run: JournalPrefix, anything, ".state".
bool isJournalName(std::string_view name);
// A new journal's name: the process's number, a count and the time.
std::string newJournalName();

// The output as it is in place.
struct OutputIdentity {
  std::int64_t size = -1;  // -1: none
  std::uint64_t inode = 0;
  std::int64_t modified = 0;
};

struct StateEntry {
  std::string name;  // the figure file's name in its folder
  std::string version;
  std::int64_t figureSize = -1;
  std::int64_t figureModified = 0;
  std::uint64_t figureInode = 0;
  std::int64_t figureChanged = 0;
  // An archive member's size, time and CRC; -1 for a file.
  std::int64_t memberSize = -1;
  std::int64_t memberTime = -1;
  std::int64_t memberCrc = -1;
  int status = -1;          // figconv's exit status; -1 when not converted
  std::int64_t bytes = -1;  // bytes of the output; -1 when none was written
  FigureKind kind = FigureKind::notRead;
  std::string reason = "-";  // as in the manifest, "-" for none
  OutputIdentity output;
  std::int64_t written = 0;
};

// The entry's line, with its line end.
std::string entryLine(const StateEntry& entry);
// Nothing for a line (without its line end) that is no entry.
std::optional<StateEntry> entryOfLine(std::string_view line);
// The entries of a state file or journal, appended; false when the text is
// none (another header). A last line without its line end is cut short and
// left out.
bool parseStateText(std::string_view text, std::vector<StateEntry>& entries);

// Whether the file at the output's name is the one the entry records.
bool outputMatches(const StateEntry& entry, const std::optional<FileStamp>& output);

// The per-figure state files of the layout before the folder's one file
// ("figtool batch state 1" and "2"): the entry they hold, whatever the
// version that wrote it, with no output identity; nothing for a file that
// is no such state.
std::optional<StateEntry> entryOfOldState(std::string_view text);

// Why a figure is converted, or that it need not be.
enum class Freshness {
  upToDate,
  fresh,         // no state: new to this OUT
  changed,       // the figure file, or its output, is not what the state says
  failedBefore,  // the last try could not read it
  forced,
};
std::string_view freshnessName(Freshness freshness);  // "new", "changed", ...

// The up-to-date check over the entries of one figure: up to date when one
// of them was written by this version, for a figure file of this stamp
// (size, modification and change times to the nanosecond, inode), and
// records the output in place. recorded: that entry when up to date;
// otherwise the newest entry that records the output in place, if any (the
// output is batch's own).
// An archive member's own stamp; -1 where the archive gives none. Its
// CRC is none: the reader gives no member's CRC.
struct MemberStamp {
  std::int64_t size = -1;
  std::int64_t time = -1;
};

// For a member of an archive (member), figure is the archive's stamp, and
// an entry for a member holds while either the archive's stamp is the same
// or the member's size and time (both known) are.
Freshness freshnessOf(const std::vector<const StateEntry*>& entries, const FileStamp& figure,
                      const std::optional<FileStamp>& output, const StateEntry** recorded = nullptr,
                      const MemberStamp* member = nullptr);

}  // namespace figconv::tree
