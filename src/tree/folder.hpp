// An open folder of a tree, shared by whoever still works in it: the walk,
// and the figures of it that are still being converted. Closed with the
// last of them.
#pragma once

#include <memory>

#include "platform/tree_system.hpp"

namespace figconv::tree {

class Folder {
 public:
  explicit Folder(FolderHandle handle) : handle_(handle) {}
  ~Folder() { closeFolder(handle_); }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  FolderHandle handle() const { return handle_; }

 private:
  FolderHandle handle_;
};

using SharedFolder = std::shared_ptr<const Folder>;

}  // namespace figconv::tree
