#include "export/avi_timeline.h"

#include <algorithm>
#include <cmath>

#include "archive/whole_ms.h"

namespace brisca {
namespace {

// Whole ms from `from` to `to`, negative when to lies before from.
int64_t SignedMs(TDateTime from, TDateTime to) {
  const auto ms = WholeMsBetween(from, to);
  const int64_t span = ms ? std::min(*ms, kBeyondAnyAviMs) : kBeyondAnyAviMs;
  return to < from ? -span : span;
}

}  // namespace

AviTimeline::AviTimeline(TFrameList& list, int32_t first, int32_t last) : first_(first) {
  frames_.reserve(static_cast<size_t>(last - first + 1));
  int64_t ms = 0;
  for (int32_t i = first; i <= last; ++i) {
    const TFrameInfo info = list.GetFrameInfo(i);
    Frame frame{ms, false};
    if (info.Index == i && info.HeaderRead && std::isfinite(info.Time)) {
      if (!timed_.empty()) {
        frame.steppedBack = info.Time < timed_.back().time;
        const int64_t step = frame.steppedBack ? kAviPictureMs : SignedMs(timed_.back().time, info.Time);
        frame.ms = std::min(ms + step, kBeyondAnyAviMs);
      }
      timed_.push_back({info.Offset, info.Time, frame.ms});
    }
    ms = frame.ms;
    frames_.push_back(frame);
  }
}

std::optional<int64_t> AviTimeline::BlockMs(int64_t offset, TDateTime time) const {
  if (timed_.empty() || !std::isfinite(time)) return std::nullopt;
  auto after = std::upper_bound(timed_.begin(), timed_.end(), offset,
                                [](int64_t at, const Timed& frame) { return at < frame.offset; });
  const Timed& base = after == timed_.begin() ? timed_.front() : *(after - 1);
  return base.ms + SignedMs(base.time, time);
}

}  // namespace brisca
