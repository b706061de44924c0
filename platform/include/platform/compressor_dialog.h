// The video compressor chooser. The GUI installs a hook that shows it;
// without one (tests, headless runs) nothing is chosen and the options stay
// as they were.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// The compressor options record: eleven fields in this order. The two
// pointers keep their natural size, so the record is 56 bytes here.
struct AVICOMPRESSOPTIONS {
  uint32_t fccType = 0;
  uint32_t fccHandler = 0;
  uint32_t dwKeyFrameEvery = 0;
  uint32_t dwQuality = 0;  // 0..10000
  uint32_t dwBytesPerSecond = 0;
  uint32_t dwFlags = 0;
  void* lpFormat = nullptr;
  uint32_t cbFormat = 0;
  void* lpParms = nullptr;
  uint32_t cbParms = 0;
  uint32_t dwInterleaveEvery = 0;
};

constexpr uint32_t AVICOMPRESSF_INTERLEAVE = 0x1;
constexpr uint32_t AVICOMPRESSF_DATARATE = 0x2;
constexpr uint32_t AVICOMPRESSF_KEYFRAMES = 0x4;
constexpr uint32_t AVICOMPRESSF_VALID = 0x8;

// Gets the current options, may change them; true when the user confirmed.
using CompressorDialogHook = std::function<bool(AVICOMPRESSOPTIONS& options)>;

// True when the chooser was confirmed; options then hold the choice. Headless:
// false, options unchanged.
bool ShowCompressorDialog(AVICOMPRESSOPTIONS& options);
// An empty hook restores the headless behaviour.
void SetCompressorDialogHook(CompressorDialogHook hook);

}  // namespace platform
