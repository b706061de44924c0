// The renderer on the platform's DirectDraw model: pictures reach the
// window's pixels, the display's failures and losses are recovered or
// answered, and drawing without a start-up, re-entrant drawing and drawing
// from two threads are safe.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dd_window.h"
#include "glimmet/glimmet_api.h"
#include "guarded_buffer.h"
#include "platform/directdraw.h"
#include "platform/gdi.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "platform/window_surface.h"

namespace {

namespace dd = platform::dd;
using platform::RECT;

constexpr uint32_t kWhite = 0xFFFFFF;

// A solid packed picture of one colour.
std::vector<uint8_t> Packed(uint32_t width, uint32_t height, uint8_t y, uint8_t u, uint8_t v) {
  // Each turn writes two pixels that share one U and one V, so width * height has to be even. An
  // odd product would leave a buffer length that is not a multiple of 4, and the last turn would
  // write past its end.
  std::vector<uint8_t> picture(size_t{width} * height * 2);
  for (size_t i = 0; i < picture.size(); i += 4) {
    picture[i] = u, picture[i + 1] = y, picture[i + 2] = v, picture[i + 3] = y;
  }
  return picture;
}

// The same picture as Y0 U Y1 V.
std::vector<uint8_t> LumaFirst(std::vector<uint8_t> picture) {
  for (size_t i = 0; i + 1 < picture.size(); i += 2) std::swap(picture[i], picture[i + 1]);
  return picture;
}

// Every byte of a window object's picture surface, padding included.
std::vector<uint8_t> SurfaceBytes(CDDWindow& object) {
  // An object without a picture surface, or one whose lock fails, gives an empty vector. Two empty
  // results compare equal, so callers have to check for emptiness before they compare. The bytes
  // are copied because the area is used only between Lock and Unlock.
  dd::LockedArea area;
  if (!object.picture || object.picture->Lock(&area) != dd::DD_OK) return {};
  std::vector<uint8_t> bytes(area.bytes.begin(), area.bytes.end());
  object.picture->Unlock();
  return bytes;
}

// Compares the three low bytes of the pixels one by one and ignores the top byte. The default
// tolerance leaves room for rounding in the colour conversion: 0x837F80 is near 0x808080, as its
// bytes differ by 3, 1 and 0.
bool Near(uint32_t pixel, uint32_t expected, int tolerance = 3) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int a = static_cast<int>((pixel >> shift) & 0xFF), b = static_cast<int>((expected >> shift) & 0xFF);
    if (std::abs(a - b) > tolerance) return false;
  }
  return true;
}

