#include "video_compressor.h"

#include <cctype>

#include "codec_compressor.h"
#include "le_bytes.h"
#include "raw_dib_compressor.h"

namespace pellum {
namespace {

// The handler in upper case, so "xvid" and "XVID" are one choice.
uint32_t UpperFourCc(uint32_t fourCc) {
  uint32_t upper = 0;
  for (int i = 0; i < 4; ++i) {
    const auto letter = static_cast<unsigned char>(fourCc >> (8 * i));
    upper |= static_cast<uint32_t>(std::toupper(letter)) << (8 * i);
  }
  return upper;
}

}  // namespace

std::unique_ptr<VideoCompressor> MakeVideoCompressor(const platform::AVICOMPRESSOPTIONS& options, int32_t width,
                                                     int32_t height) {
  const uint32_t handler = UpperFourCc(options.fccHandler);
  if (handler == 0 || handler == FourCc("DIB ")) return std::make_unique<RawDibCompressor>(width, height);
  const CodecSettings settings = SettingsFor(options);
  if (handler == FourCc("MJPG")) return CodecCompressor::Open(CodecKind::Mjpeg, handler, settings, width, height);
  for (uint32_t mpeg4 : {FourCc("FMP4"), FourCc("XVID"), FourCc("DIVX"), FourCc("DX50"), FourCc("MP4V")}) {
    if (handler == mpeg4) return CodecCompressor::Open(CodecKind::Mpeg4, handler, settings, width, height);
  }
  if (handler == FourCc("H264") || handler == FourCc("X264"))
    return CodecCompressor::Open(CodecKind::H264, handler, settings, width, height);
  return nullptr;
}

}  // namespace pellum
