// Exported functions of libOndrel.so, the wavelet frame decoder. Clients load
// the library by file name and bind these by name; this header gives their
// types.
//
// qelWavToUYVY and qelWavToUYVYEx share the library's working storage and
// take a library-wide lock, so they may be called from several threads. The
// step exports work only on the records and planes the caller passes;
// DecodeStream reads its input without a length and is for trusted streams.
#pragma once

#include <cstdint>

// Results of the picture entries.
inline constexpr int32_t kOndrelOk = 0;
inline constexpr int32_t kOndrelBadArgument = -1;      // null pointer, output too small
inline constexpr int32_t kOndrelUnsupportedSize = -2;  // width or height the format cannot hold
inline constexpr int32_t kOndrelBadQuality = -3;       // quality index outside 0 to 14

inline constexpr uint32_t kOndrelLibraryVersion = 0x23042003;

extern "C" {

// Decodes one frame into width x height bytes (grey) or width x height x 2
// bytes of U, Y0, V, Y1 (colour 1). source is the payload at its byte 20 and
// sourceLength the bytes that follow it there; bits past the end read as 0.
// Returns kOndrelOk, or an error code with nothing written: the destination
// must hold destinationLength >= the picture's size. Colour 1 needs an even
// width; any colour other than 0 and 1 decodes grey and skips the chroma.
using QelWavToUYVYExFn = int32_t (*)(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                                      uint32_t destinationLength, int32_t colour, int32_t width,
                                      int32_t height, int32_t quality);

// The entry without lengths: reads at most what a frame of this size can
// hold. Same results as qelWavToUYVYEx.
using QelWavToUYVYFn = int32_t (*)(const uint8_t* source, uint8_t* destination, int32_t colour,
                                    int32_t width, int32_t height, int32_t quality);

// Reads the bit stream of a whole frame into block records (one record of
// 1344 values per 32 x 32 block, raster order). Chroma is read when
// parseChroma is non-zero and stored when storeChroma is 1. Returns 0, or
// kOndrelBadArgument for null records or padded sizes that are not whole
// blocks within the storage limit.
using DecodeStreamFn = int32_t (*)(const uint8_t* stream, int16_t* y, int16_t* u, int16_t* v,
                                   int32_t parseChroma, int32_t storeChroma, int32_t paddedWidth,
                                   int32_t paddedHeight);
// Inverse transform steps; colour 1 processes U and V too. Return 0, or
// kOndrelBadArgument like DecodeStream.
using WaveletStageFn = int32_t (*)(int16_t* y, int16_t* u, int16_t* v, int32_t colour,
                                   int32_t paddedWidth, int32_t paddedHeight);
using WaveletShiftStageFn = int32_t (*)(int16_t* y, int16_t* u, int16_t* v, int32_t colour,
                                        int32_t paddedWidth, int32_t paddedHeight, int32_t shift);
// Last steps into planes of paddedWidth (Y) or paddedWidth / 2 (U, V) bytes a row.
using WaveletStageYbyteFn = int32_t (*)(const int16_t* y, uint8_t* yPlane, int32_t paddedWidth,
                                        int32_t paddedHeight, int32_t shift);
using WaveletStageCbyteFn = int32_t (*)(const int16_t* u, const int16_t* v, uint8_t* uPlane,
                                        uint8_t* vPlane, int32_t paddedWidth, int32_t paddedHeight,
                                        int32_t shift);
// Preview of (paddedWidth >> level) x (paddedHeight >> level) bytes from the
// approximation left by stage 1 (level 1), 2 or 3. Returns 3 with nothing
// written for another level.
using GetIconFn = int32_t (*)(const int16_t* y, uint8_t* destination, int32_t paddedWidth,
                              int32_t paddedHeight, int32_t level);
using GetLibraryVersionFn = uint32_t (*)();

int32_t qelWavToUYVYEx(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                       uint32_t destinationLength, int32_t colour, int32_t width, int32_t height,
                       int32_t quality);
int32_t qelWavToUYVY(const uint8_t* source, uint8_t* destination, int32_t colour, int32_t width,
                     int32_t height, int32_t quality);
int32_t DecodeStream(const uint8_t* stream, int16_t* y, int16_t* u, int16_t* v, int32_t parseChroma,
                     int32_t storeChroma, int32_t paddedWidth, int32_t paddedHeight);
int32_t iWaveletStage4(int16_t* y, int16_t* u, int16_t* v, int32_t colour, int32_t paddedWidth,
                       int32_t paddedHeight);
int32_t iWaveletStage3(int16_t* y, int16_t* u, int16_t* v, int32_t colour, int32_t paddedWidth,
                       int32_t paddedHeight);
int32_t iWaveletStage2(int16_t* y, int16_t* u, int16_t* v, int32_t colour, int32_t paddedWidth,
                       int32_t paddedHeight, int32_t shift);
int32_t iWaveletStage1(int16_t* y, int16_t* u, int16_t* v, int32_t colour, int32_t paddedWidth,
                       int32_t paddedHeight, int32_t shift);
int32_t iWaveletStageYbyte(const int16_t* y, uint8_t* yPlane, int32_t paddedWidth, int32_t paddedHeight,
                           int32_t shift);
int32_t iWaveletStageCbyte(const int16_t* u, const int16_t* v, uint8_t* uPlane, uint8_t* vPlane,
                           int32_t paddedWidth, int32_t paddedHeight, int32_t shift);
int32_t GetIcon(const int16_t* y, uint8_t* destination, int32_t paddedWidth, int32_t paddedHeight,
                int32_t level);
uint32_t GetLibraryVersion();
}
