// The processors a run may use: the text of cpu.max, the quotas of a
// process's control groups below a cgroup file system of the test's own,
// and the affinity mask of the thread that asks.
#include "platform/processors.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_program.hpp"

namespace {

using figtest::ScratchDirectory;

std::vector<std::uint8_t> bytesOf(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The processors of the calling thread's affinity mask, as the system
// counts them.
unsigned affinityOfThisThread() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return static_cast<unsigned>(CPU_COUNT(&set));
}

TEST(Processors, CpuMaxTextsAndTheProcessorsTheyAllow) {
  const struct {
    const char* text;
    std::optional<unsigned> processors;
  } cases[] = {
      {"max 100000\n", std::nullopt},
      {"max 100000", std::nullopt},
      {"150000 100000\n", 2u},
      {"50000 100000\n", 1u},
      {"100000 100000\n", 1u},
      {"100001 100000\n", 2u},
      {"400000 100000\n", 4u},
      {"1 1000000\n", 1u},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"100000\n", std::nullopt},
      {"abc 100000\n", std::nullopt},
      {"-50000 100000\n", std::nullopt},
      {"0 100000\n", std::nullopt},
      {"50000 0\n", std::nullopt},
      {"50000 100000 7\n", std::nullopt},
      {"50000  100000\n", std::nullopt},
      {"999999999999999999999 100000\n", std::nullopt},
      {"max\n", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(figconv::processorsOfCpuMax(c.text), c.processors) << "[" << c.text << "]";
  }
}

// A fake cgroup file system: the process in /a/b, with the quotas given
// (empty: no cpu.max there).
struct Groups {
  std::string leaf;
  std::string middle;
  std::string top;  // the root group, which has no cpu.max of its own in practice
  std::string list = "0::/a/b\n";
};

unsigned processorsWith(const Groups& groups) {
  ScratchDirectory root;
  root.write("proc-self-cgroup", bytesOf(groups.list));
  root.makeDirectory("fs/a/b");
  if (!groups.leaf.empty()) root.write("fs/a/b/cpu.max", bytesOf(groups.leaf));
  if (!groups.middle.empty()) root.write("fs/a/cpu.max", bytesOf(groups.middle));
  if (!groups.top.empty()) root.write("fs/cpu.max", bytesOf(groups.top));
  return figconv::processorsToUse(root.path() + "/fs", root.path() + "/proc-self-cgroup");
}

TEST(Processors, NoMoreThanTheLowestQuotaOfTheGroupsAboveTheProcess) {
  const unsigned affinity = affinityOfThisThread();
  ASSERT_GT(affinity, 0u);
  const struct {
    const char* label;
    Groups groups;
    unsigned processors;
  } cases[] = {
      {"NoQuota", {"max 100000\n", "", ""}, affinity},
      {"NoFiles", {"", "", ""}, affinity},
      {"OneAndAHalf", {"150000 100000\n", "max 100000\n", ""}, std::min(affinity, 2u)},
      {"Half", {"50000 100000\n", "", ""}, 1u},
      {"TheGroupAboveIsLower", {"400000 100000\n", "50000 100000\n", ""}, 1u},
      {"TheRootToo", {"", "", "100000 100000\n"}, 1u},
      {"Malformed", {"fifty 100000\n", "", ""}, affinity},
      {"NoUnifiedHierarchy", {"50000 100000\n", "", "", "1:cpu:/a/b\n"}, affinity},
      {"OutsideTheRoot", {"50000 100000\n", "", "", "0::/../a/b\n"}, affinity},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(processorsWith(c.groups), c.processors) << c.label;
  }
}

// As under taskset -c N: a mask of one processor gives one, whatever the
// machine has (the thread's own mask, so the test process keeps its own).
TEST(Processors, AMaskOfOneProcessorGivesOne) {
  unsigned seen = 0;
  bool pinned = false;
  std::thread thread([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return;
    std::size_t first = 0;
    while (first < static_cast<std::size_t>(CPU_SETSIZE) && !CPU_ISSET(first, &set)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    pinned = sched_setaffinity(0, sizeof one, &one) == 0;
    seen = figconv::processorsToUse("/nonexistent", "/nonexistent");
  });
  thread.join();
  ASSERT_TRUE(pinned);
  EXPECT_EQ(seen, 1u);
}

}  // namespace
