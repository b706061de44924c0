// A small DirectDraw model for the renderer: a display with capability bits
// and a FourCC list, offscreen surfaces in RGB32, UYVY or YUY2 with a padded
// pitch, a primary surface, stretching blits with BT.601 YUV -> RGB
// conversion, a clipper that sends blits to the primary surface into a
// window's pixel surface, surfaces that can be lost and restored, and
// process-wide failure injection for tests.
//
// Not COM: objects are C++ owners, errors are DirectDraw HRESULT values.
//
// Blits:
// - rectangles are exclusive (right and bottom not included); null means the
//   whole surface; an empty, inverted or out-of-surface rectangle is
//   E_INVALIDARG, except the destination on the primary surface, which is
//   clipped to the clipper's window;
// - stretching takes, for each destination pixel, the nearest source pixel
//   (pixel centres aligned); YUV sources take the chroma of the pixel pair
//   holding that pixel;
// - YUV -> RGB is BT.601 studio range (Y 16..235, Cb/Cr 16..240) in 8-bit
//   fixed point: with c = Y - 16, d = U - 128, e = V - 128,
//   R = (298c + 409e + 128) >> 8, G = (298c - 100d - 208e + 128) >> 8,
//   B = (298c + 516d + 128) >> 8, each clamped to 0..255;
// - sources: RGB32, UYVY, YUY2 (FourCC needs DDCAPS_BLTFOURCC); destinations:
//   RGB32 offscreen or the primary surface; a size change needs
//   DDCAPS_BLTSTRETCH; with DDCAPS_NOHARDWARE or without DDCAPS_BLT every
//   blit is DDERR_NOBLTHW.
// A blit to the primary surface with no clipper, or a clipper with no live
// window, succeeds and lands nowhere (the screen itself is not modelled).
//
// Thread-safe: every object may be used from any thread. A locked surface,
// or one whose device context is out, answers DDERR_SURFACEBUSY to Lock,
// GetDC and blits.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/draw_types.h"
#include "platform/window.h"

namespace platform::dd {

using HRESULT = int32_t;

constexpr HRESULT MakeResult(uint32_t value) { return static_cast<HRESULT>(value); }

constexpr HRESULT DD_OK = 0;
constexpr HRESULT E_FAIL = MakeResult(0x80004005);
constexpr HRESULT DDERR_GENERIC = E_FAIL;
constexpr HRESULT E_INVALIDARG = MakeResult(0x80070057);
constexpr HRESULT DDERR_INVALIDPARAMS = E_INVALIDARG;
constexpr HRESULT E_OUTOFMEMORY = MakeResult(0x8007000E);
constexpr HRESULT DDERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DDERR_UNSUPPORTED = MakeResult(0x80004001);
constexpr HRESULT DDERR_INVALIDPIXELFORMAT = MakeResult(0x88760091);
constexpr HRESULT DDERR_OUTOFVIDEOMEMORY = MakeResult(0x8876017C);
constexpr HRESULT DDERR_SURFACEBUSY = MakeResult(0x887601AE);
constexpr HRESULT DDERR_SURFACELOST = MakeResult(0x887601C2);
constexpr HRESULT DDERR_NOBLTHW = MakeResult(0x8876023F);
constexpr HRESULT DDERR_NOTLOCKED = MakeResult(0x88760248);

constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }

// Capability bits of the display.
constexpr uint32_t DDCAPS_BLT = 0x00000040;
constexpr uint32_t DDCAPS_BLTFOURCC = 0x00000100;
constexpr uint32_t DDCAPS_BLTSTRETCH = 0x00000200;
constexpr uint32_t DDCAPS_NOHARDWARE = 0x02000000;

// Blit flags; DDBLT_WAIT is accepted and changes nothing (blits never queue).
constexpr uint32_t DDBLT_WAIT = 0x01000000;

constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}
constexpr uint32_t FOURCC_UYVY = MakeFourCC('U', 'Y', 'V', 'Y');
constexpr uint32_t FOURCC_YUY2 = MakeFourCC('Y', 'U', 'Y', '2');

enum class PixelFormat {
  Rgb32,  // 0x00RRGGBB per pixel, 4 bytes
  Uyvy,   // U Y0 V Y1 per pixel pair
  Yuy2,   // Y0 U Y1 V per pixel pair
};

// What the display offers. Tests change it with SetDisplayConfig before or
// while the renderer runs; GetCaps and GetFourCCCodes always answer the
// current configuration.
struct DisplayConfig {
  uint32_t caps = DDCAPS_BLT | DDCAPS_BLTFOURCC | DDCAPS_BLTSTRETCH;
  std::vector<uint32_t> fourCCs = {FOURCC_UYVY, FOURCC_YUY2};
  int32_t screenWidth = 1920;   // size of the primary surface
  int32_t screenHeight = 1080;
  uint64_t videoMemoryBytes = uint64_t{512} << 20;  // offscreen surfaces beyond it: DDERR_OUTOFVIDEOMEMORY
};

