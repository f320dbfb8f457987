// figconv's own search for a figure, worked out from the listings of the
// folder it would run in and of the folders below that one, each opened by
// descriptor and never through a link. A search that would leave the folder
// (a ".." component, an absolute name, a drive) or go through a link is not
// followed: whatever it reached lies outside what was listed, so all that is
// known is that it is not the file in question.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/tree_system.hpp"

namespace figconv::tree {

class FolderSearch {
 public:
  // folder: the open folder that figconv would run in; entries: its listing,
  // which must outlive the search.
  FolderSearch(FolderHandle folder, const std::vector<FolderEntry>& entries);
  ~FolderSearch();
  FolderSearch(const FolderSearch&) = delete;
  FolderSearch& operator=(const FolderSearch&) = delete;

  // Which reason, if any, the figure file of that name in the folder calls
  // for because figconv's search, run there with the file's stem, would open
  // another file (figconv_reads_other) or none (figconv_reads_none). Empty
  // when figconv opens this very file.
  std::string reasonFor(const std::string& fileName);

  struct Listing;

 private:
  FolderHandle folder_;
  const std::vector<FolderEntry>& entries_;
  std::unique_ptr<Listing> root_;  // made at the first name that needs a search
};

}  // namespace figconv::tree
