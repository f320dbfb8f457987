// The states of one output folder as a run finds them (the folder's state
// file, the journals of pieces, the per-figure states of the layout before
// it), the merge of them into the folder's one file, and the journal a
// piece of a run appends its entries to. The format is state.hpp's.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tree/folder.hpp"
#include "tree/state.hpp"

namespace figconv::tree {

struct FolderStates {
  std::vector<StateEntry> entries;      // sorted by name, then by when written
  std::vector<std::string> journals;    // the journals found
  std::vector<std::string> oldStates;   // the per-figure state files of the older layout
  std::vector<std::string> subfolders;  // the folders in it
  std::vector<std::string> others;      // every other entry: files of anyone's
  bool hasStateFile = false;

  // The entries of the figure of that name.
  std::vector<const StateEntry*> of(std::string_view name) const;
  // Journals or old states lie there: the folder's file is to be merged.
  bool leftovers() const { return !journals.empty() || !oldStates.empty(); }
};

// Lists the folder and reads its states. 0 or the error of the listing (a
// state that cannot be read is passed over: its figures are converted
// again).
int readFolderStates(FolderHandle folder, FolderStates& states);

// A folder's states read once, by the first of the threads that needs them.
class SharedStates {
 public:
  const FolderStates& get(FolderHandle folder) {
    std::call_once(once_, [&] { readFolderStates(folder, states_); });
    return states_;
  }

 private:
  std::once_flag once_;
  FolderStates states_;
};

// Merges what the folder holds into its one state file: of each figure the
// newest entry that records the output in place, and a newer one only when
// it tells of a try that wrote no output; without an entry that records
// the output in place, the newest. The figures dropped (their outputs
// removed) go. The file is
// written under a temporary name and renamed over the old one, and only
// then are the journals and old states removed, so that no moment is
// without a state. empty: no entry is left (and no state file). 0 or the
// error of writing it.
int mergeFolderStates(FolderHandle folder, const std::set<std::string>& dropped, bool& empty);

// A piece's journal in the folder it writes into; a new one, under a new
// name, in each folder it comes to. A journal is kept for the same folder
// opened anew (the next call of a worker that converts a piece at a
// time), known by its identity, while its file is still there: a finish
// merges journals away, and what it took is never written to again.
class Journal {
 public:
  Journal() = default;
  ~Journal() { close(); }
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Appends the entry to the journal of folder (made when this journal is
  // of another folder, or none). 0 or the error.
  int append(const SharedFolder& folder, const StateEntry& entry);
  void close();
  // The journal's name (the last one tried when it could not be made).
  const std::string& name() const { return name_; }

 private:
  SharedFolder folder_;
  FileStamp identity_;  // of folder_
  FileHandle file_ = -1;
  std::string name_;
};

}  // namespace figconv::tree
