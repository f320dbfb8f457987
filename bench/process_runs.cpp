/*
 * Runs a command as a child process and measures it in one of two ways. The timed way spawns it
 * untraced and takes wall and CPU time around the wait; the other traces it with ptrace and reads
 * its peak memory from /proc just before it ends, so tracing stops never enter a timing. Both send
 * standard output to the command's file and reduce the wait status to an exit code or -1. A
 * command that cannot be spawned throws in the timed way, while the traced way shows a failed exec
 * as status 127.
 */
#include "process_runs.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

// POSIX leaves this declaration to the program; posix_spawn needs the environment passed
// explicitly.
extern char** environ;

namespace figbench {

namespace {

// The monotonic clock does not jump when the system time is set, so differences between two calls
// are sound durations.
double now() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The result points into command's own strings, so command must outlive it.
std::vector<char*> argvOf(const Command& command) {
  std::vector<char*> argv;
  for (const auto& word : command.argv) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  return argv;
}

int exitStatus(int waitStatus) { return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1; }

// Makes the spawned process's working directory command.directory: the
// spawn has no portable action for it, so this process moves there and back.
class InDirectory {
 public:
  explicit InDirectory(const std::string& directory) {
    if (directory.empty()) return;
    // Holding a descriptor instead of a path lets fchdir return here even if the directory is
    // renamed meanwhile.
    saved_ = ::open(".", O_RDONLY | O_DIRECTORY);
    if (saved_ < 0 || ::chdir(directory.c_str()) != 0) {
      throw std::runtime_error("cannot enter " + directory + ": " + std::strerror(errno));
    }
  }
  ~InDirectory() {
    if (saved_ >= 0) {
      // A destructor cannot report the failure, and going on in the wrong directory would change
      // what every relative path means.
      if (::fchdir(saved_) != 0) std::abort();
      ::close(saved_);
    }
  }
  // A copy would restore the directory and close the same descriptor twice.
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace

TimedRun runTimed(const Command& command) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, command.output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Standard error joins it, so that nothing a program says (figtool's
  // summary line) gets into the report; it is not a terminal, so figconv
  // says nothing there.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv = argvOf(command);
  // Entered before the spawn, so relative program and output paths start from command.directory.
  // The return happens when the function ends, by exception too.
  InDirectory in(command.directory);
  TimedRun run;
  pid_t pid = 0;
  const double start = now();
  const int failed = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  int waitStatus = 0;
  struct rusage usage {};
  // Skipped when nothing was spawned: pid would still be 0, which makes wait4 wait for any child
  // in the process group.
  if (failed == 0) ::wait4(pid, &waitStatus, 0, &usage);
  run.seconds = now() - start;
  const auto secondsOfTime = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  run.cpuSeconds = secondsOfTime(usage.ru_utime) + secondsOfTime(usage.ru_stime);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    // posix_spawn returns its error number, so the message uses that and not errno.
    throw std::runtime_error("cannot start " + describe(command) + ": " + std::strerror(failed));
  }
  run.status = exitStatus(waitStatus);
  return run;
}

double secondsOf(const Command& command) {
  const TimedRun run = runTimed(command);
  if (run.status != 0) {
    throw std::runtime_error(describe(command) + " ended with status " +
                             std::to_string(run.status));
  }
  return run.seconds;
}

PeakRun runForPeak(const Command& command) {
  std::vector<char*> argv = argvOf(command);
  PeakRun run;
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Tracing must be requested before the exec, which then stops the child with SIGTRAP so that
    // the parent can set its options.
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(125);
    // Opened before the chdir, so a relative output path starts from the caller's directory here.
    const int fd = ::open(command.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(126);
    if (!command.directory.empty() && ::chdir(command.directory.c_str()) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int waitStatus = 0;
  ::waitpid(pid, &waitStatus, 0);  // the stop at exec, or an early exit
  // TRACEEXIT adds a stop while the exiting child's memory is still there to be read; EXITKILL
  // ends the child if this process dies.
  if (WIFSTOPPED(waitStatus)) {
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
             reinterpret_cast<void*>(static_cast<long>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL)));
    ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    for (;;) {
      if (::waitpid(pid, &waitStatus, 0) < 0 || !WIFSTOPPED(waitStatus)) break;
      // Zero resumes the child without a signal, as SIGTRAP stops require.
      long deliver = 0;
      // The event number sits above the signal: SIGTRAP is 5 and PTRACE_EVENT_EXIT 6, so the
      // shifted status is 0x605.
      if ((waitStatus >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
        run.peakKib = statusFieldKib(std::to_string(pid), "VmHWM");
      } else if (WSTOPSIG(waitStatus) != SIGTRAP) {
        deliver = WSTOPSIG(waitStatus);  // the program's own signal, passed on
      }
      ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(deliver));
    }
  }
  run.status = exitStatus(waitStatus);
  if (run.status == 125) {
    run.problem = "ptrace is not permitted here";
  } else if (run.peakKib < 0) {
    run.problem = "no VmHWM at the exit of " + describe(command);
  }
  return run;
}

long statusFieldKib(const std::string& process, const std::string& field) {
  std::ifstream status("/proc/" + process + "/status");
  const std::string label = field + ":";
  for (std::string line; std::getline(status, line);) {
    // The label must start the line, and its colon rules out longer field names. From "VmHWM:
    // 5124 kB", stol skips the blanks and stops at the unit, giving 5124.
    if (line.rfind(label, 0) == 0) return std::stol(line.substr(label.size()));
  }
  // Also the result when the process has no status file, since the first getline then fails.
  return -1;
}

std::string describe(const Command& command) {
  std::string words;
  for (const auto& word : command.argv) words += (words.empty() ? "" : " ") + word;
  return words;
}

}  // namespace figbench
