// A readable table of an opened file's index appended to a text file: a
// "VIDEO MAP" of every frame and, for version 3, a "SOUND MAP" of every
// sound block, one line per entry with its time, the step from the entry
// before, and the entry's fields. Shows the library's progress display; its
// Cancel ends the map early.
// Thread-safety: one export at a time (see ExportTurn).
#pragma once

#include <string>

#include "archive/frame_list.h"

namespace brisca {

// Appends the maps to mapName (made when missing). True when every map was
// written whole; false when mapName is the list's own file (nothing is
// written), when the file cannot be opened, a write fails, or Cancel was
// pressed (the lines before it stay).
bool SaveFileMap(TFrameList& list, const std::string& mapName);

}  // namespace brisca
