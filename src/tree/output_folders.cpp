/*
 * Makes and opens the folders below OUT one name at a time, each from the open handle of the one
 * above. OutputFolders keeps the levels down to the last folder asked for as a stack over one
 * shared path: folderFor pops what the new path does not share and pushes the rest, while existing
 * only reads the stack and falls back on openFolderBelow, which makes nothing.
 */
#include "tree/output_folders.hpp"

#include <utility>

#include "tree/kinds.hpp"

namespace figconv::tree {

int openFolderBelow(const SharedFolder& root, const std::string& relative, SharedFolder& folder) {
  folder = root;
  std::size_t start = 0;
  while (start < relative.size()) {
    // "a/b/" gives "a", then "b", and ends with start at 4, its length; "" leaves root itself as
    // the result.
    const std::size_t slash = relative.find('/', start);
    FolderHandle handle = NoFolder;
    if (const int error =
            openSubfolder(folder->handle(), relative.substr(start, slash - start), handle);
        error != 0) {
      folder = nullptr;
      return error;
    }
    folder = std::make_shared<const Folder>(handle);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return 0;
}

OutputFolders::OutputFolders(SharedFolder root, bool rootIsNew, bool dryRun,
                             FailureHandler onFailure)
    : root_(std::move(root)), dryRun_(dryRun), onFailure_(std::move(onFailure)) {
  levels_.push_back({0, root_, "", rootIsNew});
}

// The reference points into levels_ and holds only until the next call. relative must be "" or end
// in "/", since each level ends just after a slash.
const OutputLevel& OutputFolders::folderFor(const std::string& relative) {
  // The walk comes back to a folder after its subfolders: the levels that
  // are no prefix of this one are done with.
  const auto within = [&](const OutputLevel& level) {
    // From "a/b/" to "a/c/", the level ending at 4 goes, the one ending at 2 stays, and only "c"
    // is made or opened.
    return relative.size() >= level.end && relative.compare(0, level.end, path_, 0, level.end) == 0;
  };
  while (levels_.size() > 1 && !within(levels_.back())) levels_.pop_back();
  path_.resize(levels_.back().end);
  while (levels_.back().end != relative.size()) {
    const OutputLevel& parent = levels_.back();
    const std::size_t start = parent.end;
    const std::size_t slash = relative.find('/', start);
    const std::string name = relative.substr(start, slash - start);
    // A refusal passes down: without a parent folder nothing is tried, and the parent's reason
    // stays.
    OutputLevel level{slash + 1, nullptr, parent.refusedBy, false};
    if (parent.folder) {
      int error = 0;
      bool made = false;
      if (!dryRun_) {
        error = makeSubfolder(parent.folder->handle(), name);
        made = error == 0;
        // What exists may be a file or a link; opening it tells.
        if (classifyError(error) == ErrorClass::exists) error = 0;
      }
      FolderHandle handle = NoFolder;
      if (error == 0) error = openSubfolder(parent.folder->handle(), name, handle);
      switch (classifyError(error)) {
        case ErrorClass::none:
          level.folder = std::make_shared<const Folder>(handle);
          level.isNew = made || parent.isNew;
          break;
        case ErrorClass::link: level.refusedBy = std::string(reason::OutputLink); break;
        case ErrorClass::notFolder: level.refusedBy = std::string(reason::OutputNotFolder); break;
        case ErrorClass::notFound:
          if (dryRun_) {
            level.isNew = true;
            break;
          }
          [[fallthrough]];
        // Refused without a word to onFailure, as is notFound outside a dry run.
        case ErrorClass::tooManyFiles: level.refusedBy = errorName(error); break;
        default:
          if (onFailure_) onFailure_(relative.substr(0, slash), error);
          level.refusedBy = errorName(error);
          break;
      }
    } else if (dryRun_ && parent.refusedBy.empty()) {
      level.isNew = true;
    }
    path_.append(relative, start, slash + 1 - start);
    levels_.push_back(std::move(level));
  }
  return levels_.back();
}

std::optional<SharedFolder> OutputFolders::existing(const std::string& relative) const {
  for (const OutputLevel& level : levels_) {
    if (level.end == relative.size() && relative.compare(0, level.end, path_, 0, level.end) == 0) {
      // Refused or not there yet: not tried again.
      if (!level.folder) return std::nullopt;
      return level.folder;
    }
  }
  if (!root_) return std::nullopt;
  // A folder of SRC without figures of its own: its output folder, if there
  // is one, opened from the top, never through a link.
  SharedFolder folder;
  if (openFolderBelow(root_, relative, folder) != 0) return std::nullopt;
  return folder;
}

}  // namespace figconv::tree
