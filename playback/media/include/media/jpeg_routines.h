// JPEG reading and writing through the JPEG library's bound functions: the
// header of a frame, the whole picture in its native layout (grey 1 byte a
// pixel, colour Y0 Cb Y1 Cr from byte 0), and the encoding of stills.
// Thread-safety: safe from any thread; each call uses its own block.
#pragma once

#include <cstdint>
#include <span>

namespace brisca {

struct JpegHeader {
  int32_t width = 0;
  int32_t height = 0;
  int32_t colour = 0;  // 1 colour, 0 grey
  int32_t quality = 0;
};

// Result when the library (or a function of it) is not loaded.
constexpr int32_t kJpegNotBound = -1;

// 0 and the header, or the library's negative result.
int32_t JpegReadHeader(std::span<const uint8_t> data, JpegHeader* header);
// Decodes the whole picture into target, which must hold width x height x
// (colour + 1) bytes. Counts one whole-picture decode. The library's
// result: 0 or more, or -5 (damaged data, picture filled) is success.
int32_t JpegDecodeNative(std::span<const uint8_t> data, std::span<uint8_t> target, JpegHeader* header);

enum class JpegInput {
  Grey,     // 1 byte a pixel, encoded as a grey JPEG
  Ycbcr422  // 2 bytes a pixel, Y0 Cb Y1 Cr
};
// Encodes a width x height picture at quality (1..100) into out; the bytes
// written, or a negative result (kJpegNotBound without the library).
int64_t JpegEncode(std::span<const uint8_t> picture, int32_t width, int32_t height, JpegInput input,
                   int32_t quality, std::span<uint8_t> out);

}  // namespace brisca
