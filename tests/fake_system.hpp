// An in-memory System for tests: files and directories by exact path, every
// hand-over to standard output recorded, and faults injected on demand.
//
// Its storage is plain vectors that a caller converting many inputs in a row
// (the fuzz targets) keeps: reset() makes the system new again without
// giving back what its entries, its output and its records have grown.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/system.hpp"

namespace figtest {

enum class Operation { query, open, read, endOfFile, close, write };

class FakeSystem : public figconv::System {
 public:
  FakeSystem();

  void addFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
  void addFile(const std::string& path, const std::uint8_t* bytes, std::size_t size);
  void addDirectory(const std::string& path);
  // An entry that exists and is no directory but is not a regular file (a
  // device, a FIFO): the open is refused as the host systems refuse it.
  void addDevice(const std::string& path);

  // The nth call (counted from 1) of the operation fails with the error.
  void failAt(Operation operation, int nth, std::uint16_t error);
  // The nth call of a read or write delivers or stores at most count bytes.
  void shortenAt(Operation operation, int nth, std::size_t count);
  // The user's interrupt arrives during the nth call of the operation; a
  // write is cut short at the bytes it had stored by then (cutAt).
  void interruptAt(Operation operation, int nth, std::size_t cutAt = 0);
  // The file being read ends during the nth read, after at most count more
  // bytes: as if it had been cut short while open. Later reads deliver
  // nothing and the end-of-file test is true.
  void endFileAtRead(int nth, std::size_t count);

  // As newly made: no entries, faults, calls, open files or output, and the
  // public settings back at their defaults (recordPaths included).
  void reset();
  // The same, except that the files, directories and devices stay: for a
  // second run on the same entries.
  void restart();

  // How many times the operation has been called so far.
  int calls(Operation operation) const;

  figconv::AttributeResult queryAttributes(const std::string& path) override;
  figconv::OpenResult openForReading(const std::string& path) override;
  figconv::ReadResult read(figconv::FileHandle file, std::uint8_t* target,
                           std::size_t count) override;
  figconv::EndOfFileResult endOfFile(figconv::FileHandle file) override;
  std::uint16_t close(figconv::FileHandle file) override;
  std::int64_t fileSize(figconv::FileHandle file) override;  // not counted as a call
  figconv::WriteResult writeStandardOutput(const std::uint8_t* data, std::size_t count) override;
  bool standardOutputIsCharacterDevice() override { return characterDevice; }
  bool interruptRequested() override { return interrupts > 0; }
  bool standardErrorIsTerminal() override { return errorIsTerminal; }
  void writeStandardError(const char* text, std::size_t count) override {
    errors.append(text, count);
  }

  // Everything that reached standard output, in order.
  const std::string& output() const { return output_; }
  // Hands the output over without a copy: it and `other` change places.
  void swapOutput(std::string& other) { output_.swap(other); }

  bool characterDevice = false;
  bool errorIsTerminal = false;
  std::string errors;  // everything written to standard error
  int interrupts = 0;
  std::size_t outputCapacity = static_cast<std::size_t>(-1);  // a full disk after this many bytes
  // Whether queries and opened are kept; a caller that never looks at them
  // saves a string for every call.
  bool recordPaths = true;
  std::vector<std::string> queries;     // every attribute query, in order
  std::vector<std::string> opened;      // every path opened
  std::vector<std::size_t> writeSizes;  // bytes handed to each write
  int openFiles = 0;

 private:
  struct Injection {
    enum Kind { fail, shorten, interrupt, endFile } kind;
    std::uint16_t error = 0;
    std::size_t count = 0;
  };
  // One path and what it is: a path can be a directory, a file and a device
  // at once, each added on its own.
  struct Entry {
    std::string path;
    std::size_t hash = 0;
    bool directory = false;
    bool device = false;
    bool file = false;
    std::vector<std::uint8_t> bytes;  // the file's
  };
  struct OpenFile {
    figconv::FileHandle handle;
    std::size_t entry;
    std::size_t position;
    std::size_t endsAt;  // where a file cut short while open ends; NoCut when it was not
  };
  static constexpr std::size_t NoCut = static_cast<std::size_t>(-1);

  void inject(Operation operation, int nth, Injection injection);
  const Injection* injectionFor(Operation operation);
  Entry& entryFor(const std::string& path);  // made when there is none
  const Entry* find(const std::string& path) const;
  void index(std::size_t entry);
  OpenFile& openFile(figconv::FileHandle file);  // std::out_of_range for one not open
  std::size_t sizeOf(const OpenFile& open) const;

  // Entries [0, entryCount_) are in use; those past it keep their storage
  // for reuse. slots_ is an open-addressing index of them by path: entry
  // number + 1, 0 for a free slot.
  std::vector<Entry> entries_;
  std::size_t entryCount_ = 0;
  std::vector<std::uint32_t> slots_;
  std::vector<std::pair<std::pair<Operation, int>, Injection>> injections_;
  std::array<int, 6> calls_{};  // by Operation
  std::vector<OpenFile> handles_;
  figconv::FileHandle nextHandle_ = 3;
  std::string output_;
};

}  // namespace figtest
