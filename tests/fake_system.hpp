// An in-memory System for tests: files and directories by exact path, every
// hand-over to standard output recorded, and faults injected on demand.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/system.hpp"

namespace figtest {

enum class Operation { query, open, read, endOfFile, close, write };

class FakeSystem : public figconv::System {
 public:
  void addFile(const std::string& path, std::vector<std::uint8_t> bytes);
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
  std::string output() const { return output_; }

  bool characterDevice = false;
  bool errorIsTerminal = false;
  std::string errors;  // everything written to standard error
  int interrupts = 0;
  std::size_t outputCapacity = static_cast<std::size_t>(-1);  // a full disk after this many bytes
  std::vector<std::string> queries;                           // every attribute query, in order
  std::vector<std::string> opened;                            // every path opened
  std::vector<std::size_t> writeSizes;                        // bytes handed to each write
  int openFiles = 0;

 private:
  struct Injection {
    enum Kind { fail, shorten, interrupt, endFile } kind;
    std::uint16_t error = 0;
    std::size_t count = 0;
  };
  const Injection* injectionFor(Operation operation);

  std::map<std::string, std::vector<std::uint8_t>> files_;
  std::set<std::string> directories_;
  std::set<std::string> devices_;
  std::map<std::pair<Operation, int>, Injection> injections_;
  std::array<int, 6> calls_{};  // by Operation
  std::map<figconv::FileHandle, std::pair<std::string, std::size_t>> handles_;  // path, position
  std::map<figconv::FileHandle, std::size_t> endsAt_;  // handles whose file was cut short
  figconv::FileHandle nextHandle_ = 3;
  std::string output_;
};

}  // namespace figtest
