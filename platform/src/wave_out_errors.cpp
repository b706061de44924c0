// Texts of the multimedia error numbers.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/wave_out.h"

namespace platform {
namespace {

std::string_view ErrorText(MMRESULT error) {
  switch (error) {
    case MMSYSERR_NOERROR: return "The command completed successfully.";
    case MMSYSERR_ERROR: return "An unspecified error occurred.";
    case MMSYSERR_BADDEVICEID: return "The device number is out of range.";
    case MMSYSERR_NOTENABLED: return "The driver is not enabled.";
    case MMSYSERR_ALLOCATED: return "The device is already in use.";
    case MMSYSERR_INVALHANDLE: return "The device handle is not valid.";
    case MMSYSERR_NODRIVER: return "No driver is installed for the device.";
    case MMSYSERR_NOMEM: return "Not enough memory for the operation.";
    case MMSYSERR_NOTSUPPORTED: return "The device does not support this function.";
    case MMSYSERR_BADERRNUM: return "The error number is not known.";
    case MMSYSERR_INVALFLAG: return "A flag is not valid.";
    case MMSYSERR_INVALPARAM: return "A parameter is not valid.";
    case MMSYSERR_HANDLEBUSY: return "The handle is in use by another thread.";
    case WAVERR_BADFORMAT: return "The device cannot play this wave format.";
    case WAVERR_STILLPLAYING: return "Blocks are still queued on the device.";
    case WAVERR_UNPREPARED: return "The block header is not prepared.";
    case WAVERR_SYNC: return "The device is synchronous and cannot be opened without waiting.";
    default: return {};
  }
}

}  // namespace

MMRESULT waveOutGetErrorTextA(MMRESULT error, char* text, uint32_t size) {
  if (!text || size == 0) return MMSYSERR_INVALPARAM;
  std::string_view found = ErrorText(error);
  size_t length = std::min<size_t>(found.size(), size - 1);
  std::memcpy(text, found.data(), length);
  text[length] = '\0';
  return found.empty() ? MMSYSERR_BADERRNUM : MMSYSERR_NOERROR;
}

}  // namespace platform
