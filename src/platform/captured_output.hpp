// A System whose standard output is memory: the file system is the one of
// another System, and what a conversion writes is kept (or only counted) as
// a regular file would receive it, every write stored whole. Used to run a
// conversion in-process for something other than a process's own output: to
// learn what it will write, or to put it into a file of one's choosing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/system.hpp"

namespace figconv {

class CapturedOutputSystem final : public System {
 public:
  // With keepBytes false only the bytes and the lines are counted.
  explicit CapturedOutputSystem(System& files, bool keepBytes = true)
      : files_(&files), keepBytes_(keepBytes) {}

  // From now on the files are those of another System; what was captured so
  // far stays, and clear() keeps the buffer's storage, so one capture serves
  // one run after another, each on a file system of its own.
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

  WriteResult writeStandardOutput(const std::uint8_t* data, std::size_t count) override;
  // A file, never a device: the stream is handed over in 128-byte pieces.
  bool standardOutputIsCharacterDevice() override { return false; }
  // The captured run is never interrupted; whoever runs it decides when to
  // stop between runs.
  bool interruptRequested() override { return false; }

  const std::string& output() const { return output_; }
  std::uint64_t bytes() const { return bytes_; }
  std::uint64_t lines() const { return lines_; }  // line feeds written
  void clear();

 private:
  System* files_;
  bool keepBytes_;
  std::string output_;
  std::uint64_t bytes_ = 0;
  std::uint64_t lines_ = 0;
};

}  // namespace figconv
