// The one export of libTellam.so: the factory of its converter objects.
#include <new>

#include "ima_adpcm_converter.h"
#include "platform/export.h"
#include "tellam/tellam_api.h"
#include "voice_detector.h"

KORVANE_EXPORT int32_t kvCreateDtcObject(int32_t type, void** out) {
  if (out == nullptr) return kTellamBadArgument;
  switch (type) {
    case DTC_IMA_ADPCM: {
      auto* converter = new (std::nothrow) tellam::Cima_adpcm();
      *out = static_cast<IImaAdpcmConvert*>(converter);
      return converter != nullptr ? kTellamOk : kTellamTooSmall;
    }
    case DTC_VOICE_DETECTOR: {
      auto* detector = new (std::nothrow) tellam::CVoceDetector();
      *out = static_cast<IVoceDetector*>(detector);
      return detector != nullptr ? kTellamOk : kTellamTooSmall;
    }
    default:
      return kTellamBadArgument;
  }
}
