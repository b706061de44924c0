/*
 * Decodes G.711 and G.72x sound to 16-bit PCM with the g721 function that the format's tag and
 * bits select. DecoderFor makes this choice for both DecompressedSize and Decompress, so a buffer
 * sized by the first suits the second. The G.72x state belongs to the caller: InitG72xState sets
 * it before a stream's first block, and the same record then goes with each following block in
 * order.
 */
#include "sound/audio_decompress.h"

#include <exception>
#include <string>

#include "diagnostics/diag_bridge.h"
#include "services/service_libraries.h"

namespace brisca {
namespace {

using G711Function = decltype(&Decode711uLow);
using G72xFunction = decltype(&Decode721k32);

constexpr uint16_t kALaw = 6;
constexpr uint16_t kMuLaw = 7;
constexpr uint16_t kG72xTags[] = {64, 20, 69};

constexpr ServiceFunction kG721Functions[] = {ServiceFunction::Decode721k32,  ServiceFunction::Decode723k24,
                                              ServiceFunction::Decode723k40,  ServiceFunction::Decode726k16,
                                              ServiceFunction::Decode711uLow, ServiceFunction::Decode711aLow};

// Counts up to this keep 8n within 64 bits.
constexpr int64_t kLargestSizedCount = INT64_MAX / 8;

struct Decoder {
  ServiceFunction function;
  bool g711;  // no state
  int64_t bitsPerCode;
};

bool IsG72xTag(uint16_t tag) {
  for (uint16_t known : kG72xTags)
    if (tag == known) return true;
  return false;
}

// The g721 function for the format; false when it is not decoded here.
bool DecoderFor(const platform::WAVEFORMATEX& format, Decoder& decoder) {
  // The G.711 tags decide alone, whatever wBitsPerSample says; a G.72x tag needs the bits to pick
  // its function.
  if (format.wFormatTag == kMuLaw) decoder = {ServiceFunction::Decode711uLow, true, 8};
  else if (format.wFormatTag == kALaw) decoder = {ServiceFunction::Decode711aLow, true, 8};
  else if (!IsG72xTag(format.wFormatTag)) return false;
  else if (format.wBitsPerSample == 4) decoder = {ServiceFunction::Decode721k32, false, 4};
  else if (format.wBitsPerSample == 3) decoder = {ServiceFunction::Decode723k24, false, 3};
  else if (format.wBitsPerSample == 5) decoder = {ServiceFunction::Decode723k40, false, 5};
  else if (format.wBitsPerSample == 2) decoder = {ServiceFunction::Decode726k16, false, 2};
  else return false;
  return true;
}

// One bound function is enough here, while Decompress asks for the very function its format needs.
bool G721Loaded() {
  for (ServiceFunction function : kG721Functions)
    if (BoundAddress(function) != nullptr) return true;
  return false;
}

// REQUIRES: 0 <= count <= kLargestSizedCount.
int64_t DecodedBytes(const Decoder& decoder, int64_t count) { return count * 8 / decoder.bitsPerCode * 2; }

// The text becomes part of a format string, so a percent sign in it must not be read as a
// conversion: "50%" becomes "50%%".
std::string EscapedForFormat(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    escaped += c;
    if (c == '%') escaped += '%';
  }
  return escaped;
}

void LogException(const platform::WAVEFORMATEX& format, int64_t needed, const std::string& message) {
  // The size is logged as a 32-bit number, so a larger one shows as INT32_MAX.
  const auto loggedSize = static_cast<int32_t>(needed > INT32_MAX ? INT32_MAX : needed);
  const std::string line =
      "uAudioDecompress.Decompress (%d,%d,%d) exception message: " + EscapedForFormat(message);
  DiagOutputLine3(line.c_str(), format.wFormatTag, format.wBitsPerSample, loggedSize);
}

int32_t CallDecoder(const Decoder& decoder, void* function, const uint8_t* source, int32_t count, G72xState* state,
                    int16_t* target) {
  // The address carries no type, so the cast must match the function's real signature: G.711
  // functions take no state.
  if (decoder.g711) return reinterpret_cast<G711Function>(function)(target, source, count);
  return reinterpret_cast<G72xFunction>(function)(target, source, count, state);
}

}  // namespace

int32_t InitG72xState(G72xState* state) {
  if (state == nullptr) return kDecompressBadArgument;
  *state = kG72xInitialState;
  return 0;
}

int64_t DecompressedSize(const platform::WAVEFORMATEX* format, int64_t count) {
  Decoder decoder{};
  if (format == nullptr || !DecoderFor(*format, decoder) || !G721Loaded()) return 0;
  if (count < 0 || count > kLargestSizedCount) return 0;
  // The division comes before the doubling, so bits short of a whole code are dropped and the size
  // stays even: 100 bytes at 3 bits are 800 / 3 = 266 samples, 532 bytes.
  return DecodedBytes(decoder, count);
}

int32_t Decompress(platform::WAVEFORMATEX* format, const uint8_t* source, int64_t count, G72xState* state, int64_t capacity,
                   int16_t* target) {
  if (format == nullptr) return kDecompressBadArgument;
  Decoder decoder{};
  // This 0 equals kDecompressDone; the caller can tell the two apart by the format, which stays as
  // it was.
  if (!DecoderFor(*format, decoder)) return 0;
  void* function = BoundAddress(decoder.function);
  if (function == nullptr) return kDecompressNoDecoder;
  // g721 takes its count as 32 bits and refuses more than it can size; a
  // larger block is refused whole here rather than cut.
  if (source == nullptr || target == nullptr || (!decoder.g711 && state == nullptr) || count < 0 ||
      count > G721_MAX_SOURCE_BYTES || format->nSamplesPerSec > UINT32_MAX / 2)
    return kDecompressBadArgument;
  const int64_t needed = DecodedBytes(decoder, count);
  // The decoder is not told the capacity, so this test must come before the call.
  if (capacity < needed) return kDecompressTargetTooSmall;

  int32_t result = 0;
  try {
    result = CallDecoder(decoder, function, source, static_cast<int32_t>(count), state, target);
  } catch (const std::exception& error) {
    LogException(*format, needed, error.what());
    return kDecompressException;
  } catch (...) {
    LogException(*format, needed, "");
    return kDecompressException;
  }
  if (result != 0) return result;
  // The record now describes PCM, and another call with it would return 0 without decoding. For
  // the next coded block the caller must set the coded tag and bits again.
  format->wFormatTag = platform::WAVE_FORMAT_PCM;
  format->wBitsPerSample = 16;
  format->nBlockAlign = 2;
  // Cannot overflow: rates above UINT32_MAX / 2 were refused above.
  format->nAvgBytesPerSec = format->nSamplesPerSec * 2;
  return kDecompressDone;
}

}  // namespace brisca
