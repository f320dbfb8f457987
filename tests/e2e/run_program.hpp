// Running the built converter as a separate process, in a scratch directory,
// with its standard output on a file, a pipe or whatever descriptor a test
// gives it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace figtest {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }
  // Paths are relative to the directory; parent directories are made.
  void write(const std::string& relative, const std::vector<std::uint8_t>& bytes);
  void makeDirectory(const std::string& relative);

 private:
  std::string path_;
};

// Where the program's standard error goes.
enum class ErrorDestination {
  null,      // /dev/null
  pipe,      // a pipe, read to its end into ProgramResult::errors
  terminal,  // a pseudo-terminal in raw mode (no line-end translation), read the same way
};

struct ProgramOptions {
  std::string directory;  // the current directory of the run
  std::vector<std::string> arguments;
  long fileSizeLimit = -1;             // RLIMIT_FSIZE in bytes; -1: none
  bool fileSizeSignalIgnored = false;  // start with SIGXFSZ ignored, not at its default
  bool asUnprivilegedUser = false;     // when run as root, drop to an ordinary user first
  ErrorDestination standardError = ErrorDestination::null;
  std::string program = {};  // another program to start; empty: the converter under test
  bool traced = false;       // asks to be traced (PTRACE_TRACEME): stops at its exec for the caller
  std::string standardInput = {};  // a file read as standard input; empty: /dev/null
};

struct ProgramResult {
  int status = -1;     // the exit status, or -1 when the process did not exit
  std::string output;  // every byte written to standard output
  std::string errors;  // every byte written to standard error, unless it went to /dev/null
};

// The program under test, started through $FIGCONV_TEST_EMULATOR when set
// (words separated by blanks), so a cross-built program can run here.
std::vector<std::string> programCommand(const std::vector<std::string>& arguments,
                                        const std::string& program = {});

// Starts the program with its standard output on the descriptor; standard
// input is options.standardInput or /dev/null, standard error the
// descriptor given or /dev/null.
pid_t startProgram(const ProgramOptions& options, int standardOutput, int standardError = -1);
// Waits for it: its exit status, or -1 when a signal ended it.
int waitForProgram(pid_t pid);

// Standard output and standard error to regular files, read back after the
// run.
ProgramResult runToFile(const ProgramOptions& options);
// Standard output to a pipe that is read to its end.
ProgramResult runToPipe(const ProgramOptions& options);

std::string readFile(const std::string& path);
std::vector<std::uint8_t> readBinary(const std::string& path);

}  // namespace figtest
