// The processors a run may use on POSIX systems: the affinity mask
// (sched_getaffinity on Linux; elsewhere the processors online), and on
// Linux the CPU quotas of the process's cgroup v2 control groups.
#include <unistd.h>
#ifdef __linux__
#include <sched.h>
#endif

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/processors.hpp"

namespace figconv {

namespace {

unsigned affinityProcessors() {
#ifdef __linux__
  // A set large enough for the machine: grown until the kernel takes it.
  for (int size = 1024; size <= 1 << 20; size *= 2) {
    cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(size));
    if (set == nullptr) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(static_cast<std::size_t>(size));
    CPU_ZERO_S(bytes, set);
    if (sched_getaffinity(0, bytes, set) == 0) {
      const int count = CPU_COUNT_S(bytes, set);
      CPU_FREE(set);
      return count > 0 ? static_cast<unsigned>(count) : 1u;
    }
    CPU_FREE(set);
    if (errno != EINVAL) break;
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1u;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return in ? text.str() : std::string();
}

// The lowest quota of the process's cgroup v2 group and the groups above
// it; nothing when none is set (or there are no such groups).
std::optional<unsigned> quotaProcessors(const std::string& cgroupRoot,
                                        const std::string& selfCgroup) {
  std::istringstream lines(fileText(selfCgroup));
  std::string group;
  for (std::string line; std::getline(lines, line);) {
    // The unified hierarchy's line: "0::/path".
    if (line.rfind("0::", 0) == 0) group = line.substr(3);
  }
  // A group outside the namespace's root ("/../x") has no file below it.
  if (group.empty() || group[0] != '/' || group.find("/..") != std::string::npos) {
    return std::nullopt;
  }
  std::optional<unsigned> lowest;
  for (;;) {
    const std::optional<unsigned> quota =
        processorsOfCpuMax(fileText(cgroupRoot + (group == "/" ? "" : group) + "/cpu.max"));
    if (quota && (!lowest || *quota < *lowest)) lowest = quota;
    if (group == "/") break;
    const std::size_t slash = group.find_last_of('/');
    group = slash == 0 ? "/" : group.substr(0, slash);
  }
  return lowest;
}

}  // namespace

unsigned processorsToUse(const std::string& cgroupRoot, const std::string& selfCgroup) {
  const unsigned affinity = affinityProcessors();
  const std::optional<unsigned> quota = quotaProcessors(cgroupRoot, selfCgroup);
  return std::max(1u, quota ? std::min(affinity, *quota) : affinity);
}

unsigned processorsToUse() { return processorsToUse("/sys/fs/cgroup", "/proc/self/cgroup"); }

}  // namespace figconv
