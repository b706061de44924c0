/*
 * Replays one byte string as a run of calls on a fresh stream decoder object, and builds such
 * strings from encoded frames. Each frame is added, closed with the end marker and split; in mode
 * 0 a split that gives a header is followed by a decode. One split header may stay out between
 * rounds, and it goes back before the stop and the final release.
 */
#include "h264_fuzz_input.h"

#include <algorithm>

#include "fennick/fennick_api.h"
#include "object_h264_decoder.h"

namespace fennick_fuzz {
namespace {

constexpr uint8_t kOptionChains = 1;
constexpr uint8_t kOptionHoldHeader = 2;
constexpr int32_t kInputBytes = 1 << 18;

// The header goes back first, then the reference on the decoder that came with it. Clearing the
// caller's pointer makes a second call do nothing.
void GiveBack(IObjectH264Decoder* decoder, CODEC_HEADER*& header) {
  if (!header) return;
  decoder->fReturnHeader(header, nullptr);
  decoder->fRelease();
  header = nullptr;
}

}  // namespace

std::vector<uint8_t> BuildH264Input(uint8_t options, const std::vector<std::vector<uint8_t>>& frames) {
  std::vector<uint8_t> input{options};
  for (const std::vector<uint8_t>& frame : frames) {
    // The length field has two bytes, so a frame of 70000 bytes is cut to its first 65535.
    const size_t length = std::min<size_t>(frame.size(), 0xFFFF);
    input.push_back(static_cast<uint8_t>(length));
    input.push_back(static_cast<uint8_t>(length >> 8));
    input.insert(input.end(), frame.begin(), frame.begin() + static_cast<ptrdiff_t>(length));
  }
  return input;
}

void RunH264Input(std::span<const uint8_t> input) {
  if (input.empty()) return;
  const uint8_t options = input[0];
  IObjectH264Decoder* decoder = nullptr;
  if (fennick::CreateObjectH264Decoder(&decoder) != kFennickOk) return;
  if (decoder->fInitialize(2, kInputBytes, 0) == kFennickOk) {
    decoder->fSetMode((options & kOptionChains) ? 1 : 0);
    CODEC_HEADER* held = nullptr;
    uint32_t index = 0;
    size_t at = 1;
    while (at + 2 <= input.size()) {
      // A length past the end is cut to what is left: in a 10-byte input a first length of 500
      // becomes 10 - 1 - 2 = 7. The loop condition keeps this subtraction from going below zero.
      const size_t length = std::min<size_t>(input[at] | (size_t{input[at + 1]} << 8), input.size() - at - 2);
      decoder->fAddDataToInputFreeBuffer(input.data() + at + 2, static_cast<int32_t>(length));
      decoder->fAddDataToInputFreeBuffer(FILLER_END_MARKER, sizeof(FILLER_END_MARKER));
      at += 2 + length;
      if (!(options & kOptionHoldHeader)) GiveBack(decoder, held);
      CODEC_HEADER* split = nullptr;
      decoder->fSplitter(&split, index, 0x80000000u);
      ++index;
      if (!split) continue;
      CODEC_HEADER* picture = nullptr;
      if (decoder->fGetMode() == 0) decoder->fDecoder(&picture, nullptr);
      // With the hold option the previous header is still out during the split and the decode, and
      // goes back here.
      GiveBack(decoder, held);
      held = split;
      GiveBack(decoder, picture);
    }
    GiveBack(decoder, held);
    decoder->fStop(1);
  }
  decoder->fRelease();
}

}  // namespace fennick_fuzz
