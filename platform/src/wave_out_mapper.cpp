#include "wave_out_mapper.h"

#include "platform/g711.h"

namespace platform::wave {
namespace {

SampleExpander ExpanderFor(uint16_t tag) {
  switch (tag) {
    case WAVE_FORMAT_MULAW: return ExpandMuLaw;
    case WAVE_FORMAT_ALAW: return ExpandALaw;
    default: return nullptr;
  }
}

bool IsWellFormedG711(const WAVEFORMATEX& format) {
  if (ExpanderFor(format.wFormatTag) == nullptr || format.wBitsPerSample != 8) return false;
  if (format.nChannels == 0 || format.nSamplesPerSec == 0) return false;
  const uint64_t codeBytesPerSecond = uint64_t{format.nChannels} * format.nSamplesPerSec;
  // The expanded stream's byte rate must fit the PCM format's field too.
  return format.nBlockAlign == format.nChannels && format.nAvgBytesPerSec == codeBytesPerSecond &&
         codeBytesPerSecond * 2 <= UINT32_MAX;
}

}  // namespace

MappedFormat MapFormat(const WAVEFORMATEX& format) {
  if (!IsWellFormedG711(format)) return {format, nullptr};
  WAVEFORMATEX pcm = format;
  pcm.wFormatTag = WAVE_FORMAT_PCM;
  pcm.wBitsPerSample = 16;
  pcm.nBlockAlign = static_cast<uint16_t>(format.nChannels * 2);
  pcm.nAvgBytesPerSec = format.nAvgBytesPerSec * 2;
  pcm.cbSize = 0;
  return {pcm, ExpanderFor(format.wFormatTag)};
}

void ExpandCodes(SampleExpander expander, std::span<const uint8_t> codes, std::vector<uint8_t>& pcm) {
  pcm.resize(codes.size() * 2);
  for (size_t i = 0; i < codes.size(); ++i) {
    const auto sample = static_cast<uint16_t>(expander(codes[i]));
    pcm[2 * i] = static_cast<uint8_t>(sample & 0xFF);
    pcm[2 * i + 1] = static_cast<uint8_t>(sample >> 8);
  }
}

}  // namespace platform::wave
