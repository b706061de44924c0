// SSE2 bodies of the row kernels: 16 bytes per register, unaligned loads,
// and the scalar reference for whatever is left after the last whole step.
// The merges write with non-temporal stores where the row allows it, so that
// a frame on its way to the display does not pass through the cache.
#include "pixel_row_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace glimmet::kernels {

#if defined(__SSE2__)
namespace {

// Rows start wherever the caller's plane and the rectangle put them, so loads may not assume
// 16-byte alignment.
__m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

bool Aligned16(const uint8_t* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }
// `streaming` may be true only for a 16-byte aligned address, since _mm_stream_si128 faults on
// others.
void StoreMaybeStreaming(uint8_t* p, __m128i v, bool streaming) {
  if (streaming) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
  } else {
    Store(p, v);
  }
}

// Swaps the two bytes of each 16-bit pixel: 0x1080 becomes 0x8010. The same swap serves both
// directions between the orders.
__m128i SwapBytesInWords(__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)); }
// Packed pixels in byte order `from`, written in `to`: YUY2 words are UYVY words byte-swapped.
__m128i Reorder(__m128i pixels, PackedOrder from, PackedOrder to) {
  return from == to ? pixels : SwapBytesInWords(pixels);
}
// Converters build UYVY words (chroma low, luma high).
__m128i InOrder(__m128i uyvy, PackedOrder order) { return Reorder(uyvy, PackedOrder::Uyvy, order); }

__m128i LowBytes() { return _mm_set1_epi16(0x00FF); }

// 8 packed pixels of byte order kSource -> 4 UYVY pixels in the low 64 bits.
template <PackedOrder kSource>
__m128i HalvePackedLow(__m128i source) {
  const __m128i lowBytes = _mm_and_si128(source, LowBytes());
  const __m128i highBytes = _mm_srli_epi16(source, 8);
  const __m128i chroma = kSource == PackedOrder::Yuy2 ? highBytes : lowBytes;
  const __m128i luma = kSource == PackedOrder::Yuy2 ? lowBytes : highBytes;
  // Multiplying by 1 and adding neighbours gives 32-bit sums of two lumas. The shift truncates as
  // the scalar Half does: 16 and 19 give 17.
  const __m128i lumaSums = _mm_srli_epi32(_mm_madd_epi16(luma, _mm_set1_epi16(1)), 1);
  // Chroma alternates U, V, U, V by word, so the same kind lies two words on. Shifting each 64-bit
  // half by 32 puts pixel 2 over pixel 0 and pixel 3 over pixel 1. Only the lower two words of
  // each half then hold wanted averages.
  const __m128i chromaSums = _mm_srli_epi16(_mm_add_epi16(chroma, _mm_srli_epi64(chroma, 32)), 1);
  // Gathers the wanted pair from each 64-bit half, dwords 0 and 2, into the low 64 bits.
  const __m128i chromaWords = _mm_shuffle_epi32(chromaSums, _MM_SHUFFLE(2, 0, 2, 0));
  // The averages are at most 255, so the signed pack never saturates. The upper half is a
  // duplicate that HalvePacked2 drops.
  const __m128i lumaWords = _mm_packs_epi32(lumaSums, lumaSums);
  return _mm_or_si128(chromaWords, _mm_slli_epi16(lumaWords, 8));
}

// 16 packed pixels of byte order kSource (a then b) -> 8, UYVY.
template <PackedOrder kSource>
__m128i HalvePacked2(__m128i a, __m128i b) {
  return _mm_unpacklo_epi64(HalvePackedLow<kSource>(a), HalvePackedLow<kSource>(b));
}

// 32 grey pixels (a then b) -> 16.
__m128i HalveGrey2(__m128i a, __m128i b) {
  // Averages the two bytes of each word in 16 bits, where the sum of up to 510 fits. The results
  // are at most 255, so the unsigned pack below narrows them without loss, with a's pixels first.
  const auto halve = [](__m128i v) {
    const __m128i even = _mm_and_si128(v, LowBytes());
    const __m128i odd = _mm_srli_epi16(v, 8);
    return _mm_srli_epi16(_mm_add_epi16(even, odd), 1);
  };
  return _mm_packus_epi16(halve(a), halve(b));
}