// Gives each test a fresh display model and a 64 x 48 window. Start-up is left to the test, so
// that it can first set a display configuration or leave the renderer stopped.
class RendererScenarios : public ::testing::Test {
 protected:
  void SetUp() override {
    dd::ResetForTests();
    window_ = platform::CreateMessageWindow(
        [](platform::HWND, uint32_t, platform::WPARAM, platform::LPARAM) { return platform::LRESULT{0}; });
    resize(64, 48);
  }
  void TearDown() override {
    // The window object goes first, while the renderer and the window it is bound to still exist.
    // A test that deletes object_ itself has to set it to nullptr, or it would be deleted twice.
    if (object_ != nullptr) DeleteDDObj(object_);
    DeinitDDVideo();
    platform::DestroyWindow(window_);
    dd::ResetForTests();
    // Undoes the font size that the panel test sets, which would otherwise carry over into later
    // tests.
    platform::SetFakeFontForTests(0, 0);
  }
  void resize(int32_t width, int32_t height) {
    ASSERT_TRUE(platform::SetWindowClientSize(window_, width, height));
    // client_ has exclusive right and bottom edges, while a fill takes its destination as
    // inclusive. Tests that depend on an exact scale therefore pass their own rectangle ending at
    // width - 1 and height - 1.
    client_ = RECT{0, 0, width, height};
  }
  // The display configuration has to be set before this call, because start-up is where the
  // display's formats and capabilities are taken in. A failed assertion here leaves only this
  // helper, not the test that called it.
  void start() {
    ASSERT_EQ(InitDDVideo(), kGlimmetOk);
    object_ = CreateDDObj();
    ASSERT_NE(object_, nullptr);
    ASSERT_EQ(DDSetWnd(object_, window_), kGlimmetOk);
  }
  // Fills and shows a whole single picture.
  int32_t show(uint32_t flags, uint32_t width, uint32_t height, const uint8_t* picture) {
    // The right and bottom edges lie one beyond the last pixel and are clamped to the picture, so
    // the whole picture is taken.
    const RECT source{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
    const int32_t filled = DDRectToRect(object_, flags, &source, &client_, width, height, picture, nullptr);
    // A failed fill is answered at once and nothing is shown, so the result alone does not tell
    // which of the two steps failed.
    if (filled != kGlimmetOk) return filled;
    return DDBlt(object_, &client_);
  }
  uint32_t pixel(int32_t x, int32_t y) {
    const auto pixels = platform::ReadWindowPixels(window_);
    // Pixels are stored row after row. at() throws for an index past the end, but an x beyond the
    // width would silently read from the next row.
    return pixels.pixels.at(size_t(y) * pixels.width + x);
  }
  bool allPixels(uint32_t expected) {
    const auto pixels = platform::ReadWindowPixels(window_);
    for (const uint32_t p : pixels.pixels) {
      if (!Near(p, expected)) return false;
    }
    // A window without pixels counts as a failure; the loop above would otherwise pass without
    // having compared anything.
    return !pixels.pixels.empty();
  }

  platform::HWND window_ = nullptr;
  CDDWindow* object_ = nullptr;
  RECT client_;
};

TEST_F(RendererScenarios, PictureReachesTheWindowInItsColours) {
  start();
  // Y 126 with neutral chroma is grey 128; Y 81, U 90, V 240 is red.
  const auto grey = Packed(64, 48, 126, 128, 128);
  // The luma range 16 to 235 is stretched to 0 to 255, so 126 becomes (126 - 16) * 255 / 219,
  // about 128.
  ASSERT_EQ(show(kGlimmetPacked, 64, 48, grey.data()), kGlimmetOk);
  EXPECT_TRUE(allPixels(0x808080));
  const auto red = Packed(64, 48, 81, 90, 240);
  ASSERT_EQ(show(kGlimmetPacked, 64, 48, red.data()), kGlimmetOk);
  EXPECT_TRUE(Near(pixel(10, 10), 0xFF0000, 6)) << std::hex << pixel(10, 10);
}

TEST_F(RendererScenarios, LumaFirstPictureReachesTheWindowInItsColours) {
  start();
  const auto red = LumaFirst(Packed(64, 48, 81, 90, 240));
  const RECT source{0, 0, 64, 48};
  ASSERT_EQ(show(kGlimmetPacked | kGlimmetLumaFirst, 64, 48, red.data()), kGlimmetOk);
  EXPECT_TRUE(Near(pixel(10, 10), 0xFF0000, 6)) << std::hex << pixel(10, 10);
  // The second picture is blue so that the red left by the first one cannot satisfy the check. It
  // also takes the other route, fill and show in a single call.
  const auto blue = LumaFirst(Packed(64, 48, 41, 240, 110));
  ASSERT_EQ(DDBltRectToRect(object_, kGlimmetPacked | kGlimmetLumaFirst, &source, &client_, 64, 48, blue.data(),
                            nullptr),
            kGlimmetOk);
  EXPECT_TRUE(Near(pixel(10, 10), 0x0000FF, 6)) << std::hex << pixel(10, 10);
}

// A Y0 U Y1 V picture leaves the picture surface byte for byte as its
// U Y0 V Y1 copy does, whichever way the fill goes and whatever the
// surface's own order.
TEST_F(RendererScenarios, LumaFirstPictureFillsTheSurfaceAsItsSwappedCopy) {
  // Each case picks a path through the fill by comparing picture and window size: equal sizes copy
  // or merge, and a window of half the width or less brings in the halving converters. `pair`
  // passes a second field, and `flags` is added to the packed flag.
  struct Case {
    const char* name;
    uint32_t width, height;
    RECT source;  // inclusive; right and bottom beyond the picture take all of it
    int32_t windowWidth, windowHeight;
    bool pair;
    uint32_t flags;
  };
  constexpr RECT kAll{0, 0, 100000, 100000};
  const Case cases[] = {
      {"copy", 64, 48, kAll, 64, 48, false, 0},
      {"copy of an odd width", 13, 9, kAll, 64, 48, false, 0},
      {"copy of a part", 64, 48, {9, 7, 40, 30}, 16, 12, false, 0},
      {"halved", 64, 48, kAll, 32, 24, false, 0},
      {"halved width", 72, 48, kAll, 36, 40, false, 0},
      {"fields merged", 64, 48, kAll, 64, 48, true, 0},
      {"fields merged and filtered", 22, 48, kAll, 64, 48, true, kGlimmetDeinterlace},
      {"first field halved", 64, 48, kAll, 32, 24, true, 0},
      {"first field quartered", 64, 48, kAll, 32, 12, true, kGlimmetDeinterlace},
      {"first field of an odd width", 61, 48, kAll, 30, 24, true, 0},
  };
  // A display that offers a single format forces the order of the picture surface, so both source
  // orders are tried against both surface orders. The repeated InitDDVideo call makes the renderer
  // take up the new configuration.
  for (const uint32_t fourCC : {dd::FOURCC_UYVY, dd::FOURCC_YUY2}) {
    dd::DisplayConfig config;
    config.fourCCs = {fourCC};
    dd::SetDisplayConfig(config);
    ASSERT_EQ(InitDDVideo(), kGlimmetOk);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (fourCC == dd::FOURCC_UYVY ? " on UYVY" : " on YUY2"));
      resize(c.windowWidth, c.windowHeight);
      const RECT destination{0, 0, c.windowWidth - 1, c.windowHeight - 1};
      // With a pair, each plane holds half the rows: 64 x 48 gives 64 * 24 * 2 = 3072 bytes per
      // field. Each plane ends at a guard page, so reading a full-height plane there would fault.
      const size_t planeBytes = size_t{c.width} * (c.pair ? c.height / 2 : c.height) * 2;
      glimmet_test::GuardedBuffer first(planeBytes), second(planeBytes);
      first.fillRandom(c.width);
      second.fillRandom(c.height);
      std::vector<uint8_t> surfaces[2];
      RECT filled[2];
      // The order of the two passes matters because the planes are swapped in place: the first
      // pass uses the random bytes as U Y0 V Y1, the second the same pixels as Y0 U Y1 V.
      for (const bool lumaFirst : {false, true}) {
        if (lumaFirst) {
          first.swapBytePairs();
          second.swapBytePairs();
        }
        // A new object for each pass means a new picture surface, so the second fill cannot match
        // merely because the first one's bytes are still there. It is kept out of object_ and
        // deleted at the end of the pass.
        CDDWindow* object = CreateDDObj();
        ASSERT_NE(object, nullptr);
        ASSERT_EQ(DDSetWnd(object, window_), kGlimmetOk);
        const uint32_t flags = kGlimmetPacked | c.flags | (lumaFirst ? kGlimmetLumaFirst : 0);
        EXPECT_EQ(DDRectToRect(object, flags, &c.source, &destination, c.width, c.height, first.data(),
                               c.pair ? second.data() : nullptr),
                  kGlimmetOk);
        ASSERT_TRUE(object->picture);
        EXPECT_EQ(object->picture->Format(),
                  fourCC == dd::FOURCC_UYVY ? dd::PixelFormat::Uyvy : dd::PixelFormat::Yuy2);
        surfaces[lumaFirst] = SurfaceBytes(*object);
        // lastSource has to be read before the object is deleted. It is compared as well, since
        // equal bytes alone would not show that both fills recorded the same picture size.
        filled[lumaFirst] = object->lastSource;
        DeleteDDObj(object);
      }
      ASSERT_FALSE(surfaces[0].empty());
      // A surface of nothing but zeros would make the comparison below meaningless, so at least
      // one byte has to differ from zero.
      EXPECT_NE(std::count(surfaces[0].begin(), surfaces[0].end(), 0), std::ssize(surfaces[0])) << "a picture";
      EXPECT_TRUE(surfaces[1] == surfaces[0]);
      EXPECT_EQ(filled[1].right, filled[0].right);
      EXPECT_EQ(filled[1].bottom, filled[0].bottom);
    }
  }
}

