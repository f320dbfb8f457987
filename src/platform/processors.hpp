// How many processors a run may use: those the process may run on (its
// affinity mask), and no more than a CPU quota of its control group allows.
// One file per platform implements processorsToUse; the reading of a
// quota's text is shared.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace figconv {

// The processors of the process's affinity mask, no more than the quota of
// its cgroup v2 control group and of each group above it (cpu.max, rounded
// up) where one is set; at least 1.
unsigned processorsToUse();

// The same, with the cgroup file system mounted at cgroupRoot and the
// process's list of groups in the file selfCgroup (/proc/self/cgroup):
// for tests, which point both at files of their own. Windows has no
// control groups and takes no notice of them.
unsigned processorsToUse(const std::string& cgroupRoot, const std::string& selfCgroup);

// The processors that a cpu.max file's text ("QUOTA PERIOD", in
// microseconds) allows, rounded up: 2 for "150000 100000". Nothing for no
// quota ("max 100000") and for a text that is not of that form.
std::optional<unsigned> processorsOfCpuMax(std::string_view text);

}  // namespace figconv
