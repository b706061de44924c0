// The time diagram's scales: how long a window the diagram shows, how its
// axis labels read and how far the position scroll bar steps.
//
// Pure data and functions, safe from any thread.
#pragma once

#include <cstdint>
#include <span>

namespace veltro {

struct DiagramScale {
  const char* item;         // the scale list's text
  float days;               // length of the diagram window
  const char* labelFormat;  // "nn:ss", "h:nn" or "dd.mm h:nn"
  int32_t smallStepSeconds;
  int32_t largeStepSeconds;
};

constexpr int32_t kDefaultScaleIndex = 3;  // one hour

std::span<const DiagramScale> DiagramScales();
// An index read from a settings file may be anything: it is clamped into the list.
int32_t ClampScaleIndex(int32_t index);
const DiagramScale& ScaleAt(int32_t index);

}  // namespace veltro
