// The vector bodies take eight output pixels a step: packed pixel pairs are
// read as 32-bit words (one 16-byte load when the pattern walks the row, one
// word a pixel when it jumps), Y, U and V become 16-bit lanes, and the
// conversion splits the formula so that it stays exact in 16 bits.
#include "directdraw_row_kernels.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::dd {
namespace {

constexpr uint32_t kRgbMask = 0x00FFFFFF;

struct YuvTables {
  std::array<int32_t, 256> luma{};
  std::array<int32_t, 256> redFromV{};
  std::array<int32_t, 256> greenFromU{};
  std::array<int32_t, 256> greenFromV{};
  std::array<int32_t, 256> blueFromU{};
  YuvTables() {
    for (int32_t i = 0; i < 256; ++i) {
      luma[i] = 298 * (i - 16) + 128;
      redFromV[i] = 409 * (i - 128);
      greenFromU[i] = -100 * (i - 128);
      greenFromV[i] = -208 * (i - 128);
      blueFromU[i] = 516 * (i - 128);
    }
  }
};

const YuvTables& Tables() {
  static const YuvTables tables;
  return tables;
}

inline uint32_t Clamp8(int32_t value) {
  value >>= 8;
  return static_cast<uint32_t>(std::clamp(value, 0, 255));
}

inline uint32_t Convert(const YuvTables& t, uint8_t y, uint8_t u, uint8_t v) {
  const int32_t c = t.luma[y];
  return (Clamp8(c + t.redFromV[v]) << 16) | (Clamp8(c + t.greenFromU[u] + t.greenFromV[v]) << 8) |
         Clamp8(c + t.blueFromU[u]);
}

inline const uint8_t* PairOf(const uint8_t* row, int32_t x) { return row + static_cast<size_t>(x >> 1) * 4; }

inline uint32_t PackedPixel(const YuvTables& t, const uint8_t* row, bool uyvy, int32_t x) {
  const uint8_t* pair = PairOf(row, x);
  return uyvy ? Convert(t, pair[1 + 2 * (x & 1)], pair[0], pair[2]) : Convert(t, pair[2 * (x & 1)], pair[1], pair[3]);
}

inline uint32_t RgbPixel(const uint8_t* row, int32_t x) {
  uint32_t pixel;
  std::memcpy(&pixel, row + static_cast<size_t>(x) * 4, 4);
  return pixel & kRgbMask;
}

template <typename SourceX>
void ScalarPixels(PixelFormat format, const uint8_t* row, uint32_t* out, size_t from, size_t count, SourceX x) {
  if (format == PixelFormat::Rgb32) {
    for (size_t i = from; i < count; ++i) out[i] = RgbPixel(row, x(i));
    return;
  }
  const YuvTables& t = Tables();
  const bool uyvy = format == PixelFormat::Uyvy;
  for (size_t i = from; i < count; ++i) out[i] = PackedPixel(t, row, uyvy, x(i));
}

void ScalarRow(PixelFormat format, const uint8_t* row, const ColumnPattern& columns, uint32_t* out, size_t from,
               size_t count) {
  const int32_t first = columns.first;
  switch (columns.kind) {
    case ColumnPattern::Kind::Contiguous:
      ScalarPixels(format, row, out, from, count, [first](size_t i) { return first + static_cast<int32_t>(i); });
      return;
    case ColumnPattern::Kind::EveryOther:
      ScalarPixels(format, row, out, from, count, [first](size_t i) { return first + 2 * static_cast<int32_t>(i); });
      return;
    case ColumnPattern::Kind::Listed:
      ScalarPixels(format, row, out, from, count, [&columns](size_t i) { return columns.pixels[i]; });
      return;
  }
}

#if defined(__SSE2__)

__m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void Store(uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

uint32_t LoadWord(const uint8_t* p) {
  uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

// YUY2 words byte-swapped in each 16-bit half are UYVY words.
__m128i AsUyvy(__m128i words, PixelFormat format) {
  if (format == PixelFormat::Uyvy) return words;
  return _mm_or_si128(_mm_slli_epi16(words, 8), _mm_srli_epi16(words, 8));
}

// Eight pixels from Y, U and V in 16-bit lanes (0..255 each). With 298 =
// 256 + 42, 409 = 256 + 153, -208 = -256 + 48 and 516 = 512 + 4, each
// channel is a whole part plus ((42c + small terms + 128) >> 8), and those
// sums stay inside 16 bits for every input, so 16-bit lanes give the
// formula's result exactly.
void StoreConverted(__m128i y, __m128i u, __m128i v, uint32_t* out) {
  const __m128i c = _mm_sub_epi16(y, _mm_set1_epi16(16));
  const __m128i d = _mm_sub_epi16(u, _mm_set1_epi16(128));
  const __m128i e = _mm_sub_epi16(v, _mm_set1_epi16(128));
  const __m128i luma = _mm_add_epi16(_mm_mullo_epi16(c, _mm_set1_epi16(42)), _mm_set1_epi16(128));
  const __m128i redPart = _mm_add_epi16(luma, _mm_mullo_epi16(e, _mm_set1_epi16(153)));
  const __m128i greenPart = _mm_add_epi16(
      luma, _mm_sub_epi16(_mm_mullo_epi16(e, _mm_set1_epi16(48)), _mm_mullo_epi16(d, _mm_set1_epi16(100))));
  const __m128i bluePart = _mm_add_epi16(luma, _mm_slli_epi16(d, 2));
  const __m128i r = _mm_add_epi16(_mm_add_epi16(c, e), _mm_srai_epi16(redPart, 8));
  const __m128i g = _mm_add_epi16(_mm_sub_epi16(c, e), _mm_srai_epi16(greenPart, 8));
  const __m128i b = _mm_add_epi16(_mm_add_epi16(c, _mm_add_epi16(d, d)), _mm_srai_epi16(bluePart, 8));
  // Saturating packs clamp to 0..255 as the formula does.
  const __m128i blueRed = _mm_packus_epi16(b, r);
  const __m128i greenZero = _mm_packus_epi16(g, _mm_setzero_si128());
  const __m128i blueGreen = _mm_unpacklo_epi8(blueRed, greenZero);
  const __m128i redZero = _mm_unpackhi_epi8(blueRed, greenZero);
  Store(out, _mm_unpacklo_epi16(blueGreen, redZero));
  Store(out + 4, _mm_unpackhi_epi16(blueGreen, redZero));
}

// Four pixels from four UYVY pair words, each taking Y1 where its lane of
// `second` is all ones and Y0 where it is zero; Y, U and V as 32-bit lanes.
struct Samples32 {
  __m128i y, u, v;
};
Samples32 FromPairs(__m128i pairs, __m128i second) {
  const __m128i low = _mm_set1_epi32(0xFF);
  const __m128i upper = _mm_srli_epi32(pairs, 16);
  const __m128i chosen = _mm_or_si128(_mm_andnot_si128(second, pairs), _mm_and_si128(second, upper));
  return Samples32{_mm_and_si128(_mm_srli_epi32(chosen, 8), low), _mm_and_si128(pairs, low),
                   _mm_and_si128(upper, low)};
}

void StorePairs(__m128i pairsA, __m128i secondA, __m128i pairsB, __m128i secondB, uint32_t* out) {
  const Samples32 a = FromPairs(pairsA, secondA);
  const Samples32 b = FromPairs(pairsB, secondB);
  StoreConverted(_mm_packs_epi32(a.y, b.y), _mm_packs_epi32(a.u, b.u), _mm_packs_epi32(a.v, b.v), out);
}

// The vector bodies answer how many leading pixels they wrote.

size_t ContiguousPacked(PixelFormat format, const uint8_t* row, int32_t first, uint32_t* out, size_t count) {
  size_t i = 0;
  if ((first & 1) != 0) {
    // Start on a pair boundary.
    if (count == 0) return 0;
    out[0] = PackedPixel(Tables(), row, format == PixelFormat::Uyvy, first);
    i = 1;
  }
  const __m128i lowBytes = _mm_set1_epi16(0x00FF);
  for (; i + 8 <= count; i += 8) {
    const __m128i pairs = AsUyvy(Load(PairOf(row, first + static_cast<int32_t>(i))), format);
    const __m128i chroma = _mm_and_si128(pairs, lowBytes);  // U0 V0 U1 V1 ...
    const __m128i u = _mm_shufflehi_epi16(_mm_shufflelo_epi16(chroma, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
    const __m128i v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(chroma, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(3, 3, 1, 1));
    StoreConverted(_mm_srli_epi16(pairs, 8), u, v, out + i);
  }
  return i;
}

size_t EveryOtherPacked(PixelFormat format, const uint8_t* row, int32_t first, uint32_t* out, size_t count) {
  const __m128i second = _mm_set1_epi32(-(first & 1));
  const uint8_t* pairs = PairOf(row, first);
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    StorePairs(AsUyvy(Load(pairs + i * 4), format), second, AsUyvy(Load(pairs + i * 4 + 16), format), second,
               out + i);
  }
  return i;
}

__m128i GatherPairs(const uint8_t* row, const int32_t* x) {
  return _mm_setr_epi32(static_cast<int32_t>(LoadWord(PairOf(row, x[0]))),
                        static_cast<int32_t>(LoadWord(PairOf(row, x[1]))),
                        static_cast<int32_t>(LoadWord(PairOf(row, x[2]))),
                        static_cast<int32_t>(LoadWord(PairOf(row, x[3]))));
}

__m128i SecondOfPair(const int32_t* x) {
  const __m128i columns = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x));
  return _mm_sub_epi32(_mm_setzero_si128(), _mm_and_si128(columns, _mm_set1_epi32(1)));
}

size_t ListedPacked(PixelFormat format, const uint8_t* row, const int32_t* x, uint32_t* out, size_t count) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    StorePairs(AsUyvy(GatherPairs(row, x + i), format), SecondOfPair(x + i), AsUyvy(GatherPairs(row, x + i + 4), format),
               SecondOfPair(x + i + 4), out + i);
  }
  return i;
}

