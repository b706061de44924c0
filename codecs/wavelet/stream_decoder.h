// Reads the coefficient syntax of a whole frame into block records.
// Works only on the caller's records; thread-safe for distinct records.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ondrel {

class BitReader;

struct FrameGeometry {
  int32_t paddedWidth;
  int32_t paddedHeight;
  int blocks() const { return (paddedWidth / 32) * (paddedHeight / 32); }
};

// True for padded sizes of whole blocks that fit the working storage.
bool IsValidGeometry(int32_t paddedWidth, int32_t paddedHeight);

// Bytes that the syntax of such a frame can take at most, plus the reader's
// look-ahead.
size_t MaxStreamBytes(const FrameGeometry& geometry, bool chroma);

// u and v may be null when storeChroma is not 1: the chroma is then read and
// dropped (when parseChroma is non-zero).
void DecodeFrameStream(BitReader& reader, const FrameGeometry& geometry, int16_t* y, int16_t* u, int16_t* v,
                       bool parseChroma, bool storeChroma);

}  // namespace ondrel