struct DisplayCaps {
  uint32_t caps = 0;
  uint32_t fourCCCount = 0;
};

struct SurfaceDesc {
  bool primary = false;  // the screen: width, height and format come from the display
  int32_t width = 0;     // offscreen: 1..16384
  int32_t height = 0;
  // Offscreen surfaces without a FourCC take the display's format, RGB32. A
  // FourCC the display does not list is DDERR_INVALIDPIXELFORMAT.
  PixelFormat format = PixelFormat::Rgb32;
  bool videoMemory = false;  // accepted; every surface counts against the display's video memory
};

// A surface's pixels while it is locked. Rows are pitch bytes apart; pitch is
// larger than a row's bytes (width * 4 for RGB32, ((width + 1) / 2) * 4 for YUV).
struct LockedArea {
  std::span<uint8_t> bytes;  // pitch * height
  int32_t pitch = 0;
  int32_t width = 0;
  int32_t height = 0;
  PixelFormat format = PixelFormat::Rgb32;
};

class Clipper;
class SurfaceState;

class Surface {
 public:
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  int32_t Width() const;
  int32_t Height() const;
  PixelFormat Format() const;
  bool IsPrimary() const;

  // Whole-surface lock. DDERR_SURFACELOST when lost, DDERR_SURFACEBUSY when
  // locked or its DC is out, DDERR_UNSUPPORTED on the primary surface.
  HRESULT Lock(LockedArea* area);
  // DDERR_NOTLOCKED when not locked.
  HRESULT Unlock();

  // DD_OK, or DDERR_SURFACELOST.
  HRESULT IsLost() const;
  // Makes a lost surface usable again; its pixels become black (0). DD_OK
  // also when it was not lost.
  HRESULT Restore();

  // Copies (and stretches, converts) srcRect of src into dstRect of this surface.
  HRESULT Blt(const RECT* dstRect, Surface* src, const RECT* srcRect, uint32_t flags);
  // Fills dstRect (null: the whole surface) of an RGB32 surface with 0x00RRGGBB.
  HRESULT ColorFill(const RECT* dstRect, uint32_t pixel);

  // Sends later blits to this (primary) surface to the clipper's window.
  // Null detaches. E_INVALIDARG on an offscreen surface.
  HRESULT SetClipper(std::shared_ptr<Clipper> clipper);

  // A GDI device context drawing into this RGB32 surface (see gdi.h), until
  // ReleaseDC. DDERR_INVALIDPIXELFORMAT for YUV and the primary surface,
  // DDERR_SURFACEBUSY while locked or while a DC is out, DDERR_SURFACELOST.
  HRESULT GetDC(HDC* dc);
  // E_INVALIDARG when dc is not this surface's DC.
  HRESULT ReleaseDC(HDC dc);

 private:
  friend class Display;
  explicit Surface(std::shared_ptr<SurfaceState> state);
  std::shared_ptr<SurfaceState> state_;
};

class Clipper {
 public:
  Clipper() = default;
  Clipper(const Clipper&) = delete;
  Clipper& operator=(const Clipper&) = delete;

  // DD_OK; the window need not be live yet (a blit checks).
  HRESULT SetHWnd(uint32_t flags, HWND window);
  HWND GetHWnd() const;

 private:
  std::atomic<HWND> window_{nullptr};
};

class Display {
 public:
  Display() = default;
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  HRESULT GetCaps(DisplayCaps* driverCaps, DisplayCaps* emulationCaps) const;
  // The display's FourCC codes, in order.
  HRESULT GetFourCCCodes(std::vector<uint32_t>* codes) const;
  // Accepted and ignored: there is one display and no exclusive mode.
  HRESULT SetCooperativeLevel(HWND window, uint32_t flags);
  HRESULT CreateSurface(const SurfaceDesc& desc, std::unique_ptr<Surface>* surface);
  HRESULT CreateClipper(uint32_t flags, std::shared_ptr<Clipper>* clipper);
};

// The display object; fails only by injection.
HRESULT CreateDisplay(std::unique_ptr<Display>* display);

// ---- Test controls: process-wide ----

void SetDisplayConfig(const DisplayConfig& config);
DisplayConfig GetDisplayConfig();

enum class Operation {
  CreateDisplay,
  GetCaps,
  CreateSurface,
  CreateClipper,
  Blt,
  Lock,
  GetDC,
  Restore,
};

// The next count calls of the operation fail with error, without effect. An
// injected DDERR_SURFACELOST also marks the surface concerned lost (the
// destination of a blit).
void FailNext(Operation operation, int count, HRESULT error);

enum class Lose { Primary, Offscreen, All };
// Marks every existing surface of that kind lost.
void LoseSurfaces(Lose which);
// A display mode change: every surface is lost.
void SimulateModeChange();

// Surfaces currently alive, for leak checks.
size_t LiveSurfaceCount();
// Successful blits to the primary surface that reached a window, since start.
uint64_t PresentCount();

// Default configuration, no pending failures.
void ResetForTests();

}  // namespace platform::dd