TEST_F(RendererScenarios, YuyTwoOnlyDisplayShowsTheSameColours) {
  dd::DisplayConfig config;
  config.fourCCs = {dd::FOURCC_YUY2};
  // This has to come before start(), as the surface format is settled from the formats the display
  // offers at start-up.
  dd::SetDisplayConfig(config);
  start();
  const auto red = Packed(64, 48, 81, 90, 240);
  ASSERT_EQ(show(kGlimmetPacked, 64, 48, red.data()), kGlimmetOk);
  EXPECT_TRUE(Near(pixel(10, 10), 0xFF0000, 6)) << std::hex << pixel(10, 10);
  // Without the packed flag a picture has one luma byte per pixel. The fill adds neutral chroma,
  // so 126 shows as the same grey as in the packed case.
  const std::vector<uint8_t> grey(64 * 48, 126);
  ASSERT_EQ(show(0, 64, 48, grey.data()), kGlimmetOk);
  EXPECT_TRUE(allPixels(0x808080));
}

TEST_F(RendererScenarios, WindowWithoutPictureIsWhite) {
  start();
  ASSERT_EQ(DDBlt(object_, &client_), kGlimmetOk);
  EXPECT_TRUE(allPixels(kWhite));
  EXPECT_EQ(DDRefresh(object_), kGlimmetOk);
}

