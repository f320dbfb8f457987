// A System whose files are those of another System: every file-system query,
// open, read and close goes to it. What becomes of standard output is left
// to the class that derives from this one.
#pragma once

#include <cstdint>
#include <string>

#include "platform/system.hpp"

namespace figconv {

class BorrowedFilesSystem : public System {
 public:
  explicit BorrowedFilesSystem(System& files) : files_(&files) {}

  // From now on the files are those of another System.
  void attach(System& files) { files_ = &files; }

  AttributeResult queryAttributes(const std::string& path) override {
    return files_->queryAttributes(path);
  }
  OpenResult openForReading(const std::string& path) override {
    return files_->openForReading(path);
  }
  ReadResult read(FileHandle file, std::uint8_t* target, std::size_t count) override {
    return files_->read(file, target, count);
  }
  EndOfFileResult endOfFile(FileHandle file) override { return files_->endOfFile(file); }
  std::uint16_t close(FileHandle file) override { return files_->close(file); }
  std::int64_t fileSize(FileHandle file) override { return files_->fileSize(file); }

 private:
  System* files_;
};

}  // namespace figconv
