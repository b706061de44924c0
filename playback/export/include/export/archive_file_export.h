// A range of frames of an opened archive file written as a new archive file:
// version 3 from a version-3 source (with the sound blocks inside the range;
// text records are not copied), version 2 from older sources. Progress shows
// in the library's progress display, whose Cancel stops the copy.
// Not thread-safe with other exports (see ExportTurn); the source list may
// be played meanwhile only with its clock stopped.
#pragma once

#include <cstdint>
#include <string>

#include "archive/frame_list.h"
#include "export/archive_output.h"

namespace brisca {

// Writes frames first..last of list to fileName. A first below 0 becomes 0,
// a last beyond the list the last frame; a version-3 copy starts earlier, at
// the key frame of a dependent H.264 frame. Frames that cannot be read are
// left out, and references to them become -1.
// True when the whole file was written. False when last < first or fileName
// is the list's own file (nothing is opened for writing), the file cannot be
// created, a write fails (a full disk: the file is deleted, with a log
// line), Cancel was pressed, no frame of the range could be read, or a
// version-2 file would pass 4 GiB; but for a failed write the file then
// keeps what was written, without index and tail.
bool ExportToFile(TFrameList& list, int32_t first, int32_t last, const std::string& fileName,
                  const OutputOpener& open = CreateOutputFile);

}  // namespace brisca
