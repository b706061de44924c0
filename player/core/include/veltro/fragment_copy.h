// Copying a fragment file for the user. The copy is written under a
// temporary name beside the target and renamed only when complete, so the
// target is either the whole file or absent: a failed or interrupted copy
// leaves no partial file under the chosen name, and an existing file is
// never replaced.
//
// Thread-safe (file system only).
#pragma once

#include <string_view>

namespace veltro {

// Paths are system paths. False, with nothing changed at the target, when
// the target exists, the source cannot be read or the copy fails.
bool CopyFragmentFile(std::string_view source, std::string_view target);

}  // namespace veltro
