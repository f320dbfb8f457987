// The output folders below OUT, made and opened by descriptor on the way
// down to each figure's (never through a link), with what a run knows of
// each: open, refused and why, or made by this run. Kept as the levels from
// OUT down to the current folder, since the walk visits a folder's figures
// together and its subfolders after them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tree/folder.hpp"

namespace figconv::tree {

// Opens the folder at relative ("" or "a/b/") below root, one level at a
// time and never through a link. 0 or the error.
int openFolderBelow(const SharedFolder& root, const std::string& relative, SharedFolder& folder);

struct OutputLevel {
  std::size_t end = 0;  // the length of its path ("" or "a/b/") relative to OUT
  SharedFolder folder;  // none: refused (or, in a dry run, not there yet)
  std::string refusedBy;
  bool isNew = false;  // made by this run: nothing of an earlier run is in it
};

class OutputFolders {
 public:
  // Told of an error that is no fault of a figure's (the run cannot
  // complete): the folder's path relative to OUT, and the error.
  using FailureHandler = std::function<void(const std::string& relative, int error)>;

  // root: OUT, open (none in a dry run when OUT is not there yet);
  // rootIsNew: OUT was made by this run.
  OutputFolders(SharedFolder root, bool rootIsNew, bool dryRun, FailureHandler onFailure);

  // The output folder for the figures of the SRC folder at relative, made
  // when missing (not in a dry run).
  const OutputLevel& folderFor(const std::string& relative);

  // The output folder at relative if it is there, made by nobody: the
  // levels already known, else opened from OUT down.
  std::optional<SharedFolder> existing(const std::string& relative) const;

 private:
  SharedFolder root_;
  bool dryRun_;
  FailureHandler onFailure_;
  // From OUT down to the folder of the last figure; the path of that
  // folder ("" or "a/b/") once, each level knowing how much of it is its own.
  std::vector<OutputLevel> levels_;
  std::string path_;
};

}  // namespace figconv::tree
