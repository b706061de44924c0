// The one export of libTellam.so: the factory of its converter objects.
#include <new>

#include "ima_adpcm_converter.h"
#include "platform/export.h"
#include "tellam/tellam_api.h"

KORVANE_EXPORT int32_t kvCreateDtcObject(int32_t type, void** out) {
  if (out == nullptr) return kTellamBadArgument;
  switch (type) {
    case DTC_IMA_ADPCM: {
      auto* converter = new (std::nothrow) tellam::Cima_adpcm();
      *out = static_cast<IImaAdpcmConvert*>(converter);
      return converter != nullptr ? kTellamOk : kTellamTooSmall;
    }
    // DTC_VOICE_DETECTOR answers as unknown until the voice detector is built.
    default:
      return kTellamBadArgument;
  }
}
