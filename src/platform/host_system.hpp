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

class HostSystem final : public System {
 public:
  // Installs the interrupt handler; standard output is handle/descriptor 1.
  HostSystem();
  ~HostSystem() override;
  HostSystem(const HostSystem&) = delete;
  HostSystem& operator=(const HostSystem&) = delete;

  AttributeResult queryAttributes(const std::string& path) override;
  OpenResult openForReading(const std::string& path) override;
  ReadResult read(FileHandle file, std::uint8_t* target, std::size_t count) override;
  EndOfFileResult endOfFile(FileHandle file) override;
  std::uint16_t close(FileHandle file) override;
  WriteResult writeStandardOutput(const std::uint8_t* data, std::size_t count) override;
  bool standardOutputIsCharacterDevice() override;
  bool interruptRequested() override;

  struct State;  // what the platform keeps for one run (directory listings, ...)

 private:
  std::unique_ptr<State> state_;
};

}  // namespace figconv
