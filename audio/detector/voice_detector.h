// CVoceDetector: the voice detector behind IVoceDetector. It gathers the
// samples into a frame buffer (the previous hop, then the newest), removes
// the DC offset as each hop completes and hands every full frame to the
// analysis. Only the reference count is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "tellam/tellam_api.h"
#include "voice_analysis.h"

namespace tellam {

class CVoceDetector final : public IVoceDetector {
 public:
  CVoceDetector() = default;
  CVoceDetector(const CVoceDetector&) = delete;
  CVoceDetector& operator=(const CVoceDetector&) = delete;

  int32_t AddRef() override;
  int32_t Release() override;
  int32_t fGetParams(void* buffer, uint32_t size, uint32_t* written) override;
  int32_t fSetParams(const void* buffer, uint32_t size, uint32_t* taken) override;
  int32_t fStart() override;
  int32_t fProcess(IDataBuffer* samples, int32_t* events) override;
  int32_t fProcessData(const uint8_t* samples, int32_t bytes, int32_t* events) override;
  int32_t fStop() override;
  int32_t fGetEnergy(void* buffer, uint32_t size, uint32_t* written) override;
  int32_t fGetNoiseLevel(void* buffer, uint32_t size, uint32_t* written) override;
  int32_t fGetThreshold(void* buffer, uint32_t size, uint32_t* written) override;

 private:
  ~CVoceDetector() = default;
  // Hops a call of count samples would complete.
  int64_t HopsFor(int64_t count) const;
  void TakeSamples(const uint8_t* samples, int64_t first, int64_t count);
  // Removes the DC offset of the newly completed part of the frame.
  void FilterCompletedHop();
  int32_t CopyPerHop(const int32_t* values, void* buffer, uint32_t size, uint32_t* written) const;

  std::atomic<int32_t> references_{1};
  int32_t started_ = 0;
  int32_t primed_ = 0;
  VOCE_DETECTOR_PARAMS params_;
  std::unique_ptr<VoiceAnalysis> analysis_;
  int32_t waiting_ = 0;  // samples in the frame buffer
  std::unique_ptr<int16_t[]> frameBuffer_;
  int32_t frameLength_ = 0;
  int32_t hop_ = 0;
  int32_t secondHalf_ = 0;
  uint32_t lastEvents_ = 0;
  int16_t lastInput_ = 0;
  int16_t lastOutput_ = 0;
  int32_t hopsLastCall_ = 0;
  int32_t energy_[kVoiceMaxHopsPerCall] = {};
  int32_t noiseLevel_[kVoiceMaxHopsPerCall] = {};
  int32_t threshold_[kVoiceMaxHopsPerCall] = {};
};

}  // namespace tellam
