#include "veltro_views/time_axis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace veltro {
namespace {

constexpr double kMsPerDay = 86'400'000.0;
constexpr size_t kMaxTicks = 200;

bool Degenerate(const TimeAxis& axis) { return !(axis.end > axis.start) || axis.plotWidth <= 0; }

std::string TwoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value % 100);
  return text;
}

}  // namespace

double TimeToX(const TimeAxis& axis, TDateTime time) {
  if (Degenerate(axis)) return axis.plotLeft;
  return axis.plotLeft + (time - axis.start) / (axis.end - axis.start) * axis.plotWidth;
}

TDateTime XToTime(const TimeAxis& axis, double x) {
  if (Degenerate(axis)) return axis.start;
  return axis.start + (x - axis.plotLeft) / axis.plotWidth * (axis.end - axis.start);
}

bool XInPlot(const TimeAxis& axis, int32_t x) { return x >= axis.plotLeft && x <= axis.plotLeft + axis.plotWidth; }

BarColumns BarSpan(const TimeAxis& axis, TDateTime start, TDateTime end) {
  if (Degenerate(axis) || end < axis.start || start > axis.end || end < start) return {};
  const double left = std::max(TimeToX(axis, start), static_cast<double>(axis.plotLeft));
  const double right = std::min(TimeToX(axis, end), static_cast<double>(axis.plotLeft + axis.plotWidth));
  // Rounding noise must not push an edge that falls on a pixel boundary
  // into the neighbouring column; a bar shorter than a pixel still shows as one.
  constexpr double kNoise = 1e-6;
  const auto first = static_cast<int32_t>(std::floor(left + kNoise));
  return {first, std::max(first, static_cast<int32_t>(std::ceil(right - kNoise)) - 1)};
}

std::vector<AxisTick> AxisTicks(TDateTime start, TDateTime end, int32_t stepSeconds, const std::string& labelFormat) {
  std::vector<AxisTick> ticks;
  if (stepSeconds <= 0 || !(end > start)) return ticks;
  // Whole milliseconds, so that a tick lands on the exact second.
  const auto startMs = static_cast<int64_t>(std::ceil(start * kMsPerDay - 0.5));
  const auto endMs = static_cast<int64_t>(std::floor(end * kMsPerDay + 0.5));
  const int64_t stepMs = int64_t{stepSeconds} * 1000;
  int64_t tick = (startMs / stepMs) * stepMs;
  if (tick < startMs) tick += stepMs;
  for (; tick <= endMs && ticks.size() < kMaxTicks; tick += stepMs) {
    const TDateTime time = static_cast<double>(tick) / kMsPerDay;
    ticks.push_back({time, FormatAxisLabel(time, labelFormat)});
  }
  return ticks;
}

std::string FormatAxisLabel(TDateTime time, const std::string& format) {
  const platform::LocalTime parts = korvane::DecodeDateTime(time);
  std::string text;
  for (size_t i = 0; i < format.size();) {
    const auto starts = [&](const char* token) { return format.compare(i, std::char_traits<char>::length(token), token) == 0; };
    if (starts("dd")) {
      text += TwoDigits(parts.day);
      i += 2;
    } else if (starts("mm")) {
      text += TwoDigits(parts.month);
      i += 2;
    } else if (starts("nn")) {
      text += TwoDigits(parts.minute);
      i += 2;
    } else if (starts("ss")) {
      text += TwoDigits(parts.second);
      i += 2;
    } else if (starts("h")) {
      text += std::to_string(parts.hour);
      i += 1;
    } else {
      text += format[i];
      i += 1;
    }
  }
  return text;
}

RowBand RowBandOf(int32_t row, int32_t rowCount, int32_t plotTop, int32_t plotHeight) {
  if (rowCount <= 0 || row < 1 || row > rowCount || plotHeight <= 0) return {};
  // Bands share the height exactly: band k spans [k*H/n, (k+1)*H/n).
  const int32_t fromTop = rowCount - row;
  const int64_t top = int64_t{fromTop} * plotHeight / rowCount;
  const int64_t bottom = int64_t{fromTop + 1} * plotHeight / rowCount;
  return {plotTop + static_cast<int32_t>(top), static_cast<int32_t>(bottom - top)};
}

std::vector<std::optional<int32_t>> RowLabelTops(int32_t rowCount, int32_t plotTop, int32_t plotHeight,
                                                 int32_t lineHeight) {
  std::vector<std::optional<int32_t>> tops(static_cast<size_t>(std::max(rowCount, 0)));
  const int32_t lowest = plotTop + plotHeight - lineHeight;
  if (lineHeight <= 0 || lowest < plotTop) return tops;
  int32_t free = plotTop;  // the first line below the labels placed so far
  for (int32_t row = rowCount; row >= 1; --row) {
    const RowBand band = RowBandOf(row, rowCount, plotTop, plotHeight);
    const int32_t top = std::clamp(band.top + band.height / 2 - lineHeight / 2, plotTop, lowest);
    if (top < free) continue;
    tops[static_cast<size_t>(row - 1)] = top;
    free = top + lineHeight;
  }
  return tops;
}

}  // namespace veltro
