// The sound of a version-3 file written into an AVI file: its blocks within
// a frame range as PCM, IMA ADPCM decoded through the converter library and
// G.711 / G.72x decoded through g721. Blocks that cannot be decoded here
// (no decoder for their coding), and blocks of another rate or sample size
// than the AVI's sound stream, are left out rather than written as noise.
// Thread-safety: one call at a time per list (the exports hold their turn).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "archive/frame_list_v3.h"
#include "export/avi_target.h"
#include "export/avi_timeline.h"
#include "export/avi_writer.h"

namespace brisca {

// kvCreateDtcObject of the converter library.
using ConverterFactory = std::function<int32_t(int32_t type, void** object)>;

// The PCM wave format of a block's rate and bits.
platform::WAVEFORMATEX PcmFormat(int32_t rate, int32_t bits);

// The format of the file's sound when its first block is PCM.
std::optional<platform::WAVEFORMATEX> GetWaveFormat(TFrameList& list);

// Writes every block that the timeline puts from 0 up to endMs (a block
// that starts with the first frame included) there plus offsetMs. A block
// whose PCM format differs from the AVI's sound stream is passed over with a
// log line. False when an IMA ADPCM block failed to decode (or its decode
// threw: that block is lost, the others go in), or when the writer refused a
// block (noted in the target; nothing more is written).
// REQUIRES: endMs + offsetMs within the AVI writer's 32-bit time line.
bool WriteSoundToAvi(TFrameList_v3& list, const AviTimeline& timeline, int64_t endMs, int64_t offsetMs,
                     AviTarget& avi, AviWriter& writer, const ConverterFactory& createConverter);

}  // namespace brisca
