/*
 * Gathers what a folder knows of its figures from three sources (state file, journals, older
 * per-figure files) into one list sorted by name and time, which lookup and merge both rely on.
 * The merge walks that list one figure at a time, writes the entries worth keeping to a single
 * file, and only after that removes what they came from. Journals are the other end: appended to
 * entry by entry, they are found by a later reading through their names.
 */
#include "tree/folder_state.hpp"

#include <algorithm>
#include <optional>

#include "tree/names.hpp"
#include "tree/store.hpp"

namespace figconv::tree {

namespace {

constexpr std::size_t MaxStateFileSize = std::size_t{1} << 30;
constexpr std::size_t MaxOldStateSize = 4096;
constexpr int MaxJournalTries = 100;

// The whole regular file name of folder (never through a link).
int readStateFile(FolderHandle folder, const std::string& name, std::string& text) {
  FileHandle file = -1;
  FileStamp stamp;
  bool notRegular = false;
  if (const int error = openFileForReading(folder, name, false, file, stamp, notRegular);
      error != 0) {
    return error;
  }
  const int error = readOpenFile(file, MaxStateFileSize, text);
  closeFile(file);
  return error;
}

// Puts a figure's entries side by side with the latest last: (b,5), (a,9), (a,2) become (a,2),
// (a,9), (b,5).
bool earlier(const StateEntry& a, const StateEntry& b) {
  if (a.name != b.name) return a.name < b.name;
  return a.written < b.written;
}

}  // namespace

// A binary search for the first entry of the name, then a walk over its equals, so entries must
// still be sorted. The pointers lead into entries and hold only until it changes; an unknown name
// gives an empty list.
std::vector<const StateEntry*> FolderStates::of(std::string_view name) const {
  std::vector<const StateEntry*> found;
  auto at = std::lower_bound(entries.begin(), entries.end(), name,
                             [](const StateEntry& entry, std::string_view key) {
                               return std::string_view(entry.name) < key;
                             });
  for (; at != entries.end() && at->name == name; ++at) found.push_back(&*at);
  return found;
}

int readFolderStates(FolderHandle folder, FolderStates& states) {
  // A states object used before starts afresh, and is left empty when the listing fails.
  states = FolderStates{};
  std::vector<FolderEntry> listing;
  if (const int error = listFolder(folder, listing); error != 0) return error;
  std::string text;
  for (const FolderEntry& entry : listing) {
    const std::string& name = entry.name;
    if (entry.type == EntryType::folder) {
      states.subfolders.push_back(name);
      continue;
    }
    if (entry.type == EntryType::file && name == FolderStateName) {
      // Set before the reading, so a state file that cannot be read still counts as being there.
      states.hasStateFile = true;
      if (readStateFile(folder, name, text) == 0) parseStateText(text, states.entries);
      continue;
    }
    if (entry.type == EntryType::file && isJournalName(name)) {
      states.journals.push_back(name);
      if (readStateFile(folder, name, text) == 0) parseStateText(text, states.entries);
      continue;
    }
    if (entry.type == EntryType::file && isStateName(name) &&
        readSmallFile(folder, name, MaxOldStateSize, text) == 0) {
      // A state of the older layout, one file per figure: its entry, with
      // the output in place taken for the one it describes when it is a
      // file of the size it gives (the check that layout made).
      std::optional<StateEntry> old = entryOfOldState(text);
      // The name inside must lead back to this very file name; a state copied or renamed to
      // another figure's is not taken.
      if (old && isFigureFileName(old->name) && stateFileName(old->name) == name) {
        FileStamp output;
        // With negative bytes there is no size to compare, and a regular file of whatever size is
        // taken. With bytes 120, an output of 118 leaves the entry without an identity from here.
        if (stampOfEntry(folder, outputFileName(old->name), false, output) == 0 &&
            output.type == EntryType::file && (old->bytes < 0 || output.size == old->bytes)) {
          old->output = OutputIdentity{output.size, output.inode, output.modified};
        }
        old->written = 0;  // older than any entry of the new layout
        states.entries.push_back(std::move(*old));
        states.oldStates.push_back(name);
        continue;
      }
    }
    // Also reached by a file named like an old state that failed a check above: as it is not in
    // oldStates, the merge does not remove it.
    states.others.push_back(name);
  }
  // Stable, so entries of equal name and time stay in the order they were read, and the last one
  // read counts as the newest.
  std::stable_sort(states.entries.begin(), states.entries.end(), earlier);
  return 0;
}

int mergeFolderStates(FolderHandle folder, const std::set<std::string>& dropped, bool& empty) {
  empty = false;
  FolderStates states;
  if (const int error = readFolderStates(folder, states); error != 0) return error;
  bool droppedHere = false;
  for (const StateEntry& entry : states.entries) {
    if (dropped.count(entry.name) != 0) {
      droppedHere = true;
      break;
    }
  }
  // Nothing to fold in and nothing to drop: the file is not rewritten. A dropped name without an
  // entry here does not force a rewrite either.
  if (!states.leftovers() && !droppedHere) {
    empty = states.entries.empty() && !states.hasStateFile;
    return 0;
  }
  std::string text(FolderStateHeader);
  bool any = false;
  // Each turn takes one figure, the entries from at up to end: names a, a, b give 0 to 2, then 2
  // to 3. This needs the sorted order.
  for (std::size_t at = 0; at < states.entries.size();) {
    std::size_t end = at + 1;
    while (end < states.entries.size() && states.entries[end].name == states.entries[at].name) {
      ++end;
    }
    const std::string& name = states.entries[at].name;
    if (dropped.count(name) == 0) {
      const StateEntry* newest = &states.entries[end - 1];
      const StateEntry* current = nullptr;
      // A lone entry is kept as it is, without a look at its output.
      if (end - at > 1) {
        std::optional<FileStamp> output;
        if (FileStamp stamp; stampOfEntry(folder, outputFileName(name), false, stamp) == 0) {
          output = stamp;
        }
        // Runs on past a match, so of several that match the latest is taken.
        for (std::size_t i = at; i < end; ++i) {
          if (outputMatches(states.entries[i], output)) current = &states.entries[i];
        }
        // Newer than the output in place: an entry of a try that wrote no
        // output (it failed) stays; one whose output never took the name
        // holds for nothing.
        if (current != nullptr && (newest == current || newest->output.size >= 0)) {
          newest = nullptr;
        }
      }
      // Say entry 1 matches the output in place and entry 2 is newer without matching: with
      // output.size of 0 or more in entry 2 only entry 1 is written, with a negative one both are,
      // older first. If none matches, the newest goes in alone.
      if (current != nullptr) text += entryLine(*current);
      if (newest != nullptr) text += entryLine(*newest);
      any = true;
    }
    at = end;
  }
  int error = 0;
  if (any) {
    // Renamed over the old file: there is always one.
    error = replaceFile(folder, std::string(FolderStateName), text.data(), text.size(), false);
  } else if (states.hasStateFile) {
    error = removeEntry(folder, std::string(FolderStateName));
    // A file already gone is what was wanted.
    if (classifyError(error) == ErrorClass::notFound) error = 0;
  }
  // Journals and old states are still there after a failure, for the next merge to read.
  if (error != 0) return error;
  for (const std::string& name : states.journals) removeEntry(folder, name);
  for (const std::string& name : states.oldStates) removeEntry(folder, name);
  empty = !any;
  return 0;
}

int Journal::append(const SharedFolder& folder, const StateEntry& entry) {
  std::string text;
  // Compares the shared pointers, not the folders: one folder opened twice differs here, and
  // device and inode then decide.
  if (folder_ != folder && file_ != -1) {
    // The same folder, opened again, and the journal still in it: kept.
    FileStamp now;
    FileStamp journal;
    // A removed file can still be written through its open handle, but with no links left no
    // reader would find the entry.
    if (stampOfFile(folder->handle(), now) == 0 && now.device == identity_.device &&
        now.inode == identity_.inode && stampOfFile(file_, journal) == 0 && journal.links > 0) {
      folder_ = folder;
    } else {
      close();
    }
  }
  if (folder_ != folder || file_ == -1) {
    close();
    int error = 0;
    // Only a name already taken leads to another try; success or a different error ends the loop
    // at once.
    for (int attempt = 0; attempt < MaxJournalTries; ++attempt) {
      name_ = newJournalName();
      error = createFileExclusively(folder->handle(), name_, file_);
      if (classifyError(error) != ErrorClass::exists) break;
    }
    if (error != 0) {
      file_ = -1;
      return error;
    }
    folder_ = folder;
    if (stampOfFile(folder->handle(), identity_) != 0) identity_ = FileStamp{};
    // The header goes out in the same write as the first entry; later appends add just their own
    // line.
    text = FolderStateHeader;
  }
  text += entryLine(entry);
  const int error = writeWholly(file_, text.data(), text.size());
  // A line written in part would spoil the next: a new journal then.
  if (error != 0) close();
  return error;
}

// Can be called again without harm, as file_ is then -1. Gives up this journal's share of the
// folder but leaves name_ readable.
void Journal::close() {
  if (file_ != -1) closeFile(file_);
  file_ = -1;
  folder_ = nullptr;
}

}  // namespace figconv::tree
