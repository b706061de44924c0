// Steps shared by the range copies of both versions. Not thread-safe with
// other exports.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "archive/frame_list.h"
#include "archive/index_progress.h"
#include "export/archive_output.h"

namespace brisca {

struct FrameRange {
  int32_t first = 0;
  int32_t last = 0;
};

// first below 0 becomes 0 and last beyond the list the last frame; nullopt
// when then last < first.
std::optional<FrameRange> LimitRange(TFrameList& list, int32_t first, int32_t last);

// Exactly size bytes of the source at offset into data; false for data that
// reach beyond the file or cannot be read whole.
bool ReadFrameData(TFrameList& list, int64_t offset, int32_t size, std::vector<uint8_t>& data);

// The version-2 copy into out after the file was created. True when the
// whole file went out (out may still hold an error to check).
bool ExportV2(TFrameList& list, FrameRange range, ArchiveOutput& out, ProgressSession& progress);

}  // namespace brisca
