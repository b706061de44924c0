/*
 * Translates frame references from an input's numbering to the output's, where frames may have
 * been left out. Map is asked before a frame is written and Wrote is told afterwards; references
 * to later frames are written as estimates and patched once their target is known. EndSource must
 * run between inputs, since the numbers start over.
 */
#include "export/frame_references.h"

#include <algorithm>

#include "export/archive_records.h"

namespace brisca {

std::optional<int32_t> FrameReferences::Map(int32_t source, int32_t ref, int32_t out) const {
  if (ref < 0) return -1;
  if (ref == source) return out;
  // Assumes no frame in between is left out: source 10 referring to 12, written as 7, gives 9.
  if (ref > source) return out + (ref - source);
  if (static_cast<size_t>(ref) < written_.size() && written_[static_cast<size_t>(ref)] >= 0) {
    return written_[static_cast<size_t>(ref)];
  }
  return std::nullopt;
}

void FrameReferences::Wrote(int32_t source, int32_t ref, int32_t out, int64_t headerOffset,
                            const RecordHeader& header) {
  if (source < 0) return;
  // Numbers skipped over are filled with -1, meaning not written.
  if (written_.size() <= static_cast<size_t>(source)) written_.resize(static_cast<size_t>(source) + 1, -1);
  written_[static_cast<size_t>(source)] = out;
  // Forward references to this frame, or to frames passed over before it.
  auto settled = std::stable_partition(forwards_.begin(), forwards_.end(),
                                       [&](const Forward& f) { return f.target > source; });
  for (auto it = settled; it != forwards_.end(); ++it) Rewrite(*it, it->target == source ? out : -1);
  forwards_.erase(settled, forwards_.end());
  if (ref > source) forwards_.push_back({ref, headerOffset, header});
}

void FrameReferences::EndSource() {
  for (Forward& f : forwards_) Rewrite(f, -1);
  forwards_.clear();
  written_.clear();
}

void FrameReferences::Rewrite(Forward& forward, int32_t sIdx) {
  // A correct estimate needs no patch.
  if (forward.header.sIdx == sIdx) return;
  forward.header.sIdx = sIdx;
  output_.Patch(forward.headerOffset, EncodeVideoRecord(forward.header));
}

}  // namespace brisca
