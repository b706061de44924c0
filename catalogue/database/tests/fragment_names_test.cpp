/*
 * Checks the names under which fragments are stored, and the archive time they are built from. A
 * civil date and time is turned into an archive time, names are made from either, and the parsers
 * read the fields back out of the names. Conversion answers with an empty optional for a date that
 * does not exist, so the tests dereference it just for valid dates.
 */
#include "catalogue/fragment_names.h"

#include <gtest/gtest.h>

#include "common/date_time.h"

namespace korvane {
namespace {

TEST(FragmentNames, AFragmentIsNamedByItsDateTimeAndTabChannel) {
  const TCivilTime t{2014, 5, 21, 13, 45, 10};
  const ArcTime time = *CivilToArcTime(t);
  EXPECT_EQ(FragmentFileName(t, 1), "2014 05 21  13h 45m 10s   camera 0001.frg");
  EXPECT_EQ(FragmentRelativeName(time, 1023),
            "events\\2014_05_21\\1023\\2014 05 21  13h 45m 10s   camera 1023.frg");
  EXPECT_EQ(CameraFilesPattern(1023, 2014, 5, 21), "\\1023\\2014 05 21  ??h ??m ??s   camera 1023.frg");
  EXPECT_EQ(DateKeyFolderName(DateKey(2014, 5, 21)), "2014_05_21");
}

TEST(FragmentNames, ArchiveTimeIsTheLocalFileTimeInTenthsOfASecond) {
  // The archive time is a FILETIME of the local time div 1,000,000.
  const TCivilTime t{2014, 5, 21, 13, 45, 10};
  const TDateTime local = EncodeDateTime(platform::LocalTime{2014, 5, 21, 13, 45, 10, 0});
  EXPECT_EQ(*CivilToArcTime(t), FileTimeToArcTime(DateTimeToFileTime(local)));
  // The edges: the first instant a FILETIME can hold, a leap day, one second past the range of a
  // signed 32-bit Unix time, and the end of year 9999.
  for (const TCivilTime& c : {TCivilTime{1601, 1, 1, 0, 0, 0}, TCivilTime{2000, 2, 29, 23, 59, 59},
                              TCivilTime{2038, 1, 19, 3, 14, 8}, TCivilTime{9999, 12, 31, 23, 59, 59}}) {
    const TCivilTime back = ArcTimeToCivil(*CivilToArcTime(c));
    EXPECT_EQ(FragmentFileName(back, 7), FragmentFileName(c, 7));
  }
  EXPECT_EQ(ArcTimeToDay(*CivilToArcTime({2014, 5, 21, 23, 59, 59})),
            ArcTimeToDay(*CivilToArcTime({2014, 5, 21, 0, 0, 0})));
}

TEST(FragmentNames, InvalidDatesAndTimesHaveNoArchiveTime) {
  // 2014 is no leap year, and the last day of 1600 lies just before the FILETIME count begins.
  for (const TCivilTime& c : {TCivilTime{2014, 13, 1}, TCivilTime{2014, 2, 29}, TCivilTime{2014, 4, 31},
                              TCivilTime{1600, 12, 31}, TCivilTime{2014, 5, 21, 24, 0, 0},
                              TCivilTime{2014, 5, 21, 0, 60, 0}, TCivilTime{2014, 0, 1}}) {
    EXPECT_FALSE(CivilToArcTime(c).has_value()) << c.year << "-" << c.month << "-" << c.day << " " << c.hour;
  }
}

TEST(FragmentNames, NamesAreParsedAtTheirFixedPositions) {
  const auto date = ParseDateFolderName("2014_05_21");
  ASSERT_TRUE(date);
  EXPECT_EQ(date->year, 2014);
  EXPECT_EQ(date->month, 5);
  EXPECT_EQ(date->day, 21);
  const auto time = ParseFragmentFileTime("2014 05 21  25h 45m 10s   camera 0001.frg");
  ASSERT_TRUE(time);
  EXPECT_EQ(time->hour, 25);  // shape only; the scanner checks the range
  EXPECT_EQ(time->minute, 45);
  EXPECT_EQ(time->second, 10);
  for (const char* bad : {"2014_5_21", "2014-05-21", "20a4_05_21", "2014_05_21x"}) {
    EXPECT_FALSE(ParseDateFolderName(bad)) << bad;
  }
  // Three ways to miss the shape: a letter in the hour, one space too few after the date, and a
  // string that ends early.
  for (const char* bad : {"2014 05 21  1xh 45m 10s   camera 0001.frg", "2014 05 21 13h 45m 10s", "short"}) {
    EXPECT_FALSE(ParseFragmentFileTime(bad)) << bad;
  }
}

}  // namespace
}  // namespace korvane