TEST_F(RendererScenarios, DrawingWithoutStartUpAnswersFail) {
  DeinitDDVideo();
  // Creating an object and binding a window succeed without a running renderer; only the drawing
  // calls answer a failure. show() stops at its fill, so DDBlt is also called on its own.
  object_ = CreateDDObj();
  ASSERT_NE(object_, nullptr);
  ASSERT_EQ(DDSetWnd(object_, window_), kGlimmetOk);
  const auto picture = Packed(64, 48, 126, 128, 128);
  EXPECT_EQ(show(kGlimmetPacked, 64, 48, picture.data()), kGlimmetFail);
  EXPECT_EQ(DDBlt(object_, &client_), kGlimmetFail);
  EXPECT_EQ(DDRefresh(object_), kGlimmetFail);
  EXPECT_EQ(DDBltRectToRect(object_, kGlimmetPacked, &client_, &client_, 64, 48, picture.data(), nullptr),
            kGlimmetFail);
  // Panels need no display.
  const DDPanelDesc desc{0, 0, 0, 0, 10, 10, 0, 2};
  CDraw* panel = DDCreatePanel(object_, &desc);
  ASSERT_NE(panel, nullptr);
  const DDStringDesc line{nullptr, 255, kPanelTransparentBackground, "x"};
  EXPECT_EQ(DDAddString(panel, &line), kGlimmetOk);
}

TEST_F(RendererScenarios, DisplayCapabilitiesDecideStartUpAndDrawing) {
  struct Case {
    uint32_t caps;
    int32_t init;
    int32_t draw;
  };
  // Missing hardware already fails the start-up. A display with only one of BLT and BLTFOURCC
  // starts, but drawing fails, because it needs both.
  const Case cases[] = {
      {dd::DDCAPS_NOHARDWARE | dd::DDCAPS_BLT | dd::DDCAPS_BLTFOURCC, kGlimmetFail, kGlimmetFail},
      {dd::DDCAPS_BLT, kGlimmetOk, kGlimmetFail},
      {dd::DDCAPS_BLTFOURCC, kGlimmetOk, kGlimmetFail},
      {dd::DDCAPS_BLT | dd::DDCAPS_BLTFOURCC | dd::DDCAPS_BLTSTRETCH, kGlimmetOk, kGlimmetOk},
  };
  const auto picture = Packed(64, 48, 126, 128, 128);
  for (const Case& c : cases) {
    dd::DisplayConfig config;
    config.caps = c.caps;
    dd::SetDisplayConfig(config);
    EXPECT_EQ(InitDDVideo(), c.init) << c.caps;
    // The object is made in the first turn, after a failed start-up, and kept for the rest. It
    // therefore also has to draw once a later start-up succeeds, without being bound to the window
    // again.
    if (object_ == nullptr) {
      object_ = CreateDDObj();
      DDSetWnd(object_, window_);
    }
    EXPECT_EQ(show(kGlimmetPacked, 64, 48, picture.data()), c.draw) << c.caps;
  }
}

TEST_F(RendererScenarios, DisplayWithoutYuvFormatsFailsStartUp) {
  dd::DisplayConfig config;
  config.fourCCs = {};
  dd::SetDisplayConfig(config);
  // InitDDVideo is called directly because start() would treat the expected failure as an error.
  EXPECT_EQ(InitDDVideo(), kGlimmetFail);
}

TEST_F(RendererScenarios, ModeChangeIsRecoveredByTheNextShow) {
  start();
  const auto picture = Packed(64, 48, 126, 128, 128);
  ASSERT_EQ(show(kGlimmetPacked, 64, 48, picture.data()), kGlimmetOk);
  dd::SimulateModeChange();
  // The count is taken after the mode change, so the single step up shows that the recovering call
  // presents its picture once, neither dropping it nor showing it twice.
  const uint64_t presented = dd::PresentCount();
  EXPECT_EQ(show(kGlimmetPacked, 64, 48, picture.data()), kGlimmetOk);
  EXPECT_EQ(dd::PresentCount(), presented + 1);
  EXPECT_TRUE(allPixels(0x808080));
}

