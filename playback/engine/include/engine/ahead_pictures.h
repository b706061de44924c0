// Pictures a port decoded ahead of its clock, in frame order, each in a
// buffer of its own, waiting to be shown when their time comes. Showing one
// hands its buffer to the shown picture, whose old buffer is kept for the
// next decode ahead, so that playing on allocates nothing.
// Not thread-safe: the engine keeps it under the list's ShowLock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "engine/playback_hooks.h"

namespace brisca {

class AheadPictures {
 public:
  // At most this many pictures wait: enough for a port to go on decoding
  // for a few frames while the slowest port of its pace catches up, few
  // enough to keep memory small (16 MB a 1080p camera).
  static constexpr size_t kMost = 4;

  bool Full() const { return pictures_.size() >= kMost; }
  bool Has(int32_t frame) const;
  // The last frame waiting; -1 when none does.
  int32_t Last() const { return pictures_.empty() ? -1 : pictures_.back().frame; }

  // Keeps the picture of frame, which a decode left in buffer (after the
  // last one waiting); buffer gets a free one to decode into next.
  void Keep(int32_t frame, const DecodedPicture& picture, std::vector<uint32_t>& buffer);
  // The picture of frame, its bytes swapped into shown (whose old bytes are
  // kept for reuse); the pictures before it are dropped. nullopt when frame
  // is not waiting.
  std::optional<DecodedPicture> Take(int32_t frame, std::vector<uint32_t>& shown);
  // Drops every picture waiting (their buffers are kept for reuse).
  void Clear();

 private:
  struct Waiting {
    int32_t frame = -1;
    DecodedPicture picture;
    std::vector<uint32_t> bytes;
  };
  void Drop(Waiting& waiting);

  std::deque<Waiting> pictures_;
  std::vector<std::vector<uint32_t>> free_;
};

}  // namespace brisca