size_t ContiguousRgb(const uint8_t* row, int32_t first, uint32_t* out, size_t count) {
  const uint8_t* pixels = row + static_cast<size_t>(first) * 4;
  const __m128i mask = _mm_set1_epi32(kRgbMask);
  size_t i = 0;
  for (; i + 4 <= count; i += 4) Store(out + i, _mm_and_si128(Load(pixels + i * 4), mask));
  return i;
}

size_t VectorRow(PixelFormat format, const uint8_t* row, const ColumnPattern& columns, uint32_t* out, size_t count) {
  if (format == PixelFormat::Rgb32) {
    return columns.kind == ColumnPattern::Kind::Contiguous ? ContiguousRgb(row, columns.first, out, count) : 0;
  }
  switch (columns.kind) {
    case ColumnPattern::Kind::Contiguous:
      return ContiguousPacked(format, row, columns.first, out, count);
    case ColumnPattern::Kind::EveryOther:
      return EveryOtherPacked(format, row, columns.first, out, count);
    case ColumnPattern::Kind::Listed:
      break;
  }
  return ListedPacked(format, row, columns.pixels.data(), out, count);
}

#else

size_t VectorRow(PixelFormat, const uint8_t*, const ColumnPattern&, uint32_t*, size_t) { return 0; }

#endif

}  // namespace

void ConvertRow(PixelFormat format, const uint8_t* row, const ColumnPattern& columns, uint32_t* out, size_t count) {
  ScalarRow(format, row, columns, out, VectorRow(format, row, columns, out, count), count);
}

}  // namespace platform::dd