// Like the other vector bodies here, it ignores the first-pixel argument and starts at 0, then
// hands the scalar kernel the pixel it stopped at. For 20 pixels, two steps cover 0 to 15 and the
// scalar kernel writes 16 to 19; for 16 it has nothing to do.
template <PackedOrder kSource>
void CopyPacked(const uint8_t* source, uint8_t* target, uint32_t widthPx, uint32_t, PackedOrder order) {
  uint32_t j = 0;
  for (; j + 8 <= widthPx; j += 8) {
    Store(target + 2 * size_t{j}, Reorder(Load(source + 2 * size_t{j}), kSource, order));
  }
  ScalarRowKernel(RowConverter::CopyPacked, kSource)(source, target, widthPx, j, order);
}

__m128i GreyChromaWords() { return _mm_set1_epi8(static_cast<char>(0x80)); }

void GreyToPacked(const uint8_t* source, uint8_t* target, uint32_t widthPx, uint32_t, PackedOrder order) {
  uint32_t j = 0;
  const __m128i chroma = GreyChromaWords();
  for (; j + 16 <= widthPx; j += 16) {
    const __m128i grey = Load(source + j);
    uint8_t* out = target + 2 * size_t{j};
    // Interleaving puts chroma in the low byte and grey in the high byte, which is a UYVY word.
    // The low 8 pixels go first and the high 8 follow 16 bytes later.
    Store(out, InOrder(_mm_unpacklo_epi8(chroma, grey), order));
    Store(out + 16, InOrder(_mm_unpackhi_epi8(chroma, grey), order));
  }
  ScalarRowKernel(RowConverter::GreyToPacked, PackedOrder::Uyvy)(source, target, widthPx, j, order);
}

void DecimateGrey(const uint8_t* source, uint8_t* target, uint32_t widthPx, uint32_t, PackedOrder order) {
  const uint32_t outWidth = widthPx / 2;
  const __m128i chroma = _mm_set1_epi16(0x0080);
  uint32_t j = 0;
  for (; j + 8 <= outWidth; j += 8) {
    // Shifting left by 8 pushes out the odd source pixel and moves the even one into the luma
    // byte; the OR fills the chroma byte just freed. The loop bound keeps the 16-byte load inside
    // the row, as 8 output pixels use 16 source pixels.
    const __m128i uyvy = _mm_or_si128(_mm_slli_epi16(Load(source + 2 * size_t{j}), 8), chroma);
    Store(target + 2 * size_t{j}, InOrder(uyvy, order));
  }
  ScalarRowKernel(RowConverter::DecimateGrey, PackedOrder::Uyvy)(source, target, widthPx, j, order);
}

template <PackedOrder kSource>
void HalvePacked(const uint8_t* source, uint8_t* target, uint32_t widthPx, uint32_t, PackedOrder order) {
  const uint32_t outWidth = widthPx / 2;
  uint32_t j = 0;
  for (; j + 8 <= outWidth; j += 8) {
    // Eight output pixels come from 16 source pixels of 2 bytes, hence two loads and 4 bytes of
    // input per output pixel.
    const uint8_t* in = source + 4 * size_t{j};
    Store(target + 2 * size_t{j}, InOrder(HalvePacked2<kSource>(Load(in), Load(in + 16)), order));
  }
  ScalarRowKernel(RowConverter::HalvePacked, kSource)(source, target, widthPx, j, order);
}

// Halves twice, truncating each time, to match the scalar kernel bit for bit. Samples 0, 1, 1, 2
// give 0 and 1, then 0, whereas one division of the sum by 4 would give 1. Each step reads 64
// bytes for 8 output pixels.
template <PackedOrder kSource>
void QuarterPacked(const uint8_t* source, uint8_t* target, uint32_t widthPx, uint32_t, PackedOrder order) {
  const uint32_t outWidth = widthPx / 4;
  uint32_t j = 0;
  for (; j + 8 <= outWidth; j += 8) {
    const uint8_t* in = source + 8 * size_t{j};
    const __m128i first = HalvePacked2<kSource>(Load(in), Load(in + 16));
    const __m128i second = HalvePacked2<kSource>(Load(in + 32), Load(in + 48));
    // The first halving has made UYVY words.
    Store(target + 2 * size_t{j}, InOrder(HalvePacked2<PackedOrder::Uyvy>(first, second), order));
  }
  ScalarRowKernel(RowConverter::QuarterPacked, kSource)(source, target, widthPx, j, order);
}

