// Refuses a click that comes too soon after the last accepted one, so that
// a double click or a bouncing mouse does not seek twice.
//
// REQUIRES: external synchronization.
#pragma once

#include <cstdint>

namespace veltro {

class ClickGuard {
 public:
  static constexpr uint32_t kMinGapMs = 300;

  // now: the tick count at creation, taken as the last accepted click.
  explicit ClickGuard(uint32_t now) : last_(now) {}

  // True, with the milliseconds since the last accepted click, when at
  // least kMinGapMs passed; the click then becomes the last accepted one.
  // The tick count may wrap between clicks.
  bool Accept(uint32_t now, uint32_t* elapsed) {
    const uint32_t gap = now - last_;
    if (elapsed != nullptr) *elapsed = gap;
    if (gap < kMinGapMs) return false;
    last_ = now;
    return true;
  }

 private:
  uint32_t last_;
};

}  // namespace veltro
