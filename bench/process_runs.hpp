// Starting the measured programs: one process per run, standard output on a
// file, timed with the monotonic clock from spawn to reaping; and a process's
// own peak resident size, read before it goes away.
#pragma once

#include <string>
#include <vector>

namespace figbench {

struct Command {
  std::vector<std::string> argv;  // argv[0] is a path to the program
  std::string directory;          // where it runs
  std::string output;             // its standard output and error, made anew each run
};

struct TimedRun {
  double seconds = 0;
  double cpuSeconds = 0;  // user and system time of the process
  int status = -1;  // the exit status, or -1 for a run ended by a signal
};

// Starts command with posix_spawn (no copy of this process's memory is made)
// and waits for it; the time is taken from just before the spawn to just
// after the wait, the CPU time from the system's account of the process.
TimedRun runTimed(const Command& command);

// As runTimed, but throws std::runtime_error naming the command unless it
// exits with status 0.
double secondsOf(const Command& command);

struct PeakRun {
  long peakKib = -1;  // VmHWM at exit; -1 when it could not be read
  int status = -1;
  std::string problem;  // why peakKib is -1
};

// Runs command under ptrace, stopped at its exit (PTRACE_O_TRACEEXIT) while
// its address space still exists, and reads VmHWM from /proc/PID/status.
// VmHWM belongs to the address space that exec made, so nothing of this
// process's memory is counted, unlike ru_maxrss, which after fork or vfork
// and exec also holds the parent's resident size at the time of the fork.
PeakRun runForPeak(const Command& command);

// A size field of /proc/PID/status ("VmHWM", "VmRSS") in KiB, for "self"
// or a process id; -1 when there is no such field.
long statusFieldKib(const std::string& process, const std::string& field);

// The command's words for a message.
std::string describe(const Command& command);

}  // namespace figbench
