// Converter exports of libGlimmet.so: two fields merged into a frame (packed
// in either byte order), and packed or grey pictures scaled down by 2 or 4,
// into the caller's memory. They take no lock.
#include <span>

#include "glimmet/glimmet_api.h"
#include "guarded_export.h"
#include "pixel_converters.h"
#include "platform/directdraw.h"
#include "platform/export.h"

namespace dd = platform::dd;
using glimmet::Guarded;

namespace {

using glimmet::Engine;
using glimmet::PackedOrder;

// The caller's buffer of `rows` rows of `rowBytes`, read one every `pitch` bytes.
// A size past the address space gives an empty block, which no converter accepts.
template <typename Byte>
glimmet::Rows<Byte> Block(Byte* data, uint64_t rowBytes, uint64_t pitch, uint64_t rows) {
  uint64_t size = 0;
  if (rows != 0 && (__builtin_mul_overflow(rows - 1, pitch, &size) || __builtin_add_overflow(size, rowBytes, &size) ||
                    size > (uint64_t{1} << 47))) {
    return {{}, pitch};
  }
  return {std::span<Byte>(data, size), pitch};
}

int32_t Stretch(bool packed, uint32_t sourceWidth, uint32_t sourceHeight, const uint8_t* source,
                uint32_t destinationWidth, uint32_t destinationHeight, uint8_t* destination) {
  if (source == nullptr || destination == nullptr) return dd::E_INVALIDARG;
  if (sourceWidth == 0 || sourceHeight == 0 || destinationWidth == 0 || destinationHeight == 0) {
    return dd::E_INVALIDARG;
  }
  if (sourceHeight % destinationHeight != 0) return dd::E_INVALIDARG;
  glimmet::RowConverter converter;
  if (destinationWidth == sourceWidth / 2) {
    converter = packed ? glimmet::RowConverter::HalvePacked : glimmet::RowConverter::HalveGrey;
  } else if (destinationWidth == sourceWidth / 4) {
    converter = packed ? glimmet::RowConverter::QuarterPacked : glimmet::RowConverter::QuarterGrey;
  } else {
    return dd::E_INVALIDARG;
  }
  // Vertical reduction drops rows: every k-th source row.
  const uint64_t step = sourceHeight / destinationHeight;
  const uint64_t inRow = glimmet::SourceRowBytes(converter, sourceWidth);
  const uint64_t outRow = glimmet::TargetRowBytes(converter, sourceWidth);
  const auto in = Block(source, inRow, inRow * step, destinationHeight);
  const auto out = Block(destination, outRow, outRow, destinationHeight);
  const bool done = glimmet::ConvertRows(converter, in, PackedOrder::Uyvy, out, sourceWidth, destinationHeight,
                                         PackedOrder::Uyvy, Engine::Simd);
  return done ? dd::DD_OK : dd::E_INVALIDARG;
}

}  // namespace

KORVANE_EXPORT int32_t DDCreateFrameYUV(uint32_t flags, uint32_t width, uint32_t fieldHeight, const uint8_t* field1,
                                        const uint8_t* field2, uint8_t* destination) {
  if (width == 0 || fieldHeight == 0 || field1 == nullptr || field2 == nullptr || destination == nullptr) {
    return dd::E_INVALIDARG;
  }
  return Guarded(dd::E_FAIL, [&] {
    const bool packed = (flags & kGlimmetPacked) != 0;
    const uint64_t rowBytes = uint64_t{width} * (packed ? 2 : 1);
    const auto one = Block(field1, rowBytes, rowBytes, fieldHeight);
    const auto two = Block(field2, rowBytes, rowBytes, fieldHeight);
    const auto frame = Block(destination, rowBytes, rowBytes, 2 * uint64_t{fieldHeight});
    const auto merge = packed ? glimmet::FieldMerge::Packed : glimmet::FieldMerge::Grey;
    const bool filtered = (flags & kGlimmetDeinterlace) != 0 && DDIsExtMMX() == dd::DD_OK;
    // The frame keeps the fields' byte order.
    const PackedOrder order = (flags & kGlimmetLumaFirst) != 0 ? PackedOrder::Yuy2 : PackedOrder::Uyvy;
    const bool done =
        filtered ? glimmet::MergeFieldsFiltered(merge, one, two, order, frame, width, fieldHeight, order, Engine::Simd)
                 : glimmet::MergeFieldsPlain(merge, one, two, order, frame, width, fieldHeight, order, Engine::Simd);
    return done ? dd::DD_OK : dd::E_INVALIDARG;
  });
}

KORVANE_EXPORT int32_t DDStretchYUV(uint32_t sourceWidth, uint32_t sourceHeight, const uint8_t* source,
                                    uint32_t destinationWidth, uint32_t destinationHeight, uint8_t* destination) {
  return Guarded(dd::E_FAIL, [&] {
    return Stretch(true, sourceWidth, sourceHeight, source, destinationWidth, destinationHeight, destination);
  });
}

KORVANE_EXPORT int32_t DDStretchY(uint32_t sourceWidth, uint32_t sourceHeight, const uint8_t* source,
                                  uint32_t destinationWidth, uint32_t destinationHeight, uint8_t* destination) {
  return Guarded(dd::E_FAIL, [&] {
    return Stretch(false, sourceWidth, sourceHeight, source, destinationWidth, destinationHeight, destination);
  });
}
