// What the player's decoding is held against: the reference decoders doing
// the decoding alone, timed by the CPU time of the calling thread.
// libjpeg-turbo for JPEG frames; libavcodec's H.264 decoder with one thread
// a stream, one decoder for each stream, for H.264.
// Each call stands alone; safe to call from any one thread.
#pragma once

#include <cstdint>
#include <vector>

using CodedFrame = std::vector<uint8_t>;

// CPU seconds to decode count JPEG frames (taken in turn from jpegs) of
// width x height to 32-bit pixels; *failures counts the frames that failed.
double JpegAnchorCpuSeconds(const std::vector<CodedFrame>& jpegs, int width, int height, int64_t count,
                            int64_t* failures);

// CPU seconds to decode the first count access units of every stream (each
// from its start, which is a key frame); *failures counts the access units
// that gave no picture. A stream shorter than count is decoded whole.
double H264AnchorCpuSeconds(const std::vector<std::vector<CodedFrame>>& streams, int64_t count, int64_t* failures);