// `order` has no effect on grey output; it is passed on only because the kernel signature has it.
void HalveGrey(const uint8_t* source, uint8_t* target, uint32_t widthPx, uint32_t, PackedOrder order) {
  const uint32_t outWidth = widthPx / 2;
  uint32_t j = 0;
  for (; j + 16 <= outWidth; j += 16) {
    const uint8_t* in = source + 2 * size_t{j};
    Store(target + j, HalveGrey2(Load(in), Load(in + 16)));
  }
  ScalarRowKernel(RowConverter::HalveGrey, PackedOrder::Uyvy)(source, target, widthPx, j, order);
}

void QuarterGrey(const uint8_t* source, uint8_t* target, uint32_t widthPx, uint32_t, PackedOrder order) {
  const uint32_t outWidth = widthPx / 4;
  uint32_t j = 0;
  for (; j + 16 <= outWidth; j += 16) {
    const uint8_t* in = source + 4 * size_t{j};
    // Two rounds of pairwise averages, not one sum of four, so that the truncation agrees with the
    // scalar tail.
    const __m128i first = HalveGrey2(Load(in), Load(in + 16));
    const __m128i second = HalveGrey2(Load(in + 32), Load(in + 48));
    Store(target + j, HalveGrey2(first, second));
  }
  ScalarRowKernel(RowConverter::QuarterGrey, PackedOrder::Uyvy)(source, target, widthPx, j, order);
}

// Byte lanes set where the filter keeps `middle`. The upper bound saturates
// at 255, which changes no decision since no sample exceeds 255.
__m128i KeepMask(__m128i above, __m128i middle, __m128i below) {
  // There is no byte shift, so words are shifted by 5 and bits from the upper byte leak into the
  // lower one. The mask 0x07 removes them and leaves each byte divided by 32, at most 7.
  const __m128i low3 = _mm_set1_epi8(0x07);
  const __m128i hi = _mm_max_epu8(above, below);
  const __m128i lo = _mm_min_epu8(above, below);
  // For neighbours 100 and 160 the bounds are 100 - 3 = 97 and 160 + 5 = 165. The lower bound is
  // exclusive and the upper inclusive: 98 and 165 are kept, while 97 and 166 are replaced by the
  // mean, 130.
  const __m128i upper = _mm_adds_epu8(hi, _mm_and_si128(_mm_srli_epi16(hi, 5), low3));
  const __m128i lower = _mm_subs_epu8(lo, _mm_and_si128(_mm_srli_epi16(lo, 5), low3));
  // SSE2 compares bytes only as signed, so "at most" is tested as min(middle, bound) == middle,
  // which holds for unsigned samples.
  const __m128i atMostUpper = _mm_cmpeq_epi8(_mm_min_epu8(middle, upper), middle);
  const __m128i atMostLower = _mm_cmpeq_epi8(_mm_min_epu8(middle, lower), middle);
  // Keeps lanes above the lower bound and not above the upper one. When all three samples are 0
  // the lane is clear, since 0 is not above 0.
  return _mm_andnot_si128(atMostLower, atMostUpper);
}