TEST_F(RendererScenarios, SecondLossInOneCallIsAnsweredThenTheNextFrameWorks) {
  start();
  const auto picture = Packed(64, 48, 126, 128, 128);
  ASSERT_EQ(show(kGlimmetPacked, 64, 48, picture.data()), kGlimmetOk);
  // Two losses in a row reach past the recovery within one call: the first is repaired and the
  // blit tried again, the second is handed to the caller. The failures are then used up, and the
  // next call has to work without a restart.
  dd::FailNext(dd::Operation::Blt, 2, dd::DDERR_SURFACELOST);
  EXPECT_EQ(show(kGlimmetPacked, 64, 48, picture.data()), dd::DDERR_SURFACELOST);
  EXPECT_EQ(show(kGlimmetPacked, 64, 48, picture.data()), kGlimmetOk);
  // A lost picture surface is made again inside the fill.
  dd::FailNext(dd::Operation::Lock, 1, dd::DDERR_SURFACELOST);
  EXPECT_EQ(show(kGlimmetPacked, 64, 48, picture.data()), kGlimmetOk);
}

// The window still gets its panels over the last picture, and the caller
// learns of the failure to draw the picture another way.
TEST_F(RendererScenarios, FailedPictureBlitIsReportedAfterThePanelsArePresented) {
  // Each character cell is 8 x 10, so the text AB covers only the first 16 columns and 10 rows.
  // Pixel (4, 5) lies inside the first character, and (40, 30) is clear of the text and shows what
  // is under the panel.
  platform::SetFakeFontForTests(8, 10);
  start();
  const auto picture = Packed(64, 48, 126, 128, 128);
  ASSERT_EQ(show(kGlimmetPacked, 64, 48, picture.data()), kGlimmetOk);
  ASSERT_TRUE(allPixels(0x808080));
  const DDPanelDesc desc{0, 0, 0, 0, 64, 48, 0, 2};
  CDraw* panel = DDCreatePanel(object_, &desc);
  ASSERT_NE(panel, nullptr);
  const DDStringDesc line{nullptr, platform::RGB(255, 0, 0), kPanelTransparentBackground, "AB"};
  ASSERT_EQ(DDAddString(panel, &line), kGlimmetOk);
  const uint64_t presented = dd::PresentCount();
  // Only one blit fails, the one that draws the picture. The call carries on with the panels and
  // the presentation and keeps the error for its answer, so the present count still goes up by
  // one.
  dd::FailNext(dd::Operation::Blt, 1, dd::DDERR_NOBLTHW);
  EXPECT_EQ(DDBlt(object_, &client_), dd::DDERR_NOBLTHW);
  EXPECT_EQ(dd::PresentCount(), presented + 1);
  // The text colour does not pass through the YUV conversion, so no tolerance is needed.
  EXPECT_TRUE(Near(pixel(4, 5), 0xFF0000, 0)) << std::hex << pixel(4, 5);
  EXPECT_TRUE(Near(pixel(40, 30), 0x808080)) << "the last picture stays under the panel";
}

TEST_F(RendererScenarios, ReentrantDrawingOnTheSameWindowIsBusy) {
  start();
  const auto picture = Packed(64, 48, 126, 128, 128);
  std::vector<int32_t> nested;
  platform::SetWindowPixelsChangedHook(window_, [&] {
    // The hook runs on the drawing thread in the middle of the outer show. That thread already
    // holds the library lock, so the nested call does not wait but reaches the busy check. Only
    // the first nested call is made, so later pixel changes add nothing to `nested`.
    if (nested.empty()) nested.push_back(DDBlt(object_, &client_));
  });
  EXPECT_EQ(show(kGlimmetPacked, 64, 48, picture.data()), kGlimmetOk);
  // The hook refers to a local vector, so it has to be removed before the test ends.
  platform::SetWindowPixelsChangedHook(window_, {});
  ASSERT_EQ(nested.size(), 1u);
  EXPECT_EQ(nested[0], kGlimmetSurfaceBusy);
}

