#include "platform/processors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "testing/cpu_affinity.h"

using platform::ProcessorsOfQuota;
using platform::UsableProcessors;

TEST(Processors, AQuotaKeepsAsManyProcessorsBusyAsItAllowsRoundedUp) {
  struct Case {
    const char* text;
    std::optional<int32_t> processors;
  };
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
    const testing_support::CpuAffinityLimit limit(count);
    ASSERT_GT(limit.Kept(), 0) << "the host refused the affinity";
    // A quota below the CPUs kept still holds.
    EXPECT_EQ(UsableProcessors(), std::min(limit.Kept(), unrestricted));
  }
  EXPECT_EQ(UsableProcessors(), unrestricted) << "all CPUs again";
}
