/*
 * Builds a command line, forks and execs it with chosen descriptors, limits and user, and collects
 * its exit status and output. The run functions prepare the descriptors first, start the child,
 * and close the parent's copies of the pipe or terminal write ends, so that the reading loop can
 * see the end of the stream. Reading comes before waiting, because a child blocked on a full pipe
 * would not exit. Setup failures in the parent throw; those checked in the child show up as exit
 * status 126 or 127.
 */
#include "e2e/run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>

namespace figtest {

namespace fs = std::filesystem;

std::vector<std::string> programCommand(const std::vector<std::string>& arguments,
                                        const std::string& program) {
  std::vector<std::string> command;
  if (const char* emulator = std::getenv("FIGCONV_TEST_EMULATOR")) {
    // Splitting is on whitespace alone, so quotes do not group words; a value that is set but
    // blank adds nothing.
    std::istringstream words(emulator);
    std::string word;
    while (words >> word) command.push_back(word);
  }
  const char* converter = std::getenv("FIGCONV_TEST_PROGRAM");
  // An explicit program wins over the environment variable, which wins over the path compiled in.
  command.push_back(!program.empty() ? program : converter ? converter : FIGCONV_PROGRAM);
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

// A program, copied once into a directory that every user may enter: the
// build tree may sit where an ordinary user cannot reach it.
std::string programForAnyUser(const std::string& program) {
  static ScratchDirectory shared;
  static std::map<std::string, std::string> copies;
  // The emplace fails for a program seen before, so the copy is made once per source path and its
  // stored path is returned afterwards.
  auto [copy, added] = copies.emplace(program, std::string());
  if (added) {
    copy->second = shared.path() + "/" + fs::path(program).filename().string();
    fs::copy_file(program, copy->second, fs::copy_options::overwrite_existing);
    fs::permissions(copy->second, fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
  }
  return copy->second;
}

pid_t startProgram(const ProgramOptions& options, int standardOutput, int standardError) {
  std::vector<std::string> command = programCommand(options.arguments, options.program);
  if (options.asUnprivilegedUser && ::geteuid() == 0) {
    // The program sits just before its arguments, after any emulator words: with two emulator
    // words and one argument the size is 4, and 4 - 1 - 1 gives index 2.
    const std::size_t program = command.size() - options.arguments.size() - 1;
    command[program] = programForAnyUser(command[program]);
  }
  // These pointers point into command, which must stay unchanged until the exec. They are gathered
  // before the fork because allocating memory is not async-signal-safe.
  std::vector<char*> argv;
  for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  const std::string input = options.standardInput.empty() ? "/dev/null" : options.standardInput;
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid > 0) return pid;

  // The child: only async-signal-safe calls from here on.
  const int null = ::open("/dev/null", O_RDWR);
  const int in = ::open(input.c_str(), O_RDONLY);
  ::dup2(in >= 0 ? in : null, 0);
  ::dup2(standardOutput, 1);
  ::dup2(standardError >= 0 ? standardError : null, 2);
  // Ignored signals and the signal mask survive an exec, so both are set here rather than
  // inherited from the test runner.
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  ::sigaction(SIGINT, &defaults, nullptr);
  ::sigaction(SIGPIPE, &defaults, nullptr);
  ::signal(SIGXFSZ, options.fileSizeSignalIgnored ? SIG_IGN : SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Zero is a real limit that allows no bytes at all; only a negative value leaves the inherited
  // one.
  if (options.fileSizeLimit >= 0) {
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.fileSizeLimit);
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (options.asUnprivilegedUser && ::geteuid() == 0) {
    // The group goes first: once the user is no longer root, the process may not change its group.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(126);
  }
  // This runs after the change of user, so the directory must be one that user can enter.
  if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) ::_exit(126);
  if (options.traced && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(126);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

int waitForProgram(pid_t pid) {
  int status = 0;
  // A signal caught by the parent can interrupt the wait without the child having ended, so it is
  // retried.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// The two ends of whatever a run's standard error goes to; -1 for /dev/null.
struct ErrorChannel {
  int readEnd = -1;
  int writeEnd = -1;
};

ErrorChannel openErrorChannel(ErrorDestination destination) {
  ErrorChannel channel;
  if (destination == ErrorDestination::pipe) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    channel = {ends[0], ends[1]};
  } else if (destination == ErrorDestination::terminal) {
    struct termios raw {};
    ::cfmakeraw(&raw);
    if (::openpty(&channel.readEnd, &channel.writeEnd, nullptr, &raw, nullptr) != 0)
      throw std::runtime_error("openpty failed");
    ::fcntl(channel.readEnd, F_SETFD, FD_CLOEXEC);
    ::fcntl(channel.writeEnd, F_SETFD, FD_CLOEXEC);
  }
  return channel;
}

// Reads every descriptor to its end (a pseudo-terminal's master ends with
// EIO once the program has closed its side), whichever has bytes first.
void readToEnd(std::vector<std::pair<int, std::string*>> sources) {
  while (!sources.empty()) {
    std::vector<pollfd> waiting;
    for (const auto& source : sources) waiting.push_back({source.first, POLLIN, 0});
    if (::poll(waiting.data(), waiting.size(), -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    // Going backwards keeps waiting and sources in step: erasing entry 1 leaves entry 0 at its
    // index for the next turn.
    for (std::size_t k = waiting.size(); k-- > 0;) {
      // A hang-up or error also sets revents, so the read below runs and reports the end.
      if (waiting[k].revents == 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(waiting[k].fd, chunk, sizeof chunk);
      if (got > 0) {
        sources[k].second->append(chunk, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(sources[k].first);
        sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(k));
      }
    }
  }
}

}  // namespace

ProgramResult runToFile(const ProgramOptions& options) {
  ScratchDirectory out;
  const std::string path = out.path() + "/stdout";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  const ErrorChannel errors = openErrorChannel(options.standardError);
  ProgramResult result;
  const pid_t pid = startProgram(options, fd, errors.writeEnd);
  if (errors.writeEnd >= 0) {
    ::close(errors.writeEnd);
    // The pipe or terminal ends only when no process holds its write end, hence the close just
    // above.
    readToEnd({{errors.readEnd, &result.errors}});
  }
  result.status = waitForProgram(pid);
  ::close(fd);
  result.output = readFile(path);
  return result;
}

ProgramResult runToPipe(const ProgramOptions& options) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const ErrorChannel errors = openErrorChannel(options.standardError);
  const pid_t pid = startProgram(options, ends[1], errors.writeEnd);
  ::close(ends[1]);
  ProgramResult result;
  // Both streams are drained in one loop; reading them in turn could deadlock with the child
  // blocked on the other.
  std::vector<std::pair<int, std::string*>> sources = {{ends[0], &result.output}};
  if (errors.writeEnd >= 0) {
    ::close(errors.writeEnd);
    sources.push_back({errors.readEnd, &result.errors});
  }
  readToEnd(sources);
  result.status = waitForProgram(pid);
  return result;
}

}  // namespace figtest
