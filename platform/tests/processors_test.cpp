/*
 * Checks how CPU affinity and control group quotas limit the number of processors the program
 * counts on. ProcessorsOfQuota turns one quota text into a number; UsableProcessorsUnder takes a
 * root folder, so that made-up control group files can stand below it. Expected counts are
 * measured against the machine's own unrestricted count, as that differs from host to host.
 */
#include "platform/processors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/cpu_affinity.h"
#include "testing/temp_folder.h"

using platform::ProcessorsOfQuota;
using platform::UsableProcessors;

TEST(Processors, AQuotaKeepsAsManyProcessorsBusyAsItAllowsRoundedUp) {
  struct Case {
    const char* text;
    std::optional<int32_t> processors;
  };
  // Quota divided by period, rounded up: 150000 / 100000 = 1.5 gives 2, and 50000 / 100000 = 0.5
  // gives 1. "max", a quota or period that is not positive, and text that is not a number mean no
  // limit.
  const Case cases[] = {
      {"300000 100000\n", 3}, {"150000 100000", 2}, {"50000 100000", 1}, {"100000 100000", 1},
      {"max 100000\n", std::nullopt}, {"-1 100000", std::nullopt}, {"0 100000", std::nullopt},
      {"300000 0", std::nullopt}, {"", std::nullopt}, {"lots 100000", std::nullopt}, {"30x 100000", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ProcessorsOfQuota(c.text), c.processors) << '"' << c.text << '"';
}

// As "taskset -c 5-7" runs the program on three of the machine's cores.
TEST(Processors, OnlyTheCpusTheAffinityAllowsCount) {
  const int unrestricted = UsableProcessors();
  ASSERT_GE(unrestricted, 1);
  for (int count : {1, 2, 3}) {
    SCOPED_TRACE(count);
    // Lives for one round, so the affinity is back before the next count is tried.
    const testing_support::CpuAffinityLimit limit(count);
    ASSERT_GT(limit.Kept(), 0) << "the host refused the affinity";
    // A quota below the CPUs kept still holds.
    EXPECT_EQ(UsableProcessors(), std::min(limit.Kept(), unrestricted));
  }
  EXPECT_EQ(UsableProcessors(), unrestricted) << "all CPUs again";
}

// The control group files as the kernel shows them, below a folder of the
// test's own: the tightest quota on the group's path counts.
TEST(Processors, TheControlGroupsQuotaLowersTheCount) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<int32_t> quota;
  };
  // In "v2 parent" the job's own group has no limit, but its parent allows half a CPU, which
  // rounds up to 1.
  const Case cases[] = {
      {"v2", {{"proc/self/cgroup", "0::/box/job\n"}, {"sys/fs/cgroup/box/job/cpu.max", "100000 100000\n"}}, 1},
      {"v2 parent",
       {{"proc/self/cgroup", "0::/box/job\n"},
        {"sys/fs/cgroup/box/cpu.max", "50000 100000\n"},
        {"sys/fs/cgroup/box/job/cpu.max", "max 100000\n"}},
       1},
      {"v1",
       {{"proc/self/cgroup", "7:memory:/job\n5:cpu,cpuacct:/job\n"},
        {"sys/fs/cgroup/cpu/job/cpu.cfs_quota_us", "100000\n"},
        {"sys/fs/cgroup/cpu/job/cpu.cfs_period_us", "100000\n"}},
       1},
      {"no limit", {{"proc/self/cgroup", "0::/job\n"}, {"sys/fs/cgroup/job/cpu.max", "max 100000\n"}}, std::nullopt},
      {"no group", {}, std::nullopt},
  };
  // An empty root holds no control group files, which gives the count without a quota.
  const testing_support::TempFolder none;
  const int32_t unrestricted = platform::UsableProcessorsUnder(none.path() + "/");
  if (unrestricted < 2) GTEST_SKIP() << "one CPU: a quota of one cannot show";
  for (const Case& c : cases) {
    // A new root for each case keeps the files of one from limiting the next.
    const testing_support::TempFolder root;
    for (const auto& [file, text] : c.files) root.write(file, text);
    // Without a quota the expected count is the unrestricted one.
    const int32_t expected = std::min(unrestricted, c.quota.value_or(unrestricted));
    EXPECT_EQ(platform::UsableProcessorsUnder(root.path() + "/"), expected) << c.name;
  }
}
