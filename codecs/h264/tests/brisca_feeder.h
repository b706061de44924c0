// Feeds a stream decoder object the way the playback library does: each
// frame, then the end marker, then a split with the frame index as stamp;
// a split header is decoded at once and both headers go back.
#pragma once

#include <vector>

#include "fennick/fennick_api.h"
#include "x264_streams.h"

namespace fennick_tests {

struct FeedResult {
  int32_t split = 0;    // the split's answer
  int32_t decode = 0;   // the decode's answer, when there was a split header
  bool hadHeader = false;
  Bytes picture;        // empty without one
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t stamp = 0;   // low word of the picture's stamp: the frame index
};

class BriscaFeeder {
 public:
  explicit BriscaFeeder(IObjectH264Decoder* decoder) : decoder_(decoder) {}
  FeedResult feed(const Bytes& frame, uint32_t index);

 private:
  IObjectH264Decoder* decoder_;
};

}  // namespace fennick_tests
