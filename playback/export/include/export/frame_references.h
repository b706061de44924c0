// The references of copied video records (a field's partner, an H.264
// frame's key frame) in the numbering of the written file. A reference keeps
// pointing at the same record when records before it were left out, when the
// copy starts elsewhere, or when files are joined; a reference to a frame that
// was not written becomes -1. A reference to a later frame is written with
// its expected number and its header rewritten if that frame goes out under
// another number or not at all.
// Not thread-safe: one writer owns one renumbering.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "archive/archive_format.h"
#include "export/archive_output.h"

namespace brisca {

class FrameReferences {
 public:
  explicit FrameReferences(ArchiveOutput& output) : output_(output) {}
  FrameReferences(const FrameReferences&) = delete;
  FrameReferences& operator=(const FrameReferences&) = delete;

  // The reference to write for source frame `source`, about to go out as
  // output frame `out`, that refers to source frame `ref`: -1 for no
  // reference (ref < 0); nullopt when ref is an earlier frame that was not
  // written.
  std::optional<int32_t> Map(int32_t source, int32_t ref, int32_t out) const;
  // Source frame `source` (referring to source frame ref) went out as output
  // frame `out`; header is its record header as written at headerOffset.
  void Wrote(int32_t source, int32_t ref, int32_t out, int64_t headerOffset, const RecordHeader& header);
  // The source ends: references to frames never written become -1, and a
  // new source numbering starts.
  void EndSource();

 private:
  struct Forward {
    int32_t target = 0;  // source frame referred to
    int64_t headerOffset = 0;
    RecordHeader header;
  };
  void Rewrite(Forward& forward, int32_t sIdx);

  ArchiveOutput& output_;
  std::vector<int32_t> written_;  // output number of each source frame, -1: not written
  std::vector<Forward> forwards_;
};

}  // namespace brisca
