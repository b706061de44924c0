// Quenlet, the JPEG library the playback library loads by file name
// ("Quenlet.DLL", libQuenlet.so here): JPEG read and write through one
// caller-owned property block, plus a picture scaler and a packed-YCbCr to
// BGR converter.
//
// Thread-safety: the library keeps no state between calls, so any number of
// threads may call it at once, each with its own block and buffers. One block
// must not be used by two threads at the same time.
//
// Picture layouts, rows top row first and without gaps between rows unless
// DIBPadBytes says otherwise:
// - grey: 1 byte a pixel;
// - packed YCbCr 4:2:2: 2 bytes a pixel, Y0 Cb Y1 Cr for each pixel pair; a
//   row of odd width ends with the last pixel's Y and Cb;
// - 24-bit: B, G, R (or R, G, B) for each pixel.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Colours of DIBColor and JPGColor.
enum {
  QUENLET_COLOR_RGB = 1,
  QUENLET_COLOR_BGR = 2,
  QUENLET_COLOR_YCBCR = 3,
  QUENLET_COLOR_GREY = 4,
  // A JPEG of another colour space (CMYK and the like); it cannot be read.
  QUENLET_COLOR_OTHER = 255
};

// Subsamplings of DIBSubsampling and JPGSubsampling.
enum {
  QUENLET_SUBSAMPLING_NONE = 0,  // 4:4:4, and every grey picture
  QUENLET_SUBSAMPLING_420 = 1,   // chroma halved in both directions
  QUENLET_SUBSAMPLING_422 = 2,   // chroma halved across
  QUENLET_SUBSAMPLING_OTHER = 3  // any other sampling of a readable JPEG
};

// The io types of ijlRead and ijlWrite. JPEG data always lives in memory.
enum {
  QUENLET_READ_PARAMS = 1,  // header only: fills the JPG fields and jquality
  QUENLET_READ_WHOLE = 3,   // header and the whole picture into DIBBytes
  QUENLET_WRITE_WHOLE = 9   // the picture in DIBBytes into JPGBytes
};

// Results. 0 and above is success; QUENLET_CORRUPT_DATA leaves a whole
// picture behind and callers count it as success.
enum {
  QUENLET_OK = 0,
  QUENLET_BAD_ARGUMENT = -1,     // null pointer, zero or inconsistent size, value out of range
  QUENLET_UNSUPPORTED = -2,      // io type, file names, resize mode
  QUENLET_BAD_LAYOUT = -3,       // DIB channels/colour/subsampling that cannot be produced or read
  QUENLET_SIZE_MISMATCH = -4,    // DIB width or height differ from the JPEG's
  QUENLET_CORRUPT_DATA = -5,     // picture filled, but the data had errors (missing or damaged parts)
  QUENLET_NO_MEMORY = -6,        // the picture needs more working memory than the library allows
  QUENLET_DAMAGED = -7,          // starts like JPEG but cannot be decoded
  QUENLET_NOT_JPEG = -8,         // the data does not start with a JPEG start-of-image marker
  QUENLET_OUTPUT_TOO_SMALL = -9  // the written JPEG does not fit into JPGSizeBytes
};

// Scaler modes of ijlResize.
enum {
  QUENLET_RESIZE_BILINEAR = 2,  // display and AVI export
  QUENLET_RESIZE_BICUBIC = 4    // still images
};

// The property block. The caller zeroes it, calls ijlInit, sets the fields
// that its call needs, and calls ijlFree when done (also after a failure).
typedef struct JPEG_CORE_PROPERTIES {
  // The picture side.
  uint8_t* DIBBytes;
  uint32_t DIBWidth;
  uint32_t DIBHeight;
  uint32_t DIBPadBytes;  // bytes after each row; the library never writes them
  uint32_t DIBChannels;  // 1 grey, 2 packed 4:2:2, 3 24-bit (or packed 4:2:2 with DIBSubsampling 4:2:2 on write)
  int32_t DIBColor;
  int32_t DIBSubsampling;
  // The JPEG side.
  const char* JPGFile;  // must be null: files are not supported
  uint8_t* JPGBytes;
  uint32_t JPGSizeBytes;  // read: data length; write: buffer size in, bytes written out
  uint32_t JPGWidth;
  uint32_t JPGHeight;
  uint32_t JPGChannels;
  int32_t JPGColor;
  int32_t JPGSubsampling;
  // Read: quality 1..100 estimated from the luminance quantisation table.
  // Write: quality 1..100.
  uint32_t jquality;
} JPEG_CORE_PROPERTIES;

