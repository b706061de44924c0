#include "common/date_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "assertion_recorder.h"

using namespace korvane;

struct Conversion {
  TDateTime dateTime;
  int64_t fileTime;
};

class DateTimeConversion : public testing::TestWithParam<Conversion> {};

TEST_P(DateTimeConversion, GoesBothWays) {
  const Conversion& c = GetParam();
  EXPECT_EQ(DateTimeToFileTime(c.dateTime), c.fileTime);
  EXPECT_DOUBLE_EQ(FileTimeToDateTime(c.fileTime), c.dateTime);
}

INSTANTIATE_TEST_SUITE_P(
    KnownPoints, DateTimeConversion,
    testing::Values(Conversion{0.0, 94'353'120'000'000'000},          // 1899-12-30
                    Conversion{25569.0, 116'444'736'000'000'000},     // 1970-01-01
                    Conversion{25569.5, 116'444'736'000'000'000 + 432'000'000'000},
                    Conversion{-1.25, 94'353'120'000'000'000 - 864'000'000'000 + 216'000'000'000},  // 1899-12-29 06:00
                    Conversion{-109205.0, 0},                         // 1601-01-01
                    Conversion{46000.0 + 1.0 / 86'400'000, 46000LL * 864'000'000'000 + 94'353'120'000'000'000 + 10'000}));

TEST(DateTime, MillisecondsSurviveTheRoundTrip) {
  // Every millisecond of an awkward second, and 20 ms field steps through a day.
  const int64_t base = DateTimeToFileTime(46003.0) + 86'399'000LL * 10'000;
  for (int64_t ms = 0; ms < 1000; ++ms) {
    const int64_t ft = base + ms * 10'000;
    ASSERT_EQ(DateTimeToFileTime(FileTimeToDateTime(ft)), ft) << ms;
  }
  for (int64_t ms = 0; ms < 86'400'000; ms += 20 * 997) {
    const int64_t ft = DateTimeToFileTime(46003.0) + ms * 10'000;
    ASSERT_EQ(DateTimeToFileTime(FileTimeToDateTime(ft)), ft) << ms;
  }
}

TEST(DateTime, AValueJustBelowMidnightCarriesIntoTheNextDay) {
  const TDateTime almost = 46003.0 + (86'400'000 - 0.4) / 86'400'000.0;
  EXPECT_EQ(DateTimeToFileTime(almost), DateTimeToFileTime(46004.0));
  platform::LocalTime t = DecodeDateTime(almost);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.millisecond, 0);
  EXPECT_EQ(DecodeDateTime(46004.0).day, t.day);
}

TEST(DateTime, EncodeAndDecodeTheCalendar) {
  const platform::LocalTime t{2026, 12, 12, 16, 7, 48, 123};
  const platform::LocalTime back = DecodeDateTime(EncodeDateTime(t));
  EXPECT_EQ(back.year, 2026);
  EXPECT_EQ(back.month, 12);
  EXPECT_EQ(back.day, 12);
  EXPECT_EQ(back.hour, 16);
  EXPECT_EQ(back.minute, 7);
  EXPECT_EQ(back.second, 48);
  EXPECT_EQ(back.millisecond, 123);
  EXPECT_DOUBLE_EQ(EncodeDateTime({1970, 1, 1, 0, 0, 0, 0}), 25569.0);
}

TEST(DateTime, ValuesWithoutACalendarFormAssertAndGiveZero) {
  AssertionRecorder recorder;
  EXPECT_EQ(FileTimeToDateTime(-1), 0.0);
  EXPECT_EQ(FileTimeToDateTime(std::numeric_limits<int64_t>::max()), 0.0);
  EXPECT_EQ(DateTimeToFileTime(-109206.0), 0);
  EXPECT_EQ(DateTimeToFileTime(std::nan("")), 0);
  EXPECT_EQ(DateTimeToFileTime(1e300), 0);
  EXPECT_EQ(recorder.asserts(), 5);
}

TEST(ArchiveDays, DivideAndMultiplyInSixtyFourBits) {
  EXPECT_EQ(FileTimeToDay(864'000'000'000LL * 3 + 1), 3u);
  EXPECT_EQ(DayToFileTime(3), 2'592'000'000'000LL);
  EXPECT_EQ(FileTimeToDay(DateTimeToFileTime(25569.0)), 134774u);
  EXPECT_EQ(DayToFileTime(134774), DateTimeToFileTime(25569.0));
  // Large days must not wrap at 32 bits.
  EXPECT_EQ(DayToFileTime(100'000), 100'000LL * 864'000'000'000LL);
  EXPECT_EQ(FileTimeToDay(-1), 0u) << "truncates toward zero";
}
