/*
 * Holds pictures decoded before they are due, in the order they were kept, and moves their pixel
 * buffers by swapping instead of copying. Keep takes the buffer just decoded into and hands back a
 * spare; Take swaps the wanted picture into the shown buffer, whose old memory returns to the
 * spares through Drop.
 */
#include "engine/ahead_pictures.h"

#include <algorithm>
#include <utility>

namespace brisca {

bool AheadPictures::Has(int32_t frame) const {
  return std::any_of(pictures_.begin(), pictures_.end(), [frame](const Waiting& w) { return w.frame == frame; });
}

void AheadPictures::Keep(int32_t frame, const DecodedPicture& picture, std::vector<uint32_t>& buffer) {
  Waiting waiting{frame, picture, {}};
  waiting.bytes.swap(buffer);
  if (!free_.empty()) {
    buffer.swap(free_.back());
    free_.pop_back();
  }
  // Decoders may count on the buffer they had, at least as large.
  if (buffer.size() < waiting.bytes.size()) buffer.resize(waiting.bytes.size());
  pictures_.push_back(std::move(waiting));
}

std::optional<DecodedPicture> AheadPictures::Take(int32_t frame, std::vector<uint32_t>& shown) {
  // Without this check the loop below would run past the last picture. Taking 7 from 5, 6, 7 drops
  // 5 and 6.
  if (!Has(frame)) return std::nullopt;
  while (pictures_.front().frame != frame) {
    Drop(pictures_.front());
    pictures_.pop_front();
  }
  Waiting& waiting = pictures_.front();
  waiting.bytes.swap(shown);
  const DecodedPicture picture = waiting.picture;
  Drop(waiting);
  pictures_.pop_front();
  return picture;
}

void AheadPictures::Clear() {
  for (Waiting& waiting : pictures_) Drop(waiting);
  pictures_.clear();
}

void AheadPictures::Drop(Waiting& waiting) {
  // One spare more than can wait: the shown picture's old buffer.
  if (free_.size() <= kMost && !waiting.bytes.empty()) free_.push_back(std::move(waiting.bytes));
}

}  // namespace brisca
