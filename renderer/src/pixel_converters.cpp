// Plane-level drivers of the row kernels: bounds first, then row by row.
#include "pixel_converters.h"

#include <algorithm>

#include "pixel_row_kernels.h"

namespace glimmet {
namespace {

bool IsPackedOutput(RowConverter converter) {
  return converter != RowConverter::HalveGrey && converter != RowConverter::QuarterGrey;
}

// Rounds down, so a row of 7 pixels halves to 3 and a row of 3 quarters to 0. A value outside the
// enum also gives 0, which makes ConvertRows write nothing.
uint32_t OutputWidth(RowConverter converter, uint32_t widthPx) {
  switch (converter) {
    case RowConverter::CopyPacked:
    case RowConverter::GreyToPacked: return widthPx;
    case RowConverter::DecimateGrey:
    case RowConverter::HalvePacked:
    case RowConverter::HalveGrey: return widthPx / 2;
    case RowConverter::QuarterPacked:
    case RowConverter::QuarterGrey: return widthPx / 4;
  }
  return 0;
}

// Engine::Simd is a preference: a null answer from the vector side falls through to the scalar
// kernel, so the caller gets a usable kernel either way.
kernels::RowKernel PickRowKernel(RowConverter converter, PackedOrder sourceOrder, Engine engine) {
  if (engine == Engine::Simd) {
    if (const auto simd = kernels::SimdRowKernel(converter, sourceOrder)) return simd;
  }
  return kernels::ScalarRowKernel(converter, sourceOrder);
}

kernels::MergeKernel PickMergeKernel(FieldMerge merge, PackedOrder sourceOrder, Engine engine) {
  if (engine == Engine::Simd) {
    if (const auto simd = kernels::SimdMergeKernel(merge, sourceOrder)) return simd;
  }
  return kernels::ScalarMergeKernel(merge, sourceOrder);
}

// Input and output sizes differ only for GreyToPacked: 720 pixels take 720 bytes in a field row
// and 1440 in a frame row.
size_t FieldRowBytes(FieldMerge merge, uint32_t widthPx) {
  return merge == FieldMerge::Packed ? 2 * size_t{widthPx} : size_t{widthPx};
}
size_t FrameRowBytes(FieldMerge merge, uint32_t widthPx) {
  return merge == FieldMerge::Grey ? size_t{widthPx} : 2 * size_t{widthPx};
}

// The frame seen as two interleaved blocks: the even rows and the odd rows.
TargetRows EvenRows(TargetRows frame) { return {frame.bytes, frame.pitch * 2}; }
TargetRows OddRows(TargetRows frame) {
  // A subspan starting past the end is undefined, so a frame shorter than one pitch yields an
  // empty block instead.
  if (frame.bytes.size() < frame.pitch) return {{}, frame.pitch * 2};
  return {frame.bytes.subspan(frame.pitch), frame.pitch * 2};
}

// The row count is doubled in 64 bits so that it cannot wrap. The pitch test matters because the
// frame is written as two interleaved blocks: with a pitch below the row size, an even row would
// run into the odd row after it.
bool MergeGeometryFits(FieldMerge merge, const SourceRows& field1, const SourceRows& field2, const TargetRows& frame,
                       uint32_t widthPx, uint32_t fieldRows) {
  const size_t in = FieldRowBytes(merge, widthPx);
  const size_t out = FrameRowBytes(merge, widthPx);
  return RowsFit(field1, in, fieldRows) && RowsFit(field2, in, fieldRows) &&
         RowsFit(frame, out, 2 * uint64_t{fieldRows}) && frame.pitch >= out;
}

}  // namespace

size_t SourceRowBytes(RowConverter converter, uint32_t widthPx) {
  const bool greyInput = converter == RowConverter::GreyToPacked || converter == RowConverter::DecimateGrey ||
                         converter == RowConverter::HalveGrey || converter == RowConverter::QuarterGrey;
  return greyInput ? size_t{widthPx} : 2 * size_t{widthPx};
}

size_t TargetRowBytes(RowConverter converter, uint32_t widthPx) {
  const size_t pixels = OutputWidth(converter, widthPx);
  return IsPackedOutput(converter) ? 2 * pixels : pixels;
}

bool ConvertRows(RowConverter converter, SourceRows source, PackedOrder sourceOrder, TargetRows target,
                 uint32_t widthPx, uint32_t rows, PackedOrder order, Engine engine) {
  const size_t in = SourceRowBytes(converter, widthPx);
  const size_t out = TargetRowBytes(converter, widthPx);
  if (!RowsFit(source, in, rows) || !RowsFit(target, out, rows)) return false;
  // The output width can round to 0, as when a single pixel is halved. That counts as success with
  // nothing written.
  if (out == 0) return true;
  const auto kernel = PickRowKernel(converter, sourceOrder, engine);
  for (uint32_t r = 0; r < rows; ++r) {
    // The kernel takes the source width and derives its own output width. Target bytes between the
    // end of a row and the next pitch are left as they were.
    kernel(source.bytes.data() + r * source.pitch, target.bytes.data() + r * target.pitch, widthPx, 0, order);
  }
  return true;
}

// Filters pair by pair, using field 1's rows i and i + 1 as the neighbours of field 2's row i.
// With 240 rows per field, the loop writes frame rows 0 to 477 and MergeFieldsPlain finishes 478
// and 479. A single-row field skips the loop entirely.
bool MergeFieldsFiltered(FieldMerge merge, SourceRows field1, SourceRows field2, PackedOrder fieldOrder,
                         TargetRows frame, uint32_t widthPx, uint32_t fieldRows, PackedOrder order, Engine engine) {
  if (!MergeGeometryFits(merge, field1, field2, frame, widthPx, fieldRows)) return false;
  if (fieldRows == 0 || widthPx == 0) return true;
  const auto kernel = PickMergeKernel(merge, fieldOrder, engine);
  const uint8_t* f1 = field1.bytes.data();
  const uint8_t* f2 = field2.bytes.data();
  uint8_t* out = frame.bytes.data();
  for (uint32_t i = 0; i + 1 < fieldRows; ++i) {
    kernel(f1 + i * field1.pitch, f2 + i * field2.pitch, f1 + (i + 1) * field1.pitch, out + 2 * size_t{i} * frame.pitch,
           out + (2 * size_t{i} + 1) * frame.pitch, widthPx, 0, order);
  }
  // The last pair has no field-1 row below it: both rows go through unfiltered.
  const uint32_t last = fieldRows - 1;
  // The one-row views take the row size as their pitch, and each source view is cut to exactly one
  // row, so no padding is needed after the last field row.
  const size_t in = FieldRowBytes(merge, widthPx);
  const SourceRows lastOfField1{field1.bytes.subspan(last * field1.pitch, in), in};
  const SourceRows lastOfField2{field2.bytes.subspan(last * field2.pitch, in), in};
  const TargetRows lastPair{frame.bytes.subspan(2 * size_t{last} * frame.pitch), frame.pitch};
  return MergeFieldsPlain(merge, lastOfField1, lastOfField2, fieldOrder, lastPair, widthPx, 1, order, engine);
}

bool MergeFieldsPlain(FieldMerge merge, SourceRows field1, SourceRows field2, PackedOrder fieldOrder,
                      TargetRows frame, uint32_t widthPx, uint32_t fieldRows, PackedOrder order, Engine engine) {
  if (!MergeGeometryFits(merge, field1, field2, frame, widthPx, fieldRows)) return false;
  if (fieldRows == 0 || widthPx == 0) return true;
  // Grey to grey is copied here because no RowConverter passes grey rows through unchanged.
  if (merge == FieldMerge::Grey) {
    const size_t rowBytes = widthPx;
    for (uint32_t i = 0; i < fieldRows; ++i) {
      const auto even = frame.bytes.subspan(2 * size_t{i} * frame.pitch, rowBytes);
      const auto odd = frame.bytes.subspan((2 * size_t{i} + 1) * frame.pitch, rowBytes);
      std::copy_n(field1.bytes.subspan(i * field1.pitch, rowBytes).begin(), rowBytes, even.begin());
      std::copy_n(field2.bytes.subspan(i * field2.pitch, rowBytes).begin(), rowBytes, odd.begin());
    }
    return true;
  }
  const RowConverter converter = merge == FieldMerge::Packed ? RowConverter::CopyPacked : RowConverter::GreyToPacked;
  // Each field becomes one ordinary conversion into every second frame row. The doubled pitch
  // keeps the two passes from touching each other's rows.
  return ConvertRows(converter, field1, fieldOrder, EvenRows(frame), widthPx, fieldRows, order, engine) &&
         ConvertRows(converter, field2, fieldOrder, OddRows(frame), widthPx, fieldRows, order, engine);
}

}  // namespace glimmet