// A client's thread binds a window object while another thread draws (whose
// window hook may itself wait for that client thread, as a GUI's repaint
// does): the binding takes only the window object's own lock.
TEST_F(RendererScenarios, SettingTheWindowDoesNotWaitForAnotherThreadsDrawing) {
  start();
  CDDWindow* other = CreateDDObj();
  ASSERT_NE(other, nullptr);
  const auto picture = Packed(64, 48, 126, 128, 128);
  // The event is manual-reset and starts unset; only a successful binding sets it.
  platform::Event bound(true, false);
  std::thread binder;
  bool boundDuringTheDraw = false;
  platform::SetWindowPixelsChangedHook(window_, [&] {
    // The hook may run more than once in a draw. A joinable thread means the binding has been
    // started already, and assigning over it would end the program.
    if (binder.joinable()) return;
    binder = std::thread([&] {
      if (DDSetWnd(other, window_) == kGlimmetOk) bound.set();
    });
    // The wait is bounded so that a binding stuck behind the drawing lock gives a failed check
    // instead of a hang: the hook returns, the draw ends, the lock is released and the thread can
    // be joined.
    boundDuringTheDraw = bound.wait(10'000);
  });
  EXPECT_EQ(show(kGlimmetPacked, 64, 48, picture.data()), kGlimmetOk);
  platform::SetWindowPixelsChangedHook(window_, {});
  // This fails if the hook was never run, in which case there is no thread to join and nothing has
  // been tested.
  ASSERT_TRUE(binder.joinable());
  binder.join();
  EXPECT_TRUE(boundDuringTheDraw);
  EXPECT_EQ(DDBlt(other, &client_), kGlimmetOk) << "the other object draws into its window";
  DeleteDDObj(other);
}

// A thread that meets the other's drawing has to wait for it; a busy answer would count as a
// failure here. Fill and show are separate calls and may interleave between the threads, which
// does no harm because both draw the same grey.
TEST_F(RendererScenarios, TwoThreadsDrawingTheSameWindowBothSucceed) {
  start();
  const auto grey = Packed(64, 48, 126, 128, 128);
  // The threads count failures in an atomic, and the check is made once both have been joined.
  std::atomic<int> failures{0};
  const auto draw = [&] {
    for (int i = 0; i < 100; ++i) {
      const RECT source{0, 0, 64, 48};
      if (DDRectToRect(object_, kGlimmetPacked, &source, &client_, 64, 48, grey.data(), nullptr) != kGlimmetOk ||
          DDBlt(object_, &client_) != kGlimmetOk) {
        ++failures;
      }
    }
  };
  std::thread first(draw), second(draw);
  first.join();
  second.join();
  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(allPixels(0x808080));
}

// A field pair with a white first field and a black second one shows which
// rows reached the window.
TEST_F(RendererScenarios, FieldPairsMergeOrUseTheFirstFieldByScale) {
  struct Case {
    uint32_t width, height;
    int32_t windowWidth, windowHeight;
    bool merged;
  };
  // At half the picture's rows or fewer only the white first field is used, so the whole window is
  // white. At full size the fields are woven together, so the black rows of the second field must
  // show.
  const Case cases[] = {{720, 576, 360, 288, false}, {720, 576, 180, 144, false}, {64, 48, 64, 48, true}};
  start();
  for (const Case& c : cases) {
    resize(c.windowWidth, c.windowHeight);
    const auto white = Packed(c.width, c.height / 2, 235, 128, 128);
    const auto black = Packed(c.width, c.height / 2, 16, 128, 128);
    const RECT source{0, 0, static_cast<int32_t>(c.width), static_cast<int32_t>(c.height)};
    // The fill's destination is inclusive.
    const RECT destination{0, 0, c.windowWidth - 1, c.windowHeight - 1};
    ASSERT_EQ(
        DDRectToRect(object_, kGlimmetPacked, &source, &destination, c.width, c.height, white.data(), black.data()),
        kGlimmetOk);
    ASSERT_EQ(DDBlt(object_, &client_), kGlimmetOk);
    if (c.merged) {
      // Frame row 10 is row 5 of the first field, and row 11 is row 5 of the second. The
      // deinterlace flag is not set, so the black row is not filtered away.
      EXPECT_TRUE(Near(pixel(5, 10), kWhite));
      EXPECT_TRUE(Near(pixel(5, 11), 0));
    } else {
      EXPECT_TRUE(allPixels(kWhite)) << c.windowWidth;
    }
  }
}

// The luma of each picture surface row, read at one column.
std::vector<uint8_t> SurfaceRowLumas(CDDWindow& object, int32_t x) {
  dd::LockedArea area;
  if (!object.picture || object.picture->Lock(&area) != dd::DD_OK) return {};
  // Luma is the second byte of each pixel in Uyvy and the first in Yuy2. At column 100 it is
  // therefore byte 201 or byte 200 of the row.
  const size_t luma = area.format == dd::PixelFormat::Uyvy ? 1 : 0;
  std::vector<uint8_t> lumas;
  // Rows are the pitch apart, which may be more than two bytes per pixel.
  for (int32_t y = 0; y < area.height; ++y) lumas.push_back(area.bytes[size_t(y) * area.pitch + size_t(x) * 2 + luma]);
  object.picture->Unlock();
  return lumas;
}

// The first field of a 720 x 576 pair stands for the picture in a window of
// half its rows or fewer; only from a quarter of its rows down is every
// second field row left out too. Each field row has a luma of its own.
TEST_F(RendererScenarios, TheFirstFieldIsHalvedInHeightOnlyFromAQuarterOfThePictureRows) {
  struct Case {
    int32_t windowHeight;
    int32_t fieldRowsPerSurfaceRow;
  };
  // The boundary is 576 / 4 = 144: one window row more, 145, still takes all 288 field rows, while
  // 144 takes every second one. At 100 rows the step stays 2.
  const Case cases[] = {{288, 1}, {193, 1}, {145, 1}, {144, 2}, {100, 2}};
  constexpr uint32_t kWidth = 720, kHeight = 576;
  // Neighbouring rows differ by one, so a wrongly chosen row is noticed. The modulo keeps the sum
  // within a byte, from 16 to 215, and rows 200 apart share a value.
  auto lumaOfFieldRow = [](int32_t row) { return static_cast<uint8_t>(16 + row % 200); };
  // 720 * 576 bytes are one field: 288 rows of 1440 bytes at two bytes per pixel.
  std::vector<uint8_t> first(size_t{kWidth} * kHeight), second(first.size(), 128);
  for (size_t i = 0; i < first.size(); i += 2) {
    first[i] = 128;
    first[i + 1] = lumaOfFieldRow(static_cast<int32_t>(i / (kWidth * 2)));
  }
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.windowHeight);
    resize(360, c.windowHeight);
    const RECT source{0, 0, kWidth, kHeight};
    const RECT destination{0, 0, 359, c.windowHeight - 1};
    ASSERT_EQ(DDRectToRect(object_, kGlimmetPacked, &source, &destination, kWidth, kHeight, first.data(),
                           second.data()),
              kGlimmetOk);
    const int32_t rows = 288 / c.fieldRowsPerSurfaceRow;
    // The bottom edge is inclusive, so it is 287 for a whole field and 143 when every second row
    // is left out.
    EXPECT_EQ(object_->lastSource.bottom, rows - 1);
    const std::vector<uint8_t> lumas = SurfaceRowLumas(*object_, 100);
    ASSERT_GE(lumas.size(), size_t(rows));
    bool rowsAsExpected = true;
    // With a step of 2, surface row 1 has to hold field row 2, whose luma is 18. The result is
    // gathered in one flag so that a wrong step is reported once and not for every row.
    for (int32_t y = 0; y < rows; ++y) rowsAsExpected &= lumas[y] == lumaOfFieldRow(y * c.fieldRowsPerSurfaceRow);
    EXPECT_TRUE(rowsAsExpected);
  }
}

