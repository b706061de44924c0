/*
 * Cuts a stream of 8- or 16-bit samples into half-overlapping frames and gathers the events the
 * analysis finds in them. fStart derives the frame length, hop and down-sampling factor from the
 * parameters and allocates what they size; fProcess unwraps its buffer for fProcessData, which
 * fills the frame, filters the new part, analyses it and moves the second half to the front. The
 * fill count and the filter's last values carry over between calls, so a call may end anywhere in
 * a hop. The getters answer for the hops of the latest accepted call.
 */
#include "voice_detector.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "signal_primitives.h"

namespace tellam {
namespace {

constexpr uint32_t kParamsBytes = sizeof(VOCE_DETECTOR_PARAMS);
constexpr int32_t kFrameGranule = 16;
// The DC removal filters a whole frame at once.
constexpr int64_t kMaxFrame = 65535 / kFrameGranule * kFrameGranule;
constexpr int32_t kDownSampledRate = 2000;

int16_t SampleAt(const uint8_t* samples, int64_t index, int32_t bits) {
  // Inverted around 127 and scaled: 0 gives 4064, 127 gives 0 and 255 gives -4096.
  if (bits == 8) return static_cast<int16_t>((127 - samples[index]) * 32);
  return static_cast<int16_t>(samples[2 * index] | (samples[2 * index + 1] << 8));
}

}  // namespace

int32_t CVoceDetector::AddRef() { return references_.fetch_add(1) + 1; }

int32_t CVoceDetector::Release() {
  // Held in a local, as the member is gone once delete has run.
  const int32_t left = references_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

int32_t CVoceDetector::fGetParams(void* buffer, uint32_t size, uint32_t* written) {
  if (buffer == nullptr || written == nullptr || size < 4) return kTellamBadArgument;
  *written = std::min(kParamsBytes, size);
  std::memcpy(buffer, &params_, *written);
  return kTellamOk;
}

int32_t CVoceDetector::fSetParams(const void* buffer, uint32_t size, uint32_t* taken) {
  if (buffer == nullptr || taken == nullptr || size < 4) return kTellamBadArgument;
  *taken = std::min(kParamsBytes, size & ~3u);
  // Fields beyond the taken bytes keep their values: a size of 10 takes 8. While running, a new
  // SampleBits or DcFilterCoef applies from the next call, but the frame length stays as fStart
  // set it.
  std::memcpy(&params_, buffer, *taken);
  return kTellamOk;
}

int32_t CVoceDetector::fStart() {
  if (started_ || primed_) return kTellamWrongState;
  // Parameters that would leave no frame, divide by zero in the period or
  // hop arithmetic, or down-sample from outside the frame are refused.
  if (params_.SampleRate < kDownSampledRate || params_.FrameMs < 1 || params_.HopMs < 1 ||
      params_.MinPitchHz < 1 || params_.MaxPitchHz < 1) {
    return kTellamBadArgument;
  }
  // Rounded down to a multiple of 16: 11025 Hz and 30 ms give 330, then 320. The 64-bit product
  // cannot overflow.
  const int64_t frame = int64_t{params_.SampleRate} * params_.FrameMs / 1000 / kFrameGranule * kFrameGranule;
  const int32_t factor = params_.SampleRate / kDownSampledRate;
  if (frame < kFrameGranule || frame > kMaxFrame) return kTellamBadArgument;
  if (params_.DownSamplePhase < 0 || params_.DownSamplePhase >= factor) return kTellamBadArgument;
  if (int64_t{params_.MaxPitchHz} * factor > INT32_MAX || int64_t{params_.MinPitchHz} * factor > INT32_MAX) {
    return kTellamBadArgument;
  }

  frameLength_ = static_cast<int32_t>(frame);
  // Half a frame whatever HopMs says; a multiple of 16 halves exactly.
  hop_ = frameLength_ / 2;
  secondHalf_ = hop_;
  // Written back before the analysis is constructed from params_; fGetParams reports them too.
  params_.FrameSamples = frameLength_;
  params_.HopSamples = hop_;
  params_.DownSampleFactor = factor;

  frameBuffer_.reset();
  analysis_.reset();
  frameBuffer_.reset(new (std::nothrow) int16_t[2 * static_cast<size_t>(frameLength_)]());
  if (!frameBuffer_) return kTellamTooSmall;
  try {
    analysis_ = std::make_unique<VoiceAnalysis>(params_, frameLength_);
  } catch (const std::bad_alloc&) {
    return kTellamTooSmall;
  }
  // fStop leaves these alone, so a partial frame from an earlier run is dropped here.
  waiting_ = 0;
  lastInput_ = 0;
  lastOutput_ = 0;
  lastEvents_ = 0;
  hopsLastCall_ = 0;
  started_ = 1;
  return kTellamOk;
}

int32_t CVoceDetector::fProcess(IDataBuffer* samples, int32_t* events) {
  if (samples == nullptr || events == nullptr) return kTellamBadArgument;
  const uint32_t size = samples->fGetSize();
  if (size > static_cast<uint32_t>(INT32_MAX)) return kTellamBadArgument;
  return fProcessData(samples->fGetData(), static_cast<int32_t>(size), events);
}

int64_t CVoceDetector::HopsFor(int64_t count) const {
  const int64_t total = waiting_ + count;
  // With a frame of 256 and a hop of 128, a total of 255 completes none, 256 one and 384 two.
  if (!primed_) return total < frameLength_ ? 0 : 1 + (total - frameLength_) / hop_;
  // Once primed, the buffer already holds the previous hop: 128 waiting plus 300 new completes
  // (428 - 128) / 128 = 2.
  return (total - secondHalf_) / hop_;
}

void CVoceDetector::TakeSamples(const uint8_t* samples, int64_t first, int64_t count) {
  int16_t* out = frameBuffer_.get() + waiting_;
  for (int64_t i = 0; i < count; ++i) out[i] = SampleAt(samples, first + i, params_.SampleBits);
  waiting_ += static_cast<int32_t>(count);
}

void CVoceDetector::FilterCompletedHop() {
  const auto coefficient = static_cast<int16_t>(params_.DcFilterCoef);
  if (!primed_) {
    primed_ = 1;
    RemoveDcOffset(frameBuffer_.get(), frameLength_, &lastInput_, 0, coefficient);
  } else {
    // The first half was filtered before it was moved down, so only the new hop is filtered,
    // continuing from the last output.
    RemoveDcOffset(frameBuffer_.get() + secondHalf_, hop_, &lastInput_, lastOutput_, coefficient);
  }
  lastOutput_ = frameBuffer_[frameLength_ - 1];
}

int32_t CVoceDetector::fProcessData(const uint8_t* samples, int32_t bytes, int32_t* events) {
  if (samples == nullptr || events == nullptr || bytes < 0) return kTellamBadArgument;
  if (!started_) return kTellamWrongState;
  const int32_t bits = params_.SampleBits;
  if (bits != 8 && bits != 16) return kTellamBadSampleBits;
  // An odd last byte of 16-bit input is dropped, not kept for the next call.
  const int64_t count = bits == 16 ? bytes / 2 : bytes;
  // The per-hop arrays hold one call's hops; a longer call is refused whole.
  if (HopsFor(count) > kVoiceMaxHopsPerCall) return kTellamBadArgument;

  // Cleared only after the refusals, so a refused call leaves the earlier per-hop values readable.
  hopsLastCall_ = 0;
  int64_t taken = 0;
  while (taken < count) {
    const int64_t part = std::min<int64_t>(count - taken, frameLength_ - waiting_);
    TakeSamples(samples, taken, part);
    taken += part;
    if (waiting_ < frameLength_) break;
    FilterCompletedHop();

    // Events are ORed over all hops into what *events already holds, so the caller clears it
    // beforehand.
    lastEvents_ = static_cast<uint32_t>(analysis_->AnalyseHop(frameBuffer_.get(), params_));
    *events |= static_cast<int32_t>(lastEvents_);
    const LevelTracker& level = analysis_->level();
    energy_[hopsLastCall_] = level.energy;
    noiseLevel_[hopsLastCall_] = level.noiseFloor;
    threshold_[hopsLastCall_] = level.speechThreshold;
    ++hopsLastCall_;
    CopySamples(frameBuffer_.get() + secondHalf_, frameBuffer_.get(), hop_);
    waiting_ = secondHalf_;
  }
  return kTellamOk;
}

int32_t CVoceDetector::fStop() {
  started_ = 0;
  primed_ = 0;
  return kTellamOk;
}

// Three hops and a size of 64 write 12 bytes; no hops write 0 and still succeed.
int32_t CVoceDetector::CopyPerHop(const int32_t* values, void* buffer, uint32_t size, uint32_t* written) const {
  if (buffer == nullptr || written == nullptr || size < 4) return kTellamBadArgument;
  *written = std::min(4u * static_cast<uint32_t>(hopsLastCall_), size);
  if (*written > 0) std::memcpy(buffer, values, *written);
  return kTellamOk;
}

int32_t CVoceDetector::fGetEnergy(void* buffer, uint32_t size, uint32_t* written) {
  return CopyPerHop(energy_, buffer, size, written);
}

int32_t CVoceDetector::fGetNoiseLevel(void* buffer, uint32_t size, uint32_t* written) {
  return CopyPerHop(noiseLevel_, buffer, size, written);
}

int32_t CVoceDetector::fGetThreshold(void* buffer, uint32_t size, uint32_t* written) {
  return CopyPerHop(threshold_, buffer, size, written);
}

}  // namespace tellam
