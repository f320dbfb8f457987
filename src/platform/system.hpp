// The operating-system services that a conversion uses, behind one neutral
// interface: the file-system queries and reads of the figure loader, the
// writes of the output channel, and the user's interrupt request.
//
// Paths are handed over in the figure file's own convention: "\" between
// directories, names compared without regard to case. Each platform maps them
// onto its file system. Error numbers are the run-time error numbers of the
// report, 1 to 255; 0 means success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace figconv {

using FileHandle = std::intptr_t;

constexpr std::uint8_t AttributeVolumeLabel = 0x08;
constexpr std::uint8_t AttributeDirectory = 0x10;

struct AttributeResult {
  bool found = false;           // false: the entry does not exist, or the query failed
  std::uint8_t attributes = 0;  // AttributeDirectory, AttributeVolumeLabel
};

struct OpenResult {
  FileHandle handle = -1;
  std::uint16_t error = 0;
  const char* reason = nullptr;  // the system's own words for the failure, when it has them
  bool notRegularFile = false;   // refused because the path is a device, a pipe, ...
};

struct ReadResult {
  std::size_t count = 0;  // bytes delivered; fewer than asked only at the end of the file
  std::uint16_t error = 0;
};

struct EndOfFileResult {
  bool atEnd = true;
  std::uint16_t error = 0;
};

struct WriteResult {
  std::size_t stored = 0;    // bytes that reached the destination
  std::uint16_t error = 0;   // the system refused the write
  bool full = false;         // refused: the destination has no room (full disk, size limit)
  bool interrupted = false;  // an interrupt arrived during this call and cut it short
};

class System {
 public:
  virtual ~System() = default;

  virtual AttributeResult queryAttributes(const std::string& path) = 0;

  // Opens an existing regular file for reading only.
  virtual OpenResult openForReading(const std::string& path) = 0;
  virtual ReadResult read(FileHandle file, std::uint8_t* target, std::size_t count) = 0;
  // True when the read position is at or beyond the file's size; leaves the
  // position where it is.
  virtual EndOfFileResult endOfFile(FileHandle file) = 0;
  virtual std::uint16_t close(FileHandle file) = 0;
  // The size of the open file in bytes, -1 when the system cannot tell. Only
  // reported, never used to read.
  virtual std::int64_t fileSize(FileHandle) { return -1; }

  // Writes the whole block unless the destination refuses it, is full, or an
  // interrupt arrives while the call is blocked.
  virtual WriteResult writeStandardOutput(const std::uint8_t* data, std::size_t count) = 0;
  virtual bool standardOutputIsCharacterDevice() = 0;

  // A standard output in memory may lend the room for the next `count`
  // bytes, so that the caller writes them there in place rather than
  // handing them over; nullptr when it does not. Only a destination that
  // stores every write whole, never refuses one and never sees an interrupt
  // (interruptRequested() stays false) lends room: there, bytes written in
  // place are what the same bytes handed over in any pieces would be.
  // keepStandardOutputRoom(count) then takes the first `count` bytes of the
  // room lent last (at most its size) as written; until then they are not.
  virtual std::uint8_t* lendStandardOutputRoom(std::size_t /*count*/) { return nullptr; }
  virtual void keepStandardOutputRoom(std::size_t /*count*/) {}

  // True once the user has asked the run to stop (Ctrl-C, Ctrl-Break).
  virtual bool interruptRequested() = 0;

  // Standard error, for words to a person at a terminal; the conversion
  // itself never writes there.
  virtual bool standardErrorIsTerminal() { return false; }
  virtual void writeStandardError(const char* /*text*/, std::size_t /*count*/) {}
};

}  // namespace figconv