TEST_F(RendererScenarios, BadRectanglesAreRefusedWithoutDrawing) {
  start();
  const auto picture = Packed(64, 48, 126, 128, 128);
  const RECT good{0, 0, 63, 47};
  struct Case {
    RECT source, destination;
    uint32_t width, height;
    int32_t expected;
  };
  // Rectangles are inclusive here, so {5, 5, 5, 5} would be one pixel, and a right or bottom edge
  // one less than its opposite makes it empty. For the source, clamping comes first: 80 becomes
  // 63, which leaves the left edge of 70 beyond it.
  const Case cases[] = {
      {{-2, 0, 63, 47}, good, 64, 48, kGlimmetInvalidArg},    // negative origin
      {{0, -1, 63, 47}, good, 64, 48, kGlimmetInvalidArg},
      {{70, 0, 80, 47}, good, 64, 48, kGlimmetInvalidArg},    // left beyond the clamped right
      {{0, 0, 63, 47}, {0, 0, -1, 47}, 64, 48, kGlimmetInvalidArg},  // empty destination
      {{0, 0, 63, 47}, {5, 5, 5, 4}, 64, 48, kGlimmetInvalidArg},
      {{0, 0, 63, 47}, good, 0, 48, kGlimmetInvalidArg},
      {{0, 0, 63, 47}, good, 64, 0, kGlimmetInvalidArg},
      {{0, 0, 500, 500}, good, 64, 48, kGlimmetOk},  // clamped to the picture
      {{10, 10, 20, 20}, good, 64, 48, kGlimmetOk},  // a part, never halved
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DDRectToRect(object_, kGlimmetPacked, &c.source, &c.destination, c.width, c.height, picture.data(),
                           nullptr),
              c.expected);
  }
  EXPECT_EQ(DDRectToRect(object_, kGlimmetPacked, &good, &good, 64, 48, nullptr, nullptr), kGlimmetInvalidArg);
  EXPECT_EQ(DDRectToRect(nullptr, kGlimmetPacked, &good, &good, 64, 48, picture.data(), nullptr), kGlimmetInvalidArg);
  EXPECT_EQ(DDBlt(object_, nullptr), kGlimmetInvalidArg);
}

