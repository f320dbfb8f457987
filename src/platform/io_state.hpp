// What the loader and the output channel share about the run's input and
// output: the error number waiting to be reported, and whether the user's
// interrupt has been seen at the return of a system call.
#pragma once

#include <cstdint>

namespace figconv {

struct IoState {
  std::uint16_t pendingIoError = 0;  // 0: none
  bool interrupted = false;          // the run ends with status 255, without a report
};

// Run-time error number of a read that delivered fewer bytes than asked for.
constexpr std::uint16_t ShortReadError = 100;
// Run-time error number of a write to a file that stored fewer bytes than
// handed to it (a full disk).
constexpr std::uint16_t ShortWriteError = 101;

}  // namespace figconv
