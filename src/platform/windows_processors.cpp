// The processors a run may use on Windows: those of the process affinity
// mask (of its processor group). Windows has no control groups.
#include "platform/processors.hpp"
#include "platform/windows_api.hpp"

namespace figconv {

unsigned processorsToUse(const std::string& /*cgroupRoot*/, const std::string& /*selfCgroup*/) {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0 || process == 0) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1u;
  }
  unsigned count = 0;
  for (DWORD_PTR mask = process; mask != 0; mask &= mask - 1) ++count;
  return count;
}

unsigned processorsToUse() { return processorsToUse({}, {}); }

}  // namespace figconv
