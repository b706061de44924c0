/*
 * Reads, decodes and encodes JPEG pictures in memory through a library whose four entry points are
 * looked up at run time. Each public call binds them afresh, checks its arguments, opens a block,
 * fills in its fields and lets the library work on it; the block closes itself on every return.
 * Decoding runs in two steps on the same block, parameters first and then the whole picture, since
 * the output fields are derived from what the first step found.
 */
#include "media/jpeg_routines.h"

#include <limits>

#include "quenlet/quenlet_api.h"
#include "services/service_libraries.h"

namespace brisca {
namespace {

using BlockFn = int32_t (*)(JPEG_CORE_PROPERTIES*);
using IoFn = int32_t (*)(JPEG_CORE_PROPERTIES*, int32_t);

struct Library {
  BlockFn init = Bound<BlockFn>(ServiceFunction::ijlInit);
  BlockFn free = Bound<BlockFn>(ServiceFunction::ijlFree);
  IoFn read = Bound<IoFn>(ServiceFunction::ijlRead);
  IoFn write = Bound<IoFn>(ServiceFunction::ijlWrite);
  bool ready() const { return init && free && read && write; }
};

// One block between ijlInit and ijlFree.
class Block {
 public:
  // The status must be looked at before the block is used; the destructor calls ijlFree even when
  // ijlInit failed.
  explicit Block(const Library& library) : library_(library) { status_ = library_.init(&block_); }
  ~Block() { library_.free(&block_); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  JPEG_CORE_PROPERTIES& operator*() { return block_; }
  int32_t status() const { return status_; }

 private:
  // Held by reference, so the Library has to be declared before its Block and outlive it.
  const Library& library_;
  JPEG_CORE_PROPERTIES block_{};
  int32_t status_ = 0;
};

// The library's length field has 32 bits, so a longer span would be cut; an empty one is refused
// too.
bool FitsLength(size_t size) { return size > 0 && size <= std::numeric_limits<uint32_t>::max(); }

int32_t ReadParams(const Library& library, JPEG_CORE_PROPERTIES& b, std::span<const uint8_t> data,
                   JpegHeader* header) {
  b.JPGFile = nullptr;
  b.JPGBytes = const_cast<uint8_t*>(data.data());  // the library only reads it
  b.JPGSizeBytes = static_cast<uint32_t>(data.size());
  const int32_t result = library.read(&b, QUENLET_READ_PARAMS);
  if (result < 0) return result;
  // Sides run from 1 to 32767, so the int32_t conversions below keep their values; header is left
  // unchanged on refusal.
  if (b.JPGWidth == 0 || b.JPGHeight == 0 || b.JPGWidth > 0x7FFF || b.JPGHeight > 0x7FFF) return QUENLET_DAMAGED;
  header->width = static_cast<int32_t>(b.JPGWidth);
  header->height = static_cast<int32_t>(b.JPGHeight);
  header->colour = b.JPGColor == QUENLET_COLOR_GREY ? 0 : 1;
  header->quality = static_cast<int32_t>(b.jquality);
  return 0;
}

}  // namespace

int32_t JpegReadHeader(std::span<const uint8_t> data, JpegHeader* header) {
  const Library library;
  if (!library.ready()) return kJpegNotBound;
  if (!FitsLength(data.size()) || header == nullptr) return QUENLET_BAD_ARGUMENT;
  Block block(library);
  if (block.status() < 0) return block.status();
  return ReadParams(library, *block, data, header);
}

int32_t JpegDecodeNative(std::span<const uint8_t> data, std::span<uint8_t> target, JpegHeader* header) {
  const Library library;
  if (!library.ready()) return kJpegNotBound;
  if (!FitsLength(data.size()) || header == nullptr) return QUENLET_BAD_ARGUMENT;
  Block block(library);
  if (block.status() < 0) return block.status();
  JPEG_CORE_PROPERTIES& b = *block;
  if (const int32_t result = ReadParams(library, b, data, header); result < 0) return result;
  // One byte per pixel for grey, two for colour: 640 x 480 in colour needs 614400.
  const uint64_t bytes = static_cast<uint64_t>(header->width) * header->height * (header->colour + 1);
  if (target.size() < bytes) return QUENLET_BAD_ARGUMENT;
  // Counts decodes begun, whether or not they succeed.
  JpegDecodeCounter().fetch_add(1, std::memory_order_relaxed);
  b.DIBWidth = b.JPGWidth;
  b.DIBHeight = b.JPGHeight;
  b.DIBPadBytes = 0;
  b.DIBBytes = target.data();
  b.DIBChannels = header->colour ? 2 : 1;
  b.DIBColor = b.JPGColor;
  // A 4:2:0 file is asked for as 4:2:2, which fits the two bytes per pixel reckoned above.
  b.DIBSubsampling = b.JPGSubsampling == QUENLET_SUBSAMPLING_420 ? QUENLET_SUBSAMPLING_422 : b.JPGSubsampling;
  return library.read(&b, QUENLET_READ_WHOLE);
}

// Returns the number of JPEG bytes written to out, or the error code.
int64_t JpegEncode(std::span<const uint8_t> picture, int32_t width, int32_t height, JpegInput input,
                   int32_t quality, std::span<uint8_t> out) {
  const Library library;
  if (!library.ready()) return kJpegNotBound;
  if (width <= 0 || height <= 0 || !FitsLength(out.size())) return QUENLET_BAD_ARGUMENT;
  const uint64_t bytes = static_cast<uint64_t>(width) * height * (input == JpegInput::Grey ? 1 : 2);
  if (picture.size() < bytes) return QUENLET_BAD_ARGUMENT;
  Block block(library);
  if (block.status() < 0) return block.status();
  JPEG_CORE_PROPERTIES& b = *block;
  b.DIBBytes = const_cast<uint8_t*>(picture.data());  // the library only reads it
  b.DIBWidth = b.JPGWidth = static_cast<uint32_t>(width);
  b.DIBHeight = b.JPGHeight = static_cast<uint32_t>(height);
  b.DIBPadBytes = 0;
  if (input == JpegInput::Grey) {
    b.DIBChannels = b.JPGChannels = 1;
    b.DIBColor = b.JPGColor = QUENLET_COLOR_GREY;
    b.DIBSubsampling = b.JPGSubsampling = QUENLET_SUBSAMPLING_NONE;
  } else {
    b.DIBChannels = b.JPGChannels = 3;
    b.DIBColor = b.JPGColor = QUENLET_COLOR_YCBCR;
    b.DIBSubsampling = b.JPGSubsampling = QUENLET_SUBSAMPLING_422;
  }
  b.JPGFile = nullptr;
  b.JPGBytes = out.data();
  // Goes in as the room in out and is read back after the write as the JPEG's length.
  b.JPGSizeBytes = static_cast<uint32_t>(out.size());
  // Clamped to 1..100: 0 becomes 1 and 150 becomes 100.
  b.jquality = static_cast<uint32_t>(quality < 1 ? 1 : quality > 100 ? 100 : quality);
  const int32_t result = library.write(&b, QUENLET_WRITE_WHOLE);
  if (result < 0) return result;
  return b.JPGSizeBytes;
}

}  // namespace brisca
