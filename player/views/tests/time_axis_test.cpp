#include "veltro_views/time_axis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "common/date_time.h"
#include "veltro_views/click_guard.h"
#include "veltro_views/diagram_scale.h"

namespace veltro {
namespace {

// 2024-03-05 14:00:00.
TDateTime At(int hour, int minute, int second, int day = 5) {
  return korvane::EncodeDateTime({2024, 3, day, hour, minute, second, 0});
}

constexpr double kMsPerDay = 86'400'000.0;

TEST(DiagramScaleTest, ScalesAreTheListAndIndexesAreClamped) {
  ASSERT_EQ(DiagramScales().size(), 6u);
  EXPECT_STREQ(ScaleAt(kDefaultScaleIndex).item, "1 час");
  EXPECT_FLOAT_EQ(ScaleAt(0).days * 1440, 1.0f);
  EXPECT_FLOAT_EQ(ScaleAt(4).days, 0.25f);
  const std::pair<int32_t, int32_t> indexes[] = {{-1, 0}, {-100000, 0}, {0, 0}, {5, 5}, {6, 5}, {INT32_MAX, 5}};
  for (const auto& [index, clamped] : indexes) {
    EXPECT_EQ(ClampScaleIndex(index), clamped) << index;
    EXPECT_EQ(&ScaleAt(index), &DiagramScales()[static_cast<size_t>(clamped)]) << index;
  }
}

// For each scale, on a plot of 600 pixels from x = 100: the range's ends
// sit on the plot's edges, and a click maps back to the time under it to
// within a pixel's worth of time.
TEST(TimeAxisTest, TimeAndXMapBothWaysAtEveryScale) {
  for (int32_t index = 0; index < static_cast<int32_t>(DiagramScales().size()); ++index) {
    const DiagramScale& scale = ScaleAt(index);
    SCOPED_TRACE(scale.item);
    const TimeAxis axis{At(14, 0, 0), At(14, 0, 0) + scale.days, 100, 600};
    EXPECT_DOUBLE_EQ(TimeToX(axis, axis.start), 100);
    EXPECT_DOUBLE_EQ(TimeToX(axis, axis.end), 700);
    EXPECT_NEAR(TimeToX(axis, axis.start + scale.days / 4), 250, 1e-6);
    const double msPerPixel = scale.days * kMsPerDay / 600;
    for (int32_t x : {100, 101, 250, 399, 699, 700}) {
      const TDateTime t = XToTime(axis, x);
      EXPECT_NEAR((t - axis.start) * kMsPerDay, (x - 100) * msPerPixel, 1.0) << "x " << x;
      EXPECT_NEAR(TimeToX(axis, t), x, 1e-6) << "x " << x;
      EXPECT_TRUE(XInPlot(axis, x));
    }
    EXPECT_FALSE(XInPlot(axis, 99));
    EXPECT_FALSE(XInPlot(axis, 701));
  }
}

TEST(TimeAxisTest, AnEmptyRangeOrPlotMapsToTheStart) {
  const TimeAxis noRange{At(14, 0, 0), At(14, 0, 0), 10, 500};
  EXPECT_DOUBLE_EQ(TimeToX(noRange, At(15, 0, 0)), 10);
  EXPECT_DOUBLE_EQ(XToTime(noRange, 300), noRange.start);
  const TimeAxis noPlot{At(14, 0, 0), At(15, 0, 0), 10, 0};
  EXPECT_DOUBLE_EQ(XToTime(noPlot, 300), noPlot.start);
  EXPECT_TRUE(BarSpan(noPlot, At(14, 10, 0), At(14, 20, 0)).Empty());
}

struct BarCase {
  const char* what;
  TDateTime start;
  TDateTime end;
  int32_t left;
  int32_t right;  // left > right: nothing drawn
};

TEST(TimeAxisTest, BarsCoverTheirColumnsClippedToThePlot) {
  // One hour over 600 pixels from x = 0: six seconds a pixel.
  const TimeAxis axis{At(14, 0, 0), At(15, 0, 0), 0, 600};
  const BarCase rows[] = {
      {"ten minutes inside", At(14, 10, 0), At(14, 20, 0), 100, 199},
      {"starts before the range", At(13, 50, 0), At(14, 5, 0), 0, 49},
      {"ends after the range", At(14, 55, 0), At(15, 30, 0), 550, 599},
      {"covers the range", At(13, 0, 0), At(16, 0, 0), 0, 599},
      {"shorter than a pixel", At(14, 30, 0), At(14, 30, 2), 300, 300},
      {"wholly before", At(13, 0, 0), At(13, 59, 0), 0, -1},
      {"wholly after", At(15, 0, 1), At(15, 10, 0), 0, -1},
      {"end before start", At(14, 20, 0), At(14, 10, 0), 0, -1},
  };
  for (const BarCase& row : rows) {
    const BarColumns columns = BarSpan(axis, row.start, row.end);
    if (row.left > row.right) {
      EXPECT_TRUE(columns.Empty()) << row.what;
      continue;
    }
    EXPECT_EQ(columns.left, row.left) << row.what;
    EXPECT_EQ(columns.right, row.right) << row.what;
  }
}

struct TickCase {
  int32_t scale;
  TDateTime start;
  size_t count;
  const char* first;
  const char* last;
};

TEST(TimeAxisTest, TicksFallOnWholeStepsAndReadInTheScalesFormat) {
  const TickCase rows[] = {
      {0, At(14, 7, 3), 6, "07:10", "08:00"},        // 10 s steps over a minute
      {1, At(14, 7, 0), 6, "07:00", "12:00"},        // a minute's steps over five
      {2, At(9, 58, 30), 2, "00:00", "05:00"},       // the hour's turn reads 00:00
      {3, At(14, 0, 0), 7, "14:00", "15:00"},        // whole ten minutes, both ends
      {4, At(3, 30, 0), 6, "4:00", "9:00"},          // hours without a leading zero
      {5, At(12, 0, 0), 5, "05.03 12:00", "06.03 12:00"},
  };
  for (const TickCase& row : rows) {
    const DiagramScale& scale = ScaleAt(row.scale);
    SCOPED_TRACE(scale.item);
    const std::vector<AxisTick> ticks = AxisTicks(row.start, row.start + scale.days, scale.smallStepSeconds, scale.labelFormat);
    ASSERT_EQ(ticks.size(), row.count);
    EXPECT_EQ(ticks.front().label, row.first);
    EXPECT_EQ(ticks.back().label, row.last);
    for (const AxisTick& tick : ticks) {
      const double ms = tick.time * kMsPerDay;
      EXPECT_NEAR(std::fmod(std::round(ms), scale.smallStepSeconds * 1000.0), 0, 0.5);
    }
  }
  EXPECT_TRUE(AxisTicks(At(14, 0, 0), At(13, 0, 0), 60, "h:nn").empty());
  EXPECT_TRUE(AxisTicks(At(14, 0, 0), At(15, 0, 0), 0, "h:nn").empty());
  EXPECT_EQ(AxisTicks(At(0, 0, 0), At(0, 0, 0) + 1000, 1, "h:nn").size(), 200u);
}

TEST(TimeAxisTest, RowsShareThePlotWithRowOneAtTheBottom) {
  EXPECT_EQ(RowBandOf(1, 3, 10, 90).top, 70);
  EXPECT_EQ(RowBandOf(3, 3, 10, 90).top, 10);
  int32_t total = 0;
  for (int32_t row = 1; row <= 7; ++row) {
    const RowBand band = RowBandOf(row, 7, 0, 100);
    total += band.height;
    if (row > 1) {
      EXPECT_EQ(band.top + band.height, RowBandOf(row - 1, 7, 0, 100).top);
    }
  }
  EXPECT_EQ(total, 100);
  EXPECT_EQ(RowBandOf(0, 3, 0, 90).height, 0);
  EXPECT_EQ(RowBandOf(4, 3, 0, 90).height, 0);
}

TEST(TimeAxisTest, RowLabelsCentreOnTheirRowsAndSkipRowsWithoutRoom) {
  using Tops = std::vector<std::optional<int32_t>>;
  struct Case {
    const char* rows;
    int32_t rowCount, plotTop, plotHeight, lineHeight;
    Tops tops;
  };
  const Case cases[] = {
      {"room for each", 3, 10, 90, 12, {79, 49, 19}},
      {"one", 1, 5, 40, 12, {19}},
      {"the edge rows kept inside, the middle one without room", 3, 0, 30, 12, {18, std::nullopt, 0}},
      {"a plot lower than a line", 2, 0, 10, 12, {std::nullopt, std::nullopt}},
      {"none", 0, 0, 90, 12, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    EXPECT_EQ(RowLabelTops(c.rowCount, c.plotTop, c.plotHeight, c.lineHeight), c.tops);
  }

  // Sixteen rows of under six pixels: the top row and every row with room.
  const Tops tops = RowLabelTops(16, 6, 92, 15);
  ASSERT_EQ(tops.size(), 16u);
  EXPECT_EQ(tops.back(), 6);
  int32_t labelled = 0;
  int32_t above = 6 + 92;
  for (const std::optional<int32_t>& top : tops) {
    if (!top) continue;
    ++labelled;
    EXPECT_GE(*top, 6);
    EXPECT_LE(*top + 15, above) << "labels overlap or leave the plot";
    above = *top;
  }
  EXPECT_GE(labelled, 5);
}

struct ClickCase {
  uint32_t at;
  bool accepted;
  uint32_t elapsed;
};

TEST(ClickGuardTest, ClicksUnder300MsAfterTheLastAcceptedOneAreRefused) {
  const uint32_t created = 1000;
  const ClickCase rows[] = {
      {1100, false, 100},  // too soon after creation
      {1300, true, 300},
      {1550, false, 250},  // 250 ms after: refused
      {1650, true, 350},   // 100 ms later, 350 ms after the accepted one
      {1949, false, 299},
  };
  ClickGuard guard(created);
  for (const ClickCase& row : rows) {
    uint32_t elapsed = 0;
    EXPECT_EQ(guard.Accept(row.at, &elapsed), row.accepted) << "at " << row.at;
    EXPECT_EQ(elapsed, row.elapsed) << "at " << row.at;
  }
}

TEST(ClickGuardTest, TheTickCountMayWrapBetweenClicks) {
  ClickGuard guard(0xFFFFFF00u);
  uint32_t elapsed = 0;
  EXPECT_FALSE(guard.Accept(0x10u, &elapsed));  // 272 ms across the wrap
  EXPECT_EQ(elapsed, 272u);
  EXPECT_TRUE(guard.Accept(0x40u, &elapsed));
  EXPECT_EQ(elapsed, 320u);
}

}  // namespace
}  // namespace veltro
