// The time diagram's geometry as pure functions: where a time lies on the
// plot and which time lies under a pixel, the axis ticks and their labels,
// and the band of each row.
//
// Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/date_time.h"

namespace veltro {

// The axis range laid over the plot's pixel columns: start at plotLeft,
// end at plotLeft + plotWidth.
struct TimeAxis {
  TDateTime start = 0;
  TDateTime end = 0;
  int32_t plotLeft = 0;
  int32_t plotWidth = 0;
};

// The x of a time; times outside the range give x outside the plot. An
// empty range or plot puts every time at plotLeft.
double TimeToX(const TimeAxis& axis, TDateTime time);
// The time under x; the inverse of TimeToX. An empty plot gives start.
TDateTime XToTime(const TimeAxis& axis, double x);
// Whether x lies on the plot, both edges included.
bool XInPlot(const TimeAxis& axis, int32_t x);

// The pixel columns a bar covers, clipped to the plot; empty (left > right)
// when the bar lies wholly outside the range.
struct BarColumns {
  int32_t left = 0;
  int32_t right = -1;
  bool Empty() const { return left > right; }
};
BarColumns BarSpan(const TimeAxis& axis, TDateTime start, TDateTime end);

struct AxisTick {
  TDateTime time = 0;
  std::string label;
};
// Ticks at whole multiples of stepSeconds (counted from midnight) inside
// the range, labelled in the scale's format. At most 200; none for a
// non-positive step or an empty range.
std::vector<AxisTick> AxisTicks(TDateTime start, TDateTime end, int32_t stepSeconds, const std::string& labelFormat);
// Formats a time by "nn:ss" (minutes and seconds), "h:nn" (hour without a
// leading zero, minutes) or "dd.mm h:nn"; letters it does not know stay as they are.
std::string FormatAxisLabel(TDateTime time, const std::string& format);

// The band of a row: rows are numbered from 1 at the bottom; each of
// rowCount rows gets an equal share of the plot's height.
struct RowBand {
  int32_t top = 0;
  int32_t height = 0;
};
RowBand RowBandOf(int32_t row, int32_t rowCount, int32_t plotTop, int32_t plotHeight);

// Where the rows' labels, lineHeight high, go: element row - 1 holds the top
// of row's label, centred on its band and kept within the plot's height, or
// nothing where it would overlap a label above it (the rows are labelled
// from the top one down) or the plot is too low for a label.
std::vector<std::optional<int32_t>> RowLabelTops(int32_t rowCount, int32_t plotTop, int32_t plotHeight,
                                                 int32_t lineHeight);

}  // namespace veltro
