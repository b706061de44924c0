// PLACEHOLDER until the sound library lands: the play parameter record.
#pragma once
#include <cstdint>
#include "platform/window.h"
struct TPlayParam {
  uint32_t SndPlayId;
  uint32_t CountBuffers;
  uint32_t SizeBuffer;
  uint32_t Play;
  uint32_t Channels;
  uint32_t SamplesPerSec;
  uint32_t BitsFormatTag;
  platform::HWND hWndCallback;
  uint32_t CallbackData;
  uint32_t Volume;
  void* ClientData;
};
