#include "export/avi_timeline.h"

#include <algorithm>
#include <cmath>

#include "archive/frame_list_v3.h"
#include "archive/whole_ms.h"

namespace brisca {
namespace {

// A frame back by less than one picture is jitter, in line.
constexpr int64_t kJitterMs = kAviPictureMs;
// A sound block is stamped at its start and may be written after frames of
// up to about a second later.
constexpr int64_t kSoundLagMs = 1000;
// A step forward beyond this many frame periods (and at least this many ms)
// leaves the line: a gap, or a broken stamp.
constexpr int64_t kGapPeriods = 25;
constexpr int64_t kLeastGapMs = 2000;
// No recording's frames are further apart: in a file of a few frames the
// middle step may be the broken one.
constexpr int64_t kLongestPeriodMs = 10'000;
// A jump is the recorder's clock only when this many frames carry on from
// it (or all the file still holds, when fewer).
constexpr int32_t kCarryOnFrames = 3;

// Whole ms from `from` to `to`, negative when to lies before from.
int64_t SignedMs(TDateTime from, TDateTime to) {
  const auto ms = WholeMsBetween(from, to);
  const int64_t span = ms ? std::min(*ms, kBeyondAnyAviMs) : kBeyondAnyAviMs;
  return to < from ? -span : span;
}

struct Record {
  int64_t offset;
  TDateTime time;
  int32_t timed;  // its place among the timed frames; -1 for a sound block
};

// The frames of the range and the sound blocks of the file in file order,
// and what the frame steps tell of the recording's pace.
class Records {
 public:
  Records(std::vector<Record> records, int64_t period)
      : records_(std::move(records)), period_(period), gap_(std::max(kLeastGapMs, kGapPeriods * period)) {
    for (size_t r = 0; r < records_.size(); ++r) {
      const int32_t k = records_[r].timed;
      if (k < 0) continue;
      if (static_cast<size_t>(k) >= at_.size()) at_.resize(static_cast<size_t>(k) + 1);
      at_[static_cast<size_t>(k)] = r;
    }
  }
  int32_t Frames() const { return static_cast<int32_t>(at_.size()); }
  TDateTime TimeOf(int32_t k) const { return records_[at_[static_cast<size_t>(k)]].time; }
  int64_t Period() const { return period_; }
  // Frame `to` goes on in line from frame `from`.
  bool InLine(int32_t from, int32_t to) const {
    const int64_t ms = SignedMs(TimeOf(from), TimeOf(to));
    return ms >= -kJitterMs && ms <= gap_;
  }
  // What follows frame k in the file carries on from it: the next frames
  // (kCarryOnFrames of them, or all the file still holds) and the sound
  // blocks among them neither go back before it nor, after a jump back
  // from frame `before`, return to before's line. Without `before` (the
  // start of the range) no frame may leave the line forward either. With
  // nothing after it, a sound block between `before` and k that leads up
  // to it does.
  bool CarriesOn(int32_t k, std::optional<int32_t> before) const {
    const TDateTime from = TimeOf(k);
    const bool back = before && TimeOf(k) < TimeOf(*before);
    TDateTime line = from;
    int32_t frames = 0, sounds = 0;
    for (size_t r = at_[static_cast<size_t>(k)] + 1; r < records_.size(); ++r) {
      const Record& next = records_[r];
      const bool frame = next.timed >= 0;
      const int64_t step = SignedMs(line, next.time);
      if (step < -(frame ? kJitterMs : kSoundLagMs)) return false;
      if (back && SignedMs(TimeOf(*before), next.time) >= -kJitterMs) return false;
      if (!frame) {
        ++sounds;
        continue;
      }
      if (!before && step > gap_) return false;
      line = next.time;
      if (++frames == kCarryOnFrames) return true;
    }
    return frames > 0 || sounds > 0 || (before && SoundLeadsUpTo(*before, k));
  }
  // A sound block between frames `from` and `to` in the file keeps from's
  // time against to's: it lies on from's line, or between the two lines.
  bool SoundKeeps(int32_t from, int32_t to) const {
    const TDateTime a = TimeOf(from), b = TimeOf(to);
    return AnySoundBetween(from, to, [&](TDateTime t) {
      const int64_t afterA = SignedMs(a, t);
      const bool onA = afterA >= -kSoundLagMs && afterA <= gap_;
      return onA || (a < t && SignedMs(t, b) > gap_);
    });
  }

 private:
  bool SoundLeadsUpTo(int32_t from, int32_t to) const {
    const TDateTime b = TimeOf(to);
    return AnySoundBetween(from, to, [&](TDateTime t) {
      const int64_t beforeB = SignedMs(t, b);
      return beforeB >= -kJitterMs && beforeB <= gap_;
    });
  }
  template <class Test>
  bool AnySoundBetween(int32_t from, int32_t to, Test test) const {
    for (size_t r = at_[static_cast<size_t>(from)] + 1; r < at_[static_cast<size_t>(to)]; ++r) {
      if (records_[r].timed < 0 && test(records_[r].time)) return true;
    }
    return false;
  }

