// Whole milliseconds between TDateTime values.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "archive/whole_ms.h"
#include "fragment_builder.h"

namespace {

using brisca::WholeMsBetween;

TEST(WholeMs, EveryExactFieldGapOfADayCountsTwenty) {
  // Field times as the recorder composes them: date plus time of day.
  const int64_t day = 45'366LL * 86'400'000;
  int plainNineteen = 0;
  int fixedWrong = 0;
  int total = 0;
  for (int64_t ms = 0; ms + 20 < 86'400'000; ms += 20, ++total) {
    const double a = archive_gen::MsToDateTime(day + ms);
    const double b = archive_gen::MsToDateTime(day + ms + 20);
    if (static_cast<int64_t>(std::fabs(b - a) * 86'400'000.0) == 19) ++plainNineteen;
    if (WholeMsBetween(a, b) != 20) ++fixedWrong;
  }
  EXPECT_EQ(fixedWrong, 0);
  // Plain truncation loses a millisecond on a large share of the gaps.
  EXPECT_GT(plainNineteen, total / 10);
  std::printf("exact 20 ms gaps in one day: %d; plain truncation gives 19 for %d\n", total, plainNineteen);
}

TEST(WholeMs, Table) {
  struct Case {
    double a, b;
    std::optional<int64_t> ms;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {0.0, 0.0, 0},
      {1.0, 0.0, 86'400'000},
      {0.0, 1.0, 86'400'000},  // absolute difference
      {45366.5, 45366.5 + 0.9 / 86'400'000, 0},
      {nan, 0.0, std::nullopt},
      {inf, 0.0, std::nullopt},
      {1e300, -1e300, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(WholeMsBetween(c.a, c.b), c.ms) << c.a << " " << c.b;
}

TEST(WholeMs, DifTimeSaturatesAtThirtyTwoBits) {
  EXPECT_EQ(brisca::DifTimeBetween(0.0, 100.0), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(brisca::DifTimeBetween(0.0, 1.0), 86'400'000);
}

TEST(WholeMs, TimeOfDayRule) {
  EXPECT_EQ(brisca::TimeOfDayMs(25.0 / 24.0), 3'600'000);
  EXPECT_EQ(brisca::TimeOfDayMs(0.5), 43'200'000);
  EXPECT_EQ(brisca::TimeOfDayMs(std::numeric_limits<double>::quiet_NaN()), 0);
}

}  // namespace
