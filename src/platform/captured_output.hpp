// A System whose standard output is memory: the file system is the one of
// another System, and what a conversion writes is kept (or only counted) as
// a regular file would receive it, every write stored whole. Used to run a
// conversion in-process for something other than a process's own output: to
// learn what it will write, or to put it into a file of one's choosing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/borrowed_files.hpp"

namespace figconv {

// The line feeds among the bytes.
std::uint64_t countLineFeeds(const std::uint8_t* data, std::size_t count);

class CapturedOutputSystem final : public BorrowedFilesSystem {
 public:
  // With keepBytes false only the bytes and the lines are counted.
  explicit CapturedOutputSystem(System& files, bool keepBytes = true)
      : BorrowedFilesSystem(files), keepBytes_(keepBytes) {}

  // attach(): from now on the files are those of another System; what was
  // captured so far stays, and clear() keeps the buffer's storage, so one
  // capture serves one run after another, each on a file system of its own.

  WriteResult writeStandardOutput(const std::uint8_t* data, std::size_t count) override;
  // A file, never a device: the stream is handed over in 128-byte pieces,
  // or written in place into the room the capture lends (behind what it
  // kept, or for a capture that only counts, into room of its own that the
  // next loan takes again).
  bool standardOutputIsCharacterDevice() override { return false; }
  std::uint8_t* lendStandardOutputRoom(std::size_t count) override;
  void keepStandardOutputRoom(std::size_t count) override;
  // The captured run is never interrupted; whoever runs it decides when to
  // stop between runs.
  bool interruptRequested() override { return false; }

  std::string_view output() const { return {reinterpret_cast<const char*>(storage_.get()), size_}; }
  std::uint64_t bytes() const { return bytes_; }
  // The line feeds written; of kept bytes counted anew over them each time.
  std::uint64_t lines() const;
  void clear();

 private:
  // Room for `count` bytes at `at`, the bytes before it kept.
  std::uint8_t* roomAt(std::size_t at, std::size_t count);

  bool keepBytes_;
  // The kept bytes, size_ of them, in storage of capacity_ bytes; a capture
  // that only counts keeps none and uses the storage for its loans.
  std::unique_ptr<std::uint8_t[]> storage_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint64_t lines_ = 0;
};

}  // namespace figconv