  std::vector<Record> records_;
  std::vector<size_t> at_;  // where each timed frame is among the records
  int64_t period_;
  int64_t gap_;
};

// The recording's frame period: the middle step between frames, at least
// one AVI picture and at most kLongestPeriodMs.
int64_t PeriodOf(const std::vector<Record>& frames) {
  std::vector<int64_t> steps;
  for (size_t k = 1; k < frames.size(); ++k) {
    const int64_t step = SignedMs(frames[k - 1].time, frames[k].time);
    if (step > 0) steps.push_back(step);
  }
  if (steps.empty()) return kAviPictureMs;
  std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2), steps.end());
  return std::clamp<int64_t>(steps[steps.size() / 2], kAviPictureMs, kLongestPeriodMs);
}

// Where the line starts: the first frame, unless it and at most a few
// after it are out of line with the frames that carry on after them, and
// no sound keeps its time.
int32_t StartOf(const Records& records) {
  if (records.Frames() < 2 || records.CarriesOn(0, std::nullopt)) return 0;
  for (int32_t s = 1; s <= kCarryOnFrames && s < records.Frames(); ++s) {
    if (!records.CarriesOn(s, std::nullopt)) continue;
    return records.InLine(0, s) || records.SoundKeeps(0, s) ? 0 : s;
  }
  return 0;
}

}  // namespace

std::optional<TSoundInfo> SoundBlockOf(TFrameList_v3& list, int32_t index) {
  auto entry = list.SoundList.At(index);
  if (entry && !entry->HeaderRead) {
    int32_t count = 1;
    if (!list.ReadSoundHeaders(index, &count)) return std::nullopt;
    entry = list.SoundList.At(index);
  }
  if (!entry || !entry->HeaderRead) return std::nullopt;
  return entry;
}

AviTimeline::AviTimeline(TFrameList& list, int32_t first, int32_t last) : first_(first) {
  std::vector<Record> frames, all;
  std::vector<int32_t> indexes;
  for (int32_t i = first; i <= last; ++i) {
    const TFrameInfo info = list.GetFrameInfo(i);
    if (info.Index == i && info.HeaderRead && std::isfinite(info.Time)) {
      frames.push_back({info.Offset, info.Time, static_cast<int32_t>(indexes.size())});
      indexes.push_back(i);
    }
  }
  frames_.assign(static_cast<size_t>(last - first + 1), Frame{});
  if (frames.empty()) return;
  all = frames;
  if (auto* v3 = dynamic_cast<TFrameList_v3*>(&list)) {
    for (int32_t b = 0, count = v3->SoundList.Count(); b < count; ++b) {
      const auto block = SoundBlockOf(*v3, b);
      if (block && std::isfinite(block->Time)) all.push_back({block->Offset, block->Time, -1});
    }
  }
  std::stable_sort(all.begin(), all.end(), [](const Record& a, const Record& b) { return a.offset < b.offset; });
  const Records records(std::move(all), PeriodOf(frames));
  const auto at = [&](int32_t k) -> Frame& {
    return frames_[static_cast<size_t>(indexes[static_cast<size_t>(k)] - first)];
  };

  // Frames before the start are broken stamps, one picture apart from the
  // range's first frame on; the line starts one picture after them.
  const int32_t start = StartOf(records);
  for (int32_t k = 0; k < start; ++k) {
    at(k).ms = k * kAviPictureMs;
    at(k).placing = Placing::kBrokenStamp;
  }
  TDateTime originTime = records.TimeOf(start);
  int64_t originMs = start * kAviPictureMs;
  int32_t credible = start;
  at(start).ms = originMs;
  credible_.push_back({frames[static_cast<size_t>(start)].offset, originTime, originMs});
  int64_t previousMs = originMs;
  int32_t next = start + 1;  // the next timed frame
  for (int32_t i = indexes[static_cast<size_t>(start)] + 1; i <= last; ++i) {
    Frame& frame = frames_[static_cast<size_t>(i - first)];
    frame.ms = previousMs;
    if (next < records.Frames() && indexes[static_cast<size_t>(next)] == i) {
      const int32_t k = next++;
      const TDateTime time = records.TimeOf(k);
      const bool jump = !records.InLine(credible, k);
      if (jump && !records.CarriesOn(k, credible)) {
        frame.placing = Placing::kBrokenStamp;
        frame.ms = std::min(previousMs + kAviPictureMs, kBeyondAnyAviMs);
      } else {
        if (jump && time < records.TimeOf(credible)) {
          // The clock set back: the frame follows the frame before it by
          // one frame period, where the sound before it ends.
          frame.placing = Placing::kClockSetBack;
          frame.stepMs = records.Period();
          originTime = time;
          originMs = std::min(previousMs + records.Period(), kBeyondAnyAviMs);
        }
        frame.ms = std::min(originMs + SignedMs(originTime, time), kBeyondAnyAviMs);
        credible = k;
        credible_.push_back({frames[static_cast<size_t>(k)].offset, originTime, originMs});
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