// Works bit by bit, so each lane of the mask must be all ones or all zeros.
__m128i Select(__m128i mask, __m128i ifSet, __m128i ifClear) {
  return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

__m128i FilterGrey(__m128i above, __m128i middle, __m128i below) {
  // _mm_avg_epu8 rounds up as RoundedMean does: 100 and 101 give 101.
  return Select(KeepMask(above, middle, below), middle, _mm_avg_epu8(above, below));
}

// The filter treats both bytes of a pixel alike, so the source order only
// decides whether the bytes are swapped on the way out.
template <PackedOrder kSource>
void MergePacked(const uint8_t* above, const uint8_t* middle, const uint8_t* below, uint8_t* targetAbove,
                 uint8_t* targetMiddle, uint32_t widthPx, uint32_t, PackedOrder order) {
  // Both rows must be aligned, which depends on the frame's pitch as well as its start. One test
  // per row is enough because every step advances the targets by 16 bytes.
  const bool streaming = Aligned16(targetAbove) && Aligned16(targetMiddle);
  uint32_t j = 0;
  for (; j + 8 <= widthPx; j += 8) {
    const size_t at = 2 * size_t{j};
    const __m128i a = Load(above + at), m = Load(middle + at), b = Load(below + at);
    // A pixel is kept only when both its bytes pass.
    const __m128i keep = _mm_cmpeq_epi16(KeepMask(a, m, b), _mm_set1_epi8(-1));
    StoreMaybeStreaming(targetAbove + at, Reorder(a, kSource, order), streaming);
    StoreMaybeStreaming(targetMiddle + at, Reorder(Select(keep, m, _mm_avg_epu8(a, b)), kSource, order), streaming);
  }
  // Streaming stores are weakly ordered. The fence makes them visible before any later store, such
  // as one telling another reader that the frame is ready.
  if (streaming) _mm_sfence();
  ScalarMergeKernel(FieldMerge::Packed, kSource)(above, middle, below, targetAbove, targetMiddle, widthPx, j, order);
}

void MergeGrey(const uint8_t* above, const uint8_t* middle, const uint8_t* below, uint8_t* targetAbove,
               uint8_t* targetMiddle, uint32_t widthPx, uint32_t, PackedOrder order) {
  const bool streaming = Aligned16(targetAbove) && Aligned16(targetMiddle);
  uint32_t j = 0;
  for (; j + 16 <= widthPx; j += 16) {
    const __m128i a = Load(above + j), m = Load(middle + j), b = Load(below + j);
    StoreMaybeStreaming(targetAbove + j, a, streaming);
    // The grey merge decides sample by sample, with no pairing of neighbouring bytes.
    StoreMaybeStreaming(targetMiddle + j, FilterGrey(a, m, b), streaming);
  }
  if (streaming) _mm_sfence();
  ScalarMergeKernel(FieldMerge::Grey, PackedOrder::Uyvy)(above, middle, below, targetAbove, targetMiddle, widthPx, j,
                                                         order);
}

void MergeGreyToPacked(const uint8_t* above, const uint8_t* middle, const uint8_t* below, uint8_t* targetAbove,
                       uint8_t* targetMiddle, uint32_t widthPx, uint32_t, PackedOrder order) {
  const bool streaming = Aligned16(targetAbove) && Aligned16(targetMiddle);
  const __m128i chroma = GreyChromaWords();
  uint32_t j = 0;
  for (; j + 16 <= widthPx; j += 16) {
    const __m128i a = Load(above + j), m = Load(middle + j), b = Load(below + j);
    // Only the grey samples are filtered; the chroma written is constant, so it can neither fail
    // the filter nor change its decision.
    const __m128i filtered = FilterGrey(a, m, b);
    const size_t at = 2 * size_t{j};
    StoreMaybeStreaming(targetAbove + at, InOrder(_mm_unpacklo_epi8(chroma, a), order), streaming);
    // One step writes 32 bytes to each target row. The second store lies 16 bytes on, so it keeps
    // the alignment tested above.
    StoreMaybeStreaming(targetAbove + at + 16, InOrder(_mm_unpackhi_epi8(chroma, a), order), streaming);
    StoreMaybeStreaming(targetMiddle + at, InOrder(_mm_unpacklo_epi8(chroma, filtered), order), streaming);
    StoreMaybeStreaming(targetMiddle + at + 16, InOrder(_mm_unpackhi_epi8(chroma, filtered), order), streaming);
  }
  if (streaming) _mm_sfence();
  ScalarMergeKernel(FieldMerge::GreyToPacked, PackedOrder::Uyvy)(above, middle, below, targetAbove, targetMiddle,
                                                                 widthPx, j, order);
}

}  // namespace

// Grey input has no byte order, so those kernels ignore `sourceOrder`. A value outside the enum
// gives null, and PickRowKernel then uses the scalar kernel.
RowKernel SimdRowKernel(RowConverter converter, PackedOrder sourceOrder) {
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
  return nullptr;
}

MergeKernel SimdMergeKernel(FieldMerge merge, PackedOrder sourceOrder) {
  switch (merge) {
    case FieldMerge::Packed:
      return sourceOrder == PackedOrder::Yuy2 ? MergePacked<PackedOrder::Yuy2> : MergePacked<PackedOrder::Uyvy>;
    case FieldMerge::Grey: return MergeGrey;
    case FieldMerge::GreyToPacked: return MergeGreyToPacked;
  }
  return nullptr;
}

#else

// Built without SSE2, both lookups answer null, so a request for Engine::Simd still works through
// the scalar kernels.
RowKernel SimdRowKernel(RowConverter, PackedOrder) { return nullptr; }
MergeKernel SimdMergeKernel(FieldMerge, PackedOrder) { return nullptr; }

#endif

}  // namespace glimmet::kernels
