// The sound blocks of a version-3 file written as a PCM WAV file: PCM blocks
// as they are, IMA ADPCM through the converter library, G.711 and G.72x
// through g721. The first block that decodes sets the file's format; blocks
// of another rate, bits or channels are left out, and so are blocks that do
// not decode. Shows the library's progress display; its Cancel stops the
// export.
// Thread-safety: one export at a time (see ExportTurn); the list may play
// meanwhile, its sound list is read through copies.
#pragma once

#include <cstdint>
#include <string>

#include "archive/frame_list.h"
#include "sound/sound_services.h"

namespace brisca {

// Writes blocks first..last (indexes into the sound blocks; first below 0
// is 0, last beyond the list is the last block) to fileName, replacing it.
// False, with no file made, for a list that is not version 3, has no sound
// blocks or an empty range, when fileName is the list's own file, or when
// the file cannot be created; false after
// Cancel, on a failed write, when no block could be written, or when the
// last block read did not decode. After Cancel the header describes the
// bytes written; a file whose write failed (a full disk) is deleted, as no
// reader should take it for whole. Converter objects come from
// services.createConverter.
bool ExportToWav(TFrameList& list, int32_t first, int32_t last, const std::string& fileName,
                 const SoundServices& services);
// The same with the converter library bound at start-up.
bool ExportToWav(TFrameList& list, int32_t first, int32_t last, const std::string& fileName);

}  // namespace brisca
