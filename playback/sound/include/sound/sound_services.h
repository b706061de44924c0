// The service functions the sound of a file calls: the sound library's play
// slot and the converter library's object factory. By default the functions
// the playback library bound at start-up; a test puts its own in.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/wave_out.h"
#include "wrenna/wrenna_api.h"

namespace brisca {

struct SoundServices {
  std::function<int32_t(TPlayParam*)> initPlay, donePlay, changeParamPlay, resetPlay, onFreeBuffer;
  std::function<int32_t(TPlayParam*, const void* data, uint32_t bytes)> playBuffer;
  // May stay empty: done reports then go through onFreeBuffer.
  std::function<int32_t(TPlayParam*, platform::HWAVEOUT, platform::WAVEHDR*)> onFreeBufferNew;
  // kvCreateDtcObject of the converter library.
  std::function<int32_t(int32_t type, void** object)> createConverter;
};

// The bound functions, each answering -1 while its library is missing.
SoundServices BoundSoundServices();

}  // namespace brisca
