// Exact scalar reference of every row kernel, reading packed pixels at the
// byte positions of their order. Output pixels that would need source
// samples past the row end (widths that are not whole groups) reuse the last
// sample of the same kind inside the row, so no byte beyond the row is read.
#include "pixel_row_kernels.h"

namespace glimmet::kernels {
namespace {

constexpr uint8_t kGreyChroma = 0x80;

void PutPixel(uint8_t* target, uint32_t px, uint8_t chroma, uint8_t luma, PackedOrder order) {
  const bool uyvy = order == PackedOrder::Uyvy;
  target[2 * size_t{px}] = uyvy ? chroma : luma;
  target[2 * size_t{px} + 1] = uyvy ? luma : chroma;
}

// The chroma and luma bytes of pixel `px` in a packed row of byte order kSource.
template <PackedOrder kSource>
uint8_t Chroma(const uint8_t* packed, uint32_t px) {
  return packed[2 * size_t{px} + (kSource == PackedOrder::Yuy2 ? 1 : 0)];
}
template <PackedOrder kSource>
uint8_t Luma(const uint8_t* packed, uint32_t px) {
  return packed[2 * size_t{px} + (kSource == PackedOrder::Yuy2 ? 0 : 1)];
}

// Pixel index of the same chroma kind (U or V) as `px`, stepped back inside the row.
uint32_t SameKindInRow(uint32_t px, uint32_t widthPx) {
  while (px >= widthPx) px -= 2;
  return px;
}

uint8_t Half(int a, int b) { return static_cast<uint8_t>((a + b) >> 1); }

template <PackedOrder kSource>
void CopyPacked(const uint8_t* source, uint8_t* target, uint32_t widthPx, uint32_t firstOut, PackedOrder order) {
  for (uint32_t j = firstOut; j < widthPx; ++j) {
    PutPixel(target, j, Chroma<kSource>(source, j), Luma<kSource>(source, j), order);
  }
}

void GreyToPacked(const uint8_t* source, uint8_t* target, uint32_t widthPx, uint32_t firstOut, PackedOrder order) {
  for (uint32_t j = firstOut; j < widthPx; ++j) PutPixel(target, j, kGreyChroma, source[j], order);
}

void DecimateGrey(const uint8_t* source, uint8_t* target, uint32_t widthPx, uint32_t firstOut, PackedOrder order) {
  for (uint32_t j = firstOut; j < widthPx / 2; ++j) PutPixel(target, j, kGreyChroma, source[2 * size_t{j}], order);
}

// Output pair (2m, 2m+1) from source pixels 4m..4m+3: the U of pixels 4m and
// 4m+2, the V of 4m+1 and 4m+3, lumas two by two.
template <PackedOrder kSource>
void HalvePacked(const uint8_t* source, uint8_t* target, uint32_t widthPx, uint32_t firstOut, PackedOrder order) {
  constexpr auto chromaAt = Chroma<kSource>;
  constexpr auto lumaAt = Luma<kSource>;
  for (uint32_t j = firstOut; j < widthPx / 2; ++j) {
    const uint32_t base = 2 * j - (j & 1);
    const uint8_t chroma = Half(chromaAt(source, base), chromaAt(source, SameKindInRow(base + 2, widthPx)));
    const uint8_t luma = Half(lumaAt(source, 2 * j), lumaAt(source, 2 * j + 1));
    PutPixel(target, j, chroma, luma, order);
  }
}

// Output pair (2m, 2m+1) from source pixels 8m..8m+7, halving twice.
template <PackedOrder kSource>
void QuarterPacked(const uint8_t* source, uint8_t* target, uint32_t widthPx, uint32_t firstOut, PackedOrder order) {
  constexpr auto chromaAt = Chroma<kSource>;
  constexpr auto lumaAt = Luma<kSource>;
  for (uint32_t j = firstOut; j < widthPx / 4; ++j) {
    const uint32_t base = 4 * j - 3 * (j & 1);
    uint8_t c[4];
    for (uint32_t k = 0; k < 4; ++k) c[k] = chromaAt(source, SameKindInRow(base + 2 * k, widthPx));
    const uint8_t chroma = Half(Half(c[0], c[1]), Half(c[2], c[3]));
    const uint32_t y = 4 * j;
    const uint8_t luma =
        Half(Half(lumaAt(source, y), lumaAt(source, y + 1)), Half(lumaAt(source, y + 2), lumaAt(source, y + 3)));
    PutPixel(target, j, chroma, luma, order);
  }
}

void HalveGrey(const uint8_t* source, uint8_t* target, uint32_t widthPx, uint32_t firstOut, PackedOrder) {
  for (uint32_t j = firstOut; j < widthPx / 2; ++j) target[j] = Half(source[2 * size_t{j}], source[2 * size_t{j} + 1]);
}

void QuarterGrey(const uint8_t* source, uint8_t* target, uint32_t widthPx, uint32_t firstOut, PackedOrder) {
  for (uint32_t j = firstOut; j < widthPx / 4; ++j) {
    const uint8_t* p = source + 4 * size_t{j};
    target[j] = Half(Half(p[0], p[1]), Half(p[2], p[3]));
  }
}

template <PackedOrder kSource>
void MergePacked(const uint8_t* above, const uint8_t* middle, const uint8_t* below, uint8_t* targetAbove,
                 uint8_t* targetMiddle, uint32_t widthPx, uint32_t firstPx, PackedOrder order) {
  constexpr auto chromaAt = Chroma<kSource>;
  constexpr auto lumaAt = Luma<kSource>;
  for (uint32_t j = firstPx; j < widthPx; ++j) {
    PutPixel(targetAbove, j, chromaAt(above, j), lumaAt(above, j), order);
    const uint8_t ca = chromaAt(above, j), cm = chromaAt(middle, j), cb = chromaAt(below, j);
    const uint8_t ya = lumaAt(above, j), ym = lumaAt(middle, j), yb = lumaAt(below, j);
    if (FilterKeeps(ca, cm, cb) && FilterKeeps(ya, ym, yb)) {
      PutPixel(targetMiddle, j, cm, ym, order);
    } else {
      PutPixel(targetMiddle, j, RoundedMean(ca, cb), RoundedMean(ya, yb), order);
    }
  }
}

uint8_t FilteredSample(uint8_t a, uint8_t s, uint8_t b) { return FilterKeeps(a, s, b) ? s : RoundedMean(a, b); }

void MergeGrey(const uint8_t* above, const uint8_t* middle, const uint8_t* below, uint8_t* targetAbove,
               uint8_t* targetMiddle, uint32_t widthPx, uint32_t firstPx, PackedOrder) {
  for (uint32_t j = firstPx; j < widthPx; ++j) {
    targetAbove[j] = above[j];
    targetMiddle[j] = FilteredSample(above[j], middle[j], below[j]);
  }
}

void MergeGreyToPacked(const uint8_t* above, const uint8_t* middle, const uint8_t* below, uint8_t* targetAbove,
                       uint8_t* targetMiddle, uint32_t widthPx, uint32_t firstPx, PackedOrder order) {
  for (uint32_t j = firstPx; j < widthPx; ++j) {
    PutPixel(targetAbove, j, kGreyChroma, above[j], order);
    PutPixel(targetMiddle, j, kGreyChroma, FilteredSample(above[j], middle[j], below[j]), order);
  }
}

}  // namespace

RowKernel ScalarRowKernel(RowConverter converter, PackedOrder sourceOrder) {
  const bool yFirst = sourceOrder == PackedOrder::Yuy2;
  switch (converter) {
    case RowConverter::CopyPacked: return yFirst ? CopyPacked<PackedOrder::Yuy2> : CopyPacked<PackedOrder::Uyvy>;
    case RowConverter::GreyToPacked: return GreyToPacked;
    case RowConverter::DecimateGrey: return DecimateGrey;
    case RowConverter::HalvePacked: return yFirst ? HalvePacked<PackedOrder::Yuy2> : HalvePacked<PackedOrder::Uyvy>;
    case RowConverter::QuarterPacked:
      return yFirst ? QuarterPacked<PackedOrder::Yuy2> : QuarterPacked<PackedOrder::Uyvy>;
    case RowConverter::HalveGrey: return HalveGrey;
    case RowConverter::QuarterGrey: return QuarterGrey;
  }
  return CopyPacked<PackedOrder::Uyvy>;
}

MergeKernel ScalarMergeKernel(FieldMerge merge, PackedOrder sourceOrder) {
  switch (merge) {
    case FieldMerge::Packed:
      return sourceOrder == PackedOrder::Yuy2 ? MergePacked<PackedOrder::Yuy2> : MergePacked<PackedOrder::Uyvy>;
    case FieldMerge::Grey: return MergeGrey;
    case FieldMerge::GreyToPacked: return MergeGreyToPacked;
  }
  return MergePacked<PackedOrder::Uyvy>;
}

}  // namespace glimmet::kernels
