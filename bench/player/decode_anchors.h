// What the player's work is held against: the reference decoders decoding
// the same frames and libswscale scaling each picture shown to its window's
// size (bilinear, one thread), timed by the CPU time of the calling thread.
// libjpeg-turbo for JPEG frames, decoding to planes of YUV as they are
// coded; libavcodec's H.264 decoder with one thread a stream, one decoder
// for each stream, for H.264.
// The limit of a jump: libavcodec decoding each camera's chain from its key
// frame to the target, one decoder of one thread for each camera, all
// cameras at once, timed by the wall clock.
// Each call stands alone; safe to call from any one thread.
#pragma once

#include <cstdint>
#include <vector>

using CodedFrame = std::vector<uint8_t>;

struct WindowSize {
  int width = 0;
  int height = 0;
};

// CPU seconds to decode count JPEG frames (taken in turn from jpegs) and
// scale each to window; *failures counts the frames that failed either.
double JpegAnchorCpuSeconds(const std::vector<CodedFrame>& jpegs, int64_t count, WindowSize window,
                            int64_t* failures);

// CPU seconds to decode the first `decoded` access units of every stream
// (each from its start, which is a key frame) and scale `shown` of their
// pictures, spread evenly, to window; *failures counts the access units
// that gave no picture and the pictures that could not be scaled. A stream
// shorter than `decoded` is decoded whole.
double H264AnchorCpuSeconds(const std::vector<std::vector<CodedFrame>>& streams, int64_t decoded, int64_t shown,
                            WindowSize window, int64_t* failures);

// Wall-clock seconds for every chain to be decoded, each on a thread of its
// own with its own decoder, all started together; each chain begins with a
// key frame. *failures counts the access units that gave no picture.
double ConcurrentChainsSeconds(const std::vector<std::vector<CodedFrame>>& chains, int64_t* failures);
