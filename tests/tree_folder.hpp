// A folder opened for the tree library's tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tree/folder.hpp"

namespace figtest {

inline figconv::tree::SharedFolder openTreeFolder(const std::string& path) {
  figconv::FolderHandle handle = figconv::NoFolder;
  EXPECT_EQ(figconv::openFolderPath(path, handle), 0) << path;
  return std::make_shared<const figconv::tree::Folder>(handle);
}

}  // namespace figtest
