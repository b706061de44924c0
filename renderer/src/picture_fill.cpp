/*
 * Turns a caller's picture, given as one plane or as two fields, into packed pixels on the
 * window's picture surface. A request is first checked and clamped; FillPicture then plans the
 * reduction, readies the picture surface, reads the client rectangle, readies the back surface and
 * converts under a surface lock. The surfaces are cached in the window and remade only when their
 * size or the packed flag changes. Reduced pictures fill just the top left of the surface, so the
 * rectangle handed back is what tells the next stage where the picture lies.
 */
#include "picture_fill.h"

#include <algorithm>
#include <span>

#include "pixel_converters.h"
#include "platform/window_surface.h"

namespace glimmet {
namespace {

namespace dd = platform::dd;
using platform::RECT;

// Larger pictures are refused before any size arithmetic.
constexpr uint32_t kMaxPictureSide = 16384;

// Edges are inclusive, so 0 to 719 is 720 wide. The 64-bit arithmetic keeps extreme caller values
// from overflowing before they are checked.
int64_t Width(const RECT& r) { return int64_t{r.right} - r.left + 1; }
int64_t Height(const RECT& r) { return int64_t{r.bottom} - r.top + 1; }
// Halves a pixel count but works on inclusive edges: edge 719 means 720 pixels, half is 360, so
// the new edge is 359. An odd count rounds down.
int32_t HalfEdge(int32_t edge) { return ((edge + 1) >> 1) - 1; }

// halveHeight is set only together with halveWidth. surfaceHeight is the height of the surface to
// make, which stays unreduced by the two halve flags.
struct FillPlan {
  const uint8_t* plane = nullptr;  // the one plane used, or null for a merge of both
  uint32_t surfaceHeight = 0;
  bool halveWidth = false;
  bool halveHeight = false;
  bool fieldOnly = false;  // plane 1 of a field pair stands for the picture
};

// Decides how much detail to drop before the picture is scaled to its destination. The ratios are
// whole-number divisions, so 480 rows shown in 241 give 1 and nothing is dropped. The divisors are
// positive because CheckPictureRequest refuses empty destinations.
FillPlan PlanFill(const PictureRequest& r) {
  FillPlan plan;
  plan.surfaceHeight = r.height;
  const int64_t w = Width(r.source), h = Height(r.source);
  const int64_t dw = Width(r.destination), dh = Height(r.destination);
  const bool whole = w == r.width && h == r.height;
  const int64_t step = (r.flags & kGlimmetPacked) != 0 ? 8 : 4;
  const bool pair = r.plane1 != nullptr && r.plane2 != nullptr;
  if (pair) {
    // The default plan returned here has no plane, which makes FillPicture merge both fields at
    // full height.
    if (!whole || h / dh < 2) return plan;
    plan.plane = r.plane1;
    // One field already has half the rows: 480 rows shown in 240 use field 1's 240 rows as they
    // are. Halving those again needs a ratio of 4, as for 480 shown in 120.
    plan.fieldOnly = true;
    plan.surfaceHeight = r.height / 2;
    plan.halveWidth = w / dw >= 2 && w % step == 0;
    // The converters halve the height only together with the width.
    plan.halveHeight = plan.halveWidth && h / dh >= 4;
    return plan;
  }
  plan.plane = r.plane1 != nullptr ? r.plane1 : r.plane2;
  if (whole) {
    plan.halveWidth = w / dw >= 2 && w % step == 0;
    plan.halveHeight = plan.halveWidth && h / dh >= 2;
  }
  return plan;
}

HRESULT MakePictureSurface(CDDWindow& window, uint32_t flags, uint32_t width, uint32_t height) {
  // The old surface goes first. If creation fails, the recorded size is left stale, but the null
  // pointer makes the next EnsurePictureSurface call try again.
  window.picture.reset();
  dd::SurfaceDesc desc;
  desc.width = static_cast<int32_t>(width);
  desc.height = static_cast<int32_t>(height);
  desc.format = State().yuvFormat;
  const HRESULT made = State().display->CreateSurface(desc, &window.picture);
  if (made != dd::DD_OK) {
    window.picture.reset();
    return made;
  }
  window.pictureWidth = width;
  window.pictureHeight = height;
  window.pictureFlags = flags;
  return dd::DD_OK;
}

HRESULT EnsurePictureSurface(CDDWindow& window, uint32_t flags, uint32_t width, uint32_t height) {
  // The XOR leaves the bits that differ, and only the packed bit counts. Other flags, such as byte
  // order or deinterlacing, change the conversion and not the surface, so they are just recorded.
  const bool same = window.picture && window.pictureWidth == width && window.pictureHeight == height &&
                    ((window.pictureFlags ^ flags) & kGlimmetPacked) == 0;
  if (same) {
    window.pictureFlags = flags;
    return dd::DD_OK;
  }
  return MakePictureSurface(window, flags, width, height);
}

// Locks the picture surface, making it once more when it was lost.
HRESULT LockPicture(CDDWindow& window, dd::LockedArea* area) {
  HRESULT got = window.picture->Lock(area);
  if (got != dd::DDERR_SURFACELOST) return got;
  // Remaking loses the contents, which does no harm here since both callers rewrite the picture
  // after locking. A second failure is returned, not retried.
  got = MakePictureSurface(window, window.pictureFlags, window.pictureWidth, window.pictureHeight);
  if (got != dd::DD_OK) return got;
  return window.picture->Lock(area);
}

// The byte order of the caller's packed pixels.
PackedOrder PictureOrder(uint32_t flags) {
  return (flags & kGlimmetLumaFirst) != 0 ? PackedOrder::Yuy2 : PackedOrder::Uyvy;
}

// The caller's rows from `plane`: `rows` rows read one every `pitch` bytes.
SourceRows CallerRows(const uint8_t* plane, size_t rowBytes, size_t pitch, uint32_t rows) {
  // The last row counts only its own bytes, not a full pitch. With 120 rows of 720 bytes read
  // every 1440, the span is 119 * 1440 + 720, so it never claims the skipped row after the last
  // one. Zero rows are handled apart because rows - 1 would wrap.
  const size_t span = rows == 0 ? 0 : (rows - 1) * pitch + rowBytes;
  return {std::span<const uint8_t>(plane, span), pitch};
}

HRESULT FillOnePlane(CDDWindow& window, const PictureRequest& r, const FillPlan& plan, RECT& rect) {
  const bool packed = (r.flags & kGlimmetPacked) != 0;
  const size_t rowBytes = size_t{r.width} * (packed ? 2 : 1);
  if (plan.fieldOnly) rect.bottom = HalfEdge(rect.bottom);
  // Conversion starts at the first wanted row and lands on surface row 0, so rows 100 to 199
  // become 0 to 99. Columns are not shifted: whole rows are converted whatever the left and right
  // edges are.
  const uint8_t* plane = plan.plane + size_t(rect.top) * rowBytes;
  rect.bottom -= rect.top;
  rect.top = 0;
  const uint32_t rows = static_cast<uint32_t>(rect.bottom) + 1;

  dd::LockedArea area;
  const HRESULT locked = LockPicture(window, &area);
  if (locked != dd::DD_OK) return locked;
  // Only the reported rectangle drops column 0; the pixels are still written. A one-column
  // rectangle is left alone so that it does not become empty. Halving needs at least 4 columns, so
  // a right edge of 3 becomes 1 and still reaches the new left edge.
  if (rect.left == 0 && rect.right > 0) rect.left = 1;

  const TargetRows target{area.bytes, static_cast<size_t>(area.pitch)};
  const PackedOrder order = SurfaceOrder();
  RowConverter converter = packed ? RowConverter::CopyPacked : RowConverter::GreyToPacked;
  if (plan.halveWidth) converter = packed ? RowConverter::HalvePacked : RowConverter::DecimateGrey;
  uint32_t outRows = rows;
  size_t pitch = rowBytes;
  if (plan.halveWidth) rect.right = HalfEdge(rect.right);
  if (plan.halveHeight) {
    outRows = rows / 2;
    // Every second row is skipped, not averaged. The row count and HalfEdge round alike: 241 rows
    // give 120 and a bottom edge of 119.
    pitch = 2 * rowBytes;
    rect.bottom = HalfEdge(rect.bottom);
  }
  const SourceRows source = CallerRows(plane, rowBytes, pitch, outRows);
  const bool converted =
      ConvertRows(converter, source, PictureOrder(r.flags), target, r.width, outRows, order, Engine::Simd);
  // Unlocked before the conversion result is looked at, so a refused conversion does not leave the
  // surface locked.
  const HRESULT unlocked = window.picture->Unlock();
  if (!converted) return dd::E_FAIL;
  return unlocked;
}

HRESULT MergeTwoFields(CDDWindow& window, const PictureRequest& r, RECT& rect) {
  const bool packed = (r.flags & kGlimmetPacked) != 0;
  const size_t rowBytes = size_t{r.width} * (packed ? 2 : 1);
  // Even frame rows come from field 1, so the start is rounded down to an even row. For top 101,
  // both fields start at their row 50 and the rectangle's top becomes 1.
  const int32_t evenTop = rect.top & ~1;
  rect.top -= evenTop;
  rect.bottom -= evenTop;
  const uint8_t* field1 = r.plane1 + size_t(evenTop / 2) * rowBytes;
  const uint8_t* field2 = r.plane2 + size_t(evenTop / 2) * rowBytes;

  dd::LockedArea area;
  const HRESULT locked = LockPicture(window, &area);
  if (locked != dd::DD_OK) return locked;
  if (rect.left == 0 && rect.right > 0) rect.left = 1;

  // Rounds up to whole pairs: a bottom edge of 100 means 101 rows, hence 51 pairs and 102 rows
  // written. The extra row exists because the picture height was made even for two fields.
  const uint32_t pairs = static_cast<uint32_t>(rect.bottom + 2) / 2;
  const SourceRows source1 = CallerRows(field1, rowBytes, rowBytes, pairs);
  const SourceRows source2 = CallerRows(field2, rowBytes, rowBytes, pairs);
  const TargetRows target{area.bytes, static_cast<size_t>(area.pitch)};
  const FieldMerge merge = packed ? FieldMerge::Packed : FieldMerge::GreyToPacked;
  // Without a vector unit the deinterlacing flag is ignored and the fields are merged plainly.
  const bool filtered = (r.flags & kGlimmetDeinterlace) != 0 && State().vectorUnit;
  const PackedOrder fieldOrder = PictureOrder(r.flags);
  const bool merged = filtered ? MergeFieldsFiltered(merge, source1, source2, fieldOrder, target, r.width, pairs,
                                                     SurfaceOrder(), Engine::Simd)
                               : MergeFieldsPlain(merge, source1, source2, fieldOrder, target, r.width, pairs,
                                                  SurfaceOrder(), Engine::Simd);
  const HRESULT unlocked = window.picture->Unlock();
  if (!merged) return dd::E_FAIL;
  return unlocked;
}

}  // namespace

HRESULT CheckPictureRequest(uint32_t flags, const RECT* source, const RECT* destination, uint32_t width,
                            uint32_t height, const uint8_t* plane1, const uint8_t* plane2, PictureRequest* request) {
  if (width == 0 || height == 0 || (plane1 == nullptr && plane2 == nullptr) || source == nullptr ||
      destination == nullptr) {
    return dd::E_INVALIDARG;
  }
  if (width > kMaxPictureSide || height > kMaxPictureSide) return dd::E_INVALIDARG;
  PictureRequest r;
  r.flags = flags;
  r.width = width;
  r.height = height;
  r.plane1 = plane1;
  r.plane2 = plane2;
  // Each field holds height / 2 rows; an odd last row has no field to come from.
  if (plane1 != nullptr && plane2 != nullptr) r.height &= ~1u;
  // Reached when two fields are given for a picture one row high, since rounding to even leaves
  // nothing.
  if (r.height == 0) return dd::E_INVALIDARG;
  r.source = *source;
  if (r.source.left < 0 || r.source.top < 0) return dd::E_INVALIDARG;
  r.source.right = static_cast<int32_t>(std::min<int64_t>(r.source.right, int64_t{r.width} - 1));
  r.source.bottom = static_cast<int32_t>(std::min<int64_t>(r.source.bottom, int64_t{r.height} - 1));
  // Clamping can also empty a rectangle: in a picture 720 wide, left 720 with right cut to 719 is
  // refused here.
  if (r.source.right < r.source.left || r.source.bottom < r.source.top) return dd::E_INVALIDARG;
  r.destination = *destination;
  if (Width(r.destination) <= 0 || Height(r.destination) <= 0) return dd::E_INVALIDARG;
  *request = r;
  return dd::DD_OK;
}

HRESULT EnsureBackSurface(CDDWindow& window) {
  // The client rectangle has exclusive right and bottom edges, unlike the picture rectangles, so
  // no 1 is added. It must have been refreshed first, as FillPicture does.
  const int32_t width = window.windowRect.right - window.windowRect.left;
  const int32_t height = window.windowRect.bottom - window.windowRect.top;
  if (window.back && window.backWidth == width && window.backHeight == height) return dd::DD_OK;
  window.back.reset();
  dd::SurfaceDesc desc;
  desc.width = width;
  desc.height = height;
  desc.videoMemory = true;
  const HRESULT made = State().display->CreateSurface(desc, &window.back);
  if (made != dd::DD_OK) {
    window.back.reset();
    return made;
  }
  window.backWidth = width;
  window.backHeight = height;
  return dd::DD_OK;
}

HRESULT FillPicture(CDDWindow& window, const PictureRequest& request, RECT* filled) {
  const FillPlan plan = PlanFill(request);
  HRESULT got = EnsurePictureSurface(window, request.flags, request.width, plan.surfaceHeight);
  if (got != dd::DD_OK) return got;
  if (!platform::GetClientRect(window.Target(), &window.windowRect)) return dd::E_FAIL;
  got = EnsureBackSurface(window);
  if (got != dd::DD_OK) return got;
  RECT rect = request.source;
  // From here on `filled` is written even when the conversion fails; the earlier returns leave it
  // untouched.
  got = plan.plane != nullptr ? FillOnePlane(window, request, plan, rect) : MergeTwoFields(window, request, rect);
  *filled = rect;
  return got;
}

}  // namespace glimmet
