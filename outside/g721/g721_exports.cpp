// The six decoders: arguments are checked here, before anything is written.
#include <span>

#include "g721/g721_api.h"
#include "g726_decoder.h"
#include "platform/export.h"
#include "platform/g711.h"

namespace {

bool CountIsSound(int32_t count) { return count >= 0 && count <= G721_MAX_SOURCE_BYTES; }

int32_t DecodeG726(const g721::G726Rate& rate, int16_t* pcm, const uint8_t* codes, int32_t count,
                   G72xState* state) {
  if (pcm == nullptr || codes == nullptr || state == nullptr || !CountIsSound(count)) return G721_BAD_ARGUMENT;
  // Work on a copy: the caller's record may lie anywhere, even in the output.
  G72xState working = *state;
  if (!g721::StateIsSound(working)) return G721_BAD_ARGUMENT;
  g721::DecodeG726Block(rate, std::span(codes, static_cast<size_t>(count)), pcm, working);
  *state = working;
  return G721_OK;
}

template <int16_t (*Expand)(uint8_t)>
int32_t DecodeG711(int16_t* pcm, const uint8_t* codes, int32_t count) {
  if (pcm == nullptr || codes == nullptr || !CountIsSound(count)) return G721_BAD_ARGUMENT;
  for (int32_t i = 0; i < count; ++i) pcm[i] = Expand(codes[i]);
  return G721_OK;
}

}  // namespace

KORVANE_EXPORT int32_t Decode721k32(int16_t* pcm, const uint8_t* codes, int32_t count, G72xState* state) {
  return DecodeG726(g721::kG726At32, pcm, codes, count, state);
}

KORVANE_EXPORT int32_t Decode723k24(int16_t* pcm, const uint8_t* codes, int32_t count, G72xState* state) {
  return DecodeG726(g721::kG726At24, pcm, codes, count, state);
}

KORVANE_EXPORT int32_t Decode723k40(int16_t* pcm, const uint8_t* codes, int32_t count, G72xState* state) {
  return DecodeG726(g721::kG726At40, pcm, codes, count, state);
}

KORVANE_EXPORT int32_t Decode726k16(int16_t* pcm, const uint8_t* codes, int32_t count, G72xState* state) {
  return DecodeG726(g721::kG726At16, pcm, codes, count, state);
}

KORVANE_EXPORT int32_t Decode711uLow(int16_t* pcm, const uint8_t* codes, int32_t count) {
  return DecodeG711<platform::ExpandMuLaw>(pcm, codes, count);
}

KORVANE_EXPORT int32_t Decode711aLow(int16_t* pcm, const uint8_t* codes, int32_t count) {
  return DecodeG711<platform::ExpandALaw>(pcm, codes, count);
}
