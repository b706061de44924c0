#include "directdraw_blit.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "directdraw_row_kernels.h"
#include "pixel_coordinates.h"

namespace platform::dd {
namespace {

// Source index of destination offset i of a span of dstSize stretched from srcSize, centres aligned.
inline int32_t MapNearest(int64_t i, int64_t srcSize, int64_t dstSize) {
  return static_cast<int32_t>(((2 * i + 1) * srcSize) / (2 * dstSize));
}

// How each output row is made from its source row. A walk over every other
// pixel (exactly 2:1) reads the source directly, and so do stretches of the
// walk that go straight along the row long enough to pay for a call of their
// own (all of it without a horizontal stretch); the columns between are
// read one by one. YUV rows enlarged by 3:2 or more instead convert the run
// of source pixels they span once and copy each converted pixel where it
// repeats.
class RowPlan {
 public:
  RowPlan(PixelFormat format, std::vector<int32_t> columns) : format_(format), columns_(std::move(columns)) {
    // The walk never goes back, so its run lies between its ends.
    const size_t runLength = static_cast<size_t>(columns_.back() - columns_.front()) + 1;
    if (EveryStep(2)) {
      pieces_.push_back(Piece{0, columns_.size(), {ColumnPattern::Kind::EveryOther, columns_.front(), {}}});
    } else if (format != PixelFormat::Rgb32 && 3 * runLength <= 2 * columns_.size()) {
      run_.resize(runLength);
    } else {
      SplitAtStraightStretches();
    }
  }

  size_t Width() const { return columns_.size(); }

  void Make(const uint8_t* row, uint32_t* out) {
    if (run_.empty()) {
      for (const Piece& piece : pieces_) ConvertRow(format_, row, piece.pattern, out + piece.start, piece.count);
      return;
    }
    const int32_t first = columns_.front();
    ConvertRow(format_, row, ColumnPattern{ColumnPattern::Kind::Contiguous, first, {}}, run_.data(), run_.size());
    for (size_t i = 0; i < columns_.size(); ++i) out[i] = run_[static_cast<size_t>(columns_[i] - first)];
  }

 private:
  // Shorter straight stretches cost more in their unvectorised ends than
  // they save.
  static constexpr size_t kStraightStretch = 64;

  struct Piece {
    size_t start = 0;  // output pixel
    size_t count = 0;
    ColumnPattern pattern;
  };

  bool EveryStep(int32_t step) const {
    for (size_t i = 1; i < columns_.size(); ++i) {
      if (columns_[i] - columns_[i - 1] != step) return false;
    }
    return true;
  }

  void SplitAtStraightStretches() {
    const size_t count = columns_.size();
    size_t listedFrom = 0;
    for (size_t i = 0; i < count;) {
      size_t end = i + 1;
      while (end < count && columns_[end] - columns_[end - 1] == 1) ++end;
      if (end - i >= kStraightStretch || (i == 0 && end == count)) {
        AddListed(listedFrom, i);
        pieces_.push_back(Piece{i, end - i, {ColumnPattern::Kind::Contiguous, columns_[i], {}}});
        listedFrom = end;
      }
      i = end;
    }
    AddListed(listedFrom, count);
  }

  void AddListed(size_t from, size_t to) {
    if (to == from) return;
    const std::span<const int32_t> pixels = std::span<const int32_t>(columns_).subspan(from, to - from);
    pieces_.push_back(Piece{from, to - from, {ColumnPattern::Kind::Listed, 0, pixels}});
  }

  PixelFormat format_;
  std::vector<int32_t> columns_;  // the source pixel of each output pixel
  std::vector<Piece> pieces_;     // when reading the source directly
  std::vector<uint32_t> run_;     // converted source pixels, when picking from them
};

}  // namespace

void StretchConvert(const SourcePlane& source, const RECT& srcRect, const PixelView& view, const RECT& dstRect,
                    const RECT& clip) {
  const RECT area = Intersect(Intersect(dstRect, clip), RECT{0, 0, view.width, view.height});
  if (area.right <= area.left || area.bottom <= area.top) return;
  const int64_t srcWidth = int64_t{srcRect.right} - srcRect.left;
  const int64_t srcHeight = int64_t{srcRect.bottom} - srcRect.top;
  const int64_t dstWidth = int64_t{dstRect.right} - dstRect.left;
  const int64_t dstHeight = int64_t{dstRect.bottom} - dstRect.top;

  std::vector<int32_t> columns(static_cast<size_t>(area.right - area.left));
  for (size_t i = 0; i < columns.size(); ++i) {
    columns[i] = srcRect.left + MapNearest(int64_t{area.left} - dstRect.left + static_cast<int64_t>(i), srcWidth,
                                           dstWidth);
  }
  RowPlan plan(source.format, std::move(columns));
  int32_t previousRow = -1;
  const uint32_t* previousOut = nullptr;
  for (int32_t y = area.top; y < area.bottom; ++y) {
    const int32_t sourceRow = srcRect.top + MapNearest(int64_t{y} - dstRect.top, srcHeight, dstHeight);
    uint32_t* out = view.pixels + static_cast<ptrdiff_t>(y) * view.stride + area.left;
    // An enlarged picture repeats a source row: copy the row just made.
    if (sourceRow == previousRow) {
      std::memcpy(out, previousOut, plan.Width() * sizeof(uint32_t));
      continue;
    }
    plan.Make(source.bytes.data() + static_cast<size_t>(sourceRow) * static_cast<size_t>(source.pitch), out);
    previousRow = sourceRow;
    previousOut = out;
  }
}

void FillPixels(const PixelView& view, const RECT& rect, uint32_t pixel) {
  const RECT area = Intersect(rect, RECT{0, 0, view.width, view.height});
  for (int32_t y = area.top; y < area.bottom; ++y) {
    uint32_t* row = view.pixels + static_cast<ptrdiff_t>(y) * view.stride;
    std::fill(row + area.left, row + area.right, pixel);
  }
}

}  // namespace platform::dd
