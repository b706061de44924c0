// The sound of generated fragments: a tone whose pitch tells the camera, and
// the coders that turn it into the blocks a recorder writes (PCM, IMA ADPCM
// in the converter library's block format, G.711 and G.726 through FFmpeg).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fragment_description.h"

namespace archive_gen {

// 300 Hz plus 20 Hz for each step of the camera number modulo 100: below
// 2.3 kHz, so that every coder at 8000 Hz keeps it.
int ToneHz(int camera);
// count samples of a tone of whole Hz, from sample number first of the file on.
std::vector<int16_t> ToneSamples(int hz, int sampleRate, int64_t first, int count);

// Wave format tags the high half of PackType carries.
inline constexpr int32_t kWaveALaw = 6, kWaveMuLaw = 7, kWaveG723 = 20, kWaveG721 = 64, kWaveG726 = 69;
inline constexpr int32_t kPackPcm = 0, kPackImaAdpcm = 2;

// What a sound record's header says of its blocks: BPS and PackType.
// G.711 has 8 bits a sample; G.726 the bits of a code, its tag G.721 for
// 4 bits, G.723 for 3, G.726 for 2.
struct SoundFormat {
  int32_t bps = 16;
  int32_t packType = kPackPcm;
};
SoundFormat SoundFormatOf(SoundKind kind, int g726Bits);

// Why the sound of a version-3 spec cannot be written, or empty when it can.
std::string SoundSpecProblem(const FragmentSpec &spec);

// One coded stream: blocks are coded one after another, the adaptive coders
// going on from the previous block, as a recorder's coder does. Each IMA
// ADPCM block still decodes by itself (its header holds the coder's state).
class SoundEncoder {
 public:
  // Null with *error set when the kind's coder cannot be made.
  static std::unique_ptr<SoundEncoder> Create(SoundKind kind, int g726Bits, int sampleRate, std::string *error);
  virtual ~SoundEncoder() = default;
  // The data of one block; false when the coder fails.
  virtual bool Encode(std::span<const int16_t> pcm, std::vector<uint8_t> *block) = 0;
};

}  // namespace archive_gen
