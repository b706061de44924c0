// Opening an archive fragment file: version detection by magic and version
// word, then the frame list of that version. Thread-safe: each call works on
// its own list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archive/frame_list.h"
#include "platform/files.h"

namespace brisca {

enum class OpenRefusal {
  None,
  CannotOpen,      // the file could not be opened for reading
  UnknownVersion,  // magic present, version word not 1, 2 or 3
  NotEofCorrect,   // version 3 without a usable index whose rebuild was cancelled or whose header is bad
};

// Opens path for reading and builds its list; port -1 makes an
// information-only list. Null with *refusal set when the file is refused.
// Lists of versions 0 to 2 are returned whatever their opening gave
// (NotAtEnd holds that result). An exception while reading is reported as a
// debug line and leaves NotAtEnd false; a refused version-3 list is reported
// as "not flEofCorrect".
std::unique_ptr<TFrameList> CreateFrameList(int32_t port, const std::string& path, OpenRefusal* refusal = nullptr);

// The same over a file already open (tests and fault injection).
std::unique_ptr<TFrameList> CreateFrameListFromFile(int32_t port, std::unique_ptr<platform::File> file,
                                                    const std::string& name, OpenRefusal* refusal = nullptr);

}  // namespace brisca
