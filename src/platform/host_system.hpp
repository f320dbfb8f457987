// The System of the machine the program runs on. One implementation per
// platform (posix_system.cpp, windows_system.cpp); the build picks one.
#pragma once

#include <memory>
#include <string>

#include "platform/system.hpp"

namespace figconv {

// The command line as one byte string: the raw text behind the program's name
// where the system keeps one, otherwise the arguments joined by single blanks.
std::string hostCommandLine(int argc, char** argv);

// The C library's standard output and standard error pass bytes on as they
// are, for a program that writes through them (figtool): no line end is
// translated, as Windows' text mode would (LF to CR LF).
void useBinaryStandardStreams();

struct HostSettings {
  // Relative figure paths are taken from this directory, as if the program
  // had been started there; empty: the current directory.
  std::string directory;
  // Whether this System answers the user's interrupt: it installs the handler
  // and ignores the signals of a closed pipe and of the file-size limit, for
  // the whole process, until it is destroyed. Without, interruptRequested is
  // always false and the process's signal handling is left as it is.
  bool catchInterrupts = true;
};

class HostSystem final : public System {
 public:
  // Standard output is handle/descriptor 1.
  HostSystem() : HostSystem(HostSettings{}) {}
  explicit HostSystem(const HostSettings& settings);
  ~HostSystem() override;
  HostSystem(const HostSystem&) = delete;
  HostSystem& operator=(const HostSystem&) = delete;

  AttributeResult queryAttributes(const std::string& path) override;
  OpenResult openForReading(const std::string& path) override;
  ReadResult read(FileHandle file, std::uint8_t* target, std::size_t count) override;
  EndOfFileResult endOfFile(FileHandle file) override;
  std::uint16_t close(FileHandle file) override;
  WriteResult writeStandardOutput(const std::uint8_t* data, std::size_t count) override;
  std::int64_t fileSize(FileHandle file) override;
  bool standardOutputIsCharacterDevice() override;
  bool interruptRequested() override;
  bool standardErrorIsTerminal() override;
  void writeStandardError(const char* text, std::size_t count) override;

  struct State;  // what the platform keeps for one run (directory listings, ...)

 private:
  std::unique_ptr<State> state_;
};

}  // namespace figconv