TEST_F(RendererScenarios, OddHeightFieldPairsReadOnlyWhatTheFieldsHold) {
  start();
  // Height 7: each field holds 3 rows, the buffers end at a guard page.
  for (const uint32_t flags : {kGlimmetPacked, kGlimmetPacked | kGlimmetDeinterlace, 0u, kGlimmetDeinterlace}) {
    const size_t bpp = (flags & kGlimmetPacked) != 0 ? 2 : 1;
    // 7 / 2 rounds down to 3 rows, so a packed field is 20 * 3 * 2 = 120 bytes. Rounding up would
    // read a fourth row from the guard page.
    glimmet_test::GuardedBuffer one(20 * 3 * bpp), two(20 * 3 * bpp);
    one.fillRandom(1);
    two.fillRandom(2);
    const RECT source{0, 0, 20, 7};
    EXPECT_EQ(DDRectToRect(object_, flags, &source, &client_, 20, 7, one.data(), two.data()), kGlimmetOk);
    // A picture height of 1 gives fields of 0 rows. That is refused as a bad argument rather than
    // treated as an empty fill.
    EXPECT_EQ(DDRectToRect(object_, flags, &source, &client_, 20, 1, one.data(), two.data()), kGlimmetInvalidArg);
  }
}

TEST_F(RendererScenarios, OddWidthsFillWithoutReadingPastThePicture) {
  start();
  for (const uint32_t width : {1u, 5u, 13u, 33u}) {
    for (const uint32_t flags : {kGlimmetPacked, 0u}) {
      const size_t bpp = (flags & kGlimmetPacked) != 0 ? 2 : 1;
      // An odd packed row ends in half a pixel pair: 5 pixels are 10 bytes, and the last U has no
      // V after it. In the last row that missing V would lie in the guard page.
      glimmet_test::GuardedBuffer picture(width * 9 * bpp);
      picture.fillRandom(width);
      const RECT source{0, 0, static_cast<int32_t>(width), 9};
      EXPECT_EQ(DDRectToRect(object_, flags, &source, &client_, width, 9, picture.data(), nullptr), kGlimmetOk);
    }
  }
}

TEST_F(RendererScenarios, FillAndShowInOneCall) {
  start();
  const auto picture = Packed(64, 48, 126, 128, 128);
  const RECT source{0, 0, 64, 48};
  ASSERT_EQ(DDBltRectToRect(object_, kGlimmetPacked, &source, &client_, 64, 48, picture.data(), nullptr), kGlimmetOk);
  EXPECT_TRUE(allPixels(0x808080));
}

TEST_F(RendererScenarios, RestartKeepsWindowsDrawingAndDeleteFreesSurfaces) {
  start();
  // The count is taken before the first fill, since the object gets its picture surface only when
  // it is filled. Deleting the object has to bring the count back here, even with a restart in
  // between.
  const size_t before = dd::LiveSurfaceCount();
  const auto picture = Packed(64, 48, 126, 128, 128);
  ASSERT_EQ(show(kGlimmetPacked, 64, 48, picture.data()), kGlimmetOk);
  ASSERT_EQ(RestartDDVideo(), kGlimmetOk);
  // The object was made before the restart and is not bound again; the next fill and show have to
  // provide whatever surfaces it needs.
  EXPECT_EQ(show(kGlimmetPacked, 64, 48, picture.data()), kGlimmetOk);
  EXPECT_EQ(DeleteDDObj(object_), kGlimmetOk);
  // TearDown deletes object_ unless it is null, and this one is already gone.
  object_ = nullptr;
  EXPECT_EQ(dd::LiveSurfaceCount(), before);
  EXPECT_EQ(DeleteDDObj(nullptr), kGlimmetInvalidArg);
}

}  // namespace
