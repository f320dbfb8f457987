// When the converter hands its buffer to the system: 128-byte pieces and the
// rest at the end on files and pipes, every line at its end on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/run_program.hpp"
#include "figure_builder.hpp"

namespace figtest {
namespace {

const char* const figure = R"(
  countline "3,0,1,1,"
  line x1=1 lc=1
  line x1=2 lc=2
  line x1=3 lc=2 lt=4
  point x=5 pn=3
  text x1=1 cn=2
  string "hello"
)";

bool canTrace() {
  return std::getenv("FIGCONV_TEST_EMULATOR") == nullptr;  // we would trace the emulator
}

// Runs the program traced, as it was built (statically or not): the sizes of
// its write(2) calls on standard output, in order, taken at each call's
// entry from the system's own account of it.
std::vector<std::size_t> tracedWrites(const ScratchDirectory& dir, int standardOutput) {
  // LeakSanitizer stops the process's threads by tracing them at the end,
  // which a traced process cannot allow.
  const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
  const std::string saved = sanitizerOptions ? sanitizerOptions : "";
  ::setenv("ASAN_OPTIONS", (saved + (saved.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
  ProgramOptions options{dir.path(), {"plan"}};
  options.traced = true;
  const pid_t pid = startProgram(options, standardOutput);
  if (sanitizerOptions) {
    ::setenv("ASAN_OPTIONS", saved.c_str(), 1);
  } else {
    ::unsetenv("ASAN_OPTIONS");
  }
  std::vector<std::size_t> sizes;
  int status = 0;
  // Stopped at its exec: from here every system call's entry and exit stops it.
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGTRAP) << "status " << status;
  EXPECT_EQ(::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL),
            0);
  int signal = 0;
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, pid, nullptr, signal) != 0 || ::waitpid(pid, &status, 0) != pid) {
      ADD_FAILURE() << "the traced program was lost";
      break;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    signal = 0;
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info call{};
      if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof call, &call) > 0 &&
          call.op == PTRACE_SYSCALL_INFO_ENTRY && call.entry.nr == SYS_write &&
          call.entry.args[0] == 1) {
        sizes.push_back(static_cast<std::size_t>(call.entry.args[2]));
      }
    } else if (WSTOPSIG(status) != SIGTRAP) {
      signal = WSTOPSIG(status);  // the program's own signal, delivered as it came
    }
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  return sizes;
}

std::vector<std::size_t> lineLengths(const std::string& stream) {
  std::vector<std::size_t> lengths;
  std::size_t start = 0;
  for (std::size_t end; (end = stream.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lengths.push_back(end + 2 - start);
  }
  return lengths;
}

TEST(HandOver, AFileGetsPiecesOf128Bytes) {
  if (!canTrace()) GTEST_SKIP() << "the program runs under an emulator";
  ScratchDirectory dir;
  dir.write("plan.fgz", buildFigure(figure));
  const std::string stream = runToFile({dir.path(), {"plan"}}).output;
  ASSERT_GT(stream.size(), 256u);
  const int fd =
      ::open((dir.path() + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const std::vector<std::size_t> sizes = tracedWrites(dir, fd);
  ::close(fd);
  std::vector<std::size_t> expected(stream.size() / 128, 128);
  if (stream.size() % 128) expected.push_back(stream.size() % 128);
  EXPECT_EQ(sizes, expected);
  EXPECT_EQ(readFile(dir.path() + "/out"), stream);
}

TEST(HandOver, ATerminalGetsEveryLineAtItsEnd) {
  if (!canTrace()) GTEST_SKIP() << "the program runs under an emulator";
  ScratchDirectory dir;
  dir.write("plan.fgz", buildFigure(figure));
  const std::string stream = runToFile({dir.path(), {"plan"}}).output;

  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios raw{};
  ASSERT_EQ(::tcgetattr(slave, &raw), 0);
  ::cfmakeraw(&raw);  // no line-end translation: the bytes arrive as written
  ASSERT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);
  const std::vector<std::size_t> sizes = tracedWrites(dir, slave);
  ::close(slave);
  std::string received;
  char chunk[4096];
  for (ssize_t got; (got = ::read(master, chunk, sizeof chunk)) > 0;) {
    received.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(master);
  // Lines are shorter than the buffer here, so each is exactly one write.
  EXPECT_EQ(sizes, lineLengths(stream));
  EXPECT_EQ(received, stream);
}

}  // namespace
}  // namespace figtest
