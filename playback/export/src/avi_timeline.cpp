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

struct Timed {
  int32_t index;
  int64_t offset;
  TDateTime time;
};

// The time the file's frames cover, its earliest and its latest stamp left
// out when there are enough frames, so that one broken stamp does not widen
// it.
int64_t OwnSpan(const std::vector<Timed>& timed) {
  std::vector<TDateTime> times;
  times.reserve(timed.size());
  for (const Timed& frame : timed) times.push_back(frame.time);
  std::sort(times.begin(), times.end());
  const size_t trim = times.size() >= 4 ? 1 : 0;
  return SignedMs(times[trim], times[times.size() - 1 - trim]);
}

}  // namespace

AviTimeline::AviTimeline(TFrameList& list, int32_t first, int32_t last) : first_(first) {
  std::vector<Timed> timed;
  for (int32_t i = first; i <= last; ++i) {
    const TFrameInfo info = list.GetFrameInfo(i);
    if (info.Index == i && info.HeaderRead && std::isfinite(info.Time)) timed.push_back({i, info.Offset, info.Time});
  }
  frames_.assign(static_cast<size_t>(last - first + 1), Frame{});
  if (timed.empty()) return;
  const int64_t span = OwnSpan(timed);
  const auto inLine = [span](TDateTime from, TDateTime to) {
    const int64_t ms = SignedMs(from, to);
    return ms >= 0 && ms <= span;
  };

  // The first frame has none before it: out of line with the two after it
  // while they agree, its stamp is broken and the line starts one picture
  // on, at the second.
  size_t start = 0;
  if (timed.size() >= 3 && !inLine(timed[0].time, timed[1].time) && !inLine(timed[0].time, timed[2].time) &&
      inLine(timed[1].time, timed[2].time)) {
    frames_[static_cast<size_t>(timed[0].index - first)].placing = Placing::kBrokenStamp;
    start = 1;
  }
  TDateTime originTime = timed[start].time;
  int64_t originMs = start == 0 ? 0 : kAviPictureMs;
  TDateTime credibleTime = originTime;
  frames_[static_cast<size_t>(timed[start].index - first)].ms = originMs;
  credible_.push_back({timed[start].offset, originTime, originMs});
  int64_t previousMs = originMs;
  size_t next = start + 1;  // the next timed frame
  for (int32_t i = timed[start].index + 1; i <= last; ++i) {
    Frame& frame = frames_[static_cast<size_t>(i - first)];
    frame.ms = previousMs;
    if (next < timed.size() && timed[next].index == i) {
      const Timed& at = timed[next++];
      const Timed* after = next < timed.size() ? &timed[next] : nullptr;
      const bool jump = !inLine(credibleTime, at.time);
      if (jump && (after == nullptr || inLine(credibleTime, after->time) || !inLine(at.time, after->time))) {
        frame.placing = Placing::kBrokenStamp;
        frame.ms = std::min(previousMs + kAviPictureMs, kBeyondAnyAviMs);
      } else {
        if (jump && at.time < credibleTime) {
          frame.placing = Placing::kClockSetBack;
          originTime = at.time;
          originMs = std::min(previousMs + kAviPictureMs, kBeyondAnyAviMs);
        }
        frame.ms = std::min(originMs + SignedMs(originTime, at.time), kBeyondAnyAviMs);
        credibleTime = at.time;
        credible_.push_back({at.offset, originTime, originMs});
      }
    }
    previousMs = frame.ms;
  }
}

std::optional<int64_t> AviTimeline::BlockMs(int64_t offset, TDateTime time) const {
  if (credible_.empty() || !std::isfinite(time)) return std::nullopt;
  auto after = std::upper_bound(credible_.begin(), credible_.end(), offset,
                                [](int64_t at, const Credible& frame) { return at < frame.offset; });
  const Credible& base = after == credible_.begin() ? credible_.front() : *(after - 1);
  return base.originMs + SignedMs(base.originTime, time);
}

}  // namespace brisca