// Puts the defaults into every field: no buffers, 24-bit BGR picture, YCbCr
// 4:2:0 JPEG at quality 75. Answers QUENLET_OK, or QUENLET_BAD_ARGUMENT for null.
int32_t ijlInit(JPEG_CORE_PROPERTIES* block);

// Releases what a block holds (nothing today). Answers QUENLET_OK, or
// QUENLET_BAD_ARGUMENT for null.
int32_t ijlFree(JPEG_CORE_PROPERTIES* block);

// QUENLET_READ_PARAMS: JPGBytes/JPGSizeBytes in; JPGWidth, JPGHeight,
// JPGChannels, JPGColor, JPGSubsampling and jquality out.
// QUENLET_READ_WHOLE: the same, and the picture into DIBBytes, which must hold
// DIBHeight x (DIBWidth x DIBChannels + DIBPadBytes) bytes. DIBWidth and
// DIBHeight must be the JPEG's. Layouts: DIBChannels 1 with DIBColor grey;
// 2 with DIBColor YCbCr (packed 4:2:2 whatever the JPEG's sampling; any
// DIBSubsampling); 3 with DIBColor BGR or RGB. Nothing is written past the
// last pixel of the last row.
// Answers QUENLET_OK, QUENLET_CORRUPT_DATA for a filled picture from
// damaged data, or another negative result.
int32_t ijlRead(JPEG_CORE_PROPERTIES* block, int32_t ioType);

// QUENLET_WRITE_WHOLE: encodes DIBBytes (DIBWidth x DIBHeight, equal to
// JPGWidth x JPGHeight) into JPGBytes, at most JPGSizeBytes bytes, and sets
// JPGSizeBytes to the bytes written. Input layouts: DIBChannels 1 with
// DIBColor grey; 3 with DIBColor YCbCr and DIBSubsampling 4:2:2 (packed
// 4:2:2, 2 bytes a pixel); 3 with DIBColor BGR or RGB and DIBSubsampling none.
// Output: JPGChannels 1 with JPGColor grey, or 3 with JPGColor YCbCr and
// JPGSubsampling none, 4:2:0 or 4:2:2. Answers QUENLET_OK, or a negative
// result (QUENLET_OUTPUT_TOO_SMALL when the JPEG does not fit; JPGSizeBytes
// is then unchanged).
int32_t ijlWrite(JPEG_CORE_PROPERTIES* block, int32_t ioType);

// Scales a grey (colour 0) or packed 4:2:2 (colour 1) picture of
// srcWidth x srcHeight, srcStride bytes a row, to dstWidth x dstHeight packed
// without gaps into dst, which holds dstSize bytes. Mode 2 is bilinear, 4
// bicubic; both average over the source when shrinking. Answers QUENLET_OK
// when dst is filled, else a negative result and dst untouched.
int32_t ijlResize(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t colour, int32_t srcStride,
                  uint8_t* dst, int32_t dstWidth, int32_t dstHeight, int32_t dstSize, int32_t mode);

// Converts a packed 4:2:2 picture (srcStride bytes a row) to B, G, R rows of
// dstStride bytes in dst, which holds dstSize bytes, with the full-range
// conversion of JPEG pictures. Answers QUENLET_OK, or a negative result and
// dst untouched.
int32_t ijlConvertYUV2RGB(const uint8_t* src, int32_t width, int32_t height, int32_t srcStride, uint8_t* dst,
                          int32_t dstStride, int32_t dstSize);

#ifdef __cplusplus
}
#endif
