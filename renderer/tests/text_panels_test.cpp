// Text panels: the layout of a panel in the client area for each anchor
// combination, and the lines drawn over the picture with the platform's
// fixed-cell font (each character a cell of the text colour).
#include "text_panels.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "glimmet/glimmet_api.h"
#include "platform/directdraw.h"
#include "platform/gdi.h"
#include "platform/window.h"
#include "platform/window_surface.h"

namespace {

namespace dd = platform::dd;
using platform::RECT;

struct LayoutCase {
  const char* name;
  DDPanelDesc desc;
  RECT client;
  bool fits;
  RECT expected;
};

bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(TextPanelLayout, AnchorsPlaceThePanelInTheClientArea) {
  const RECT client{0, 0, 400, 300};
  const LayoutCase cases[] = {
      {"all four anchors follow the edges", {20, 20, 0, 80, 999, 999, 15, 3}, client, true, {20, 20, 400, 220}},
      {"no anchors: width and height from the corner", {10, 5, 0, 0, 100, 50, 0, 3}, client, true, {10, 5, 100, 50}},
      {"no anchors, clipped to the client", {10, 5, 0, 0, 900, 900, 0, 3}, client, true, {10, 5, 400, 300}},
      {"bottom anchor: top lies height above", {10, 5, 0, 30, 100, 50, 8, 3}, client, true, {10, 220, 100, 270}},
      {"bottom anchor, not above the client", {10, 5, 0, 30, 100, 900, 8, 3}, client, true, {10, 0, 100, 270}},
      {"right anchor: left lies width before", {10, 5, 40, 0, 100, 50, 4, 3}, client, true, {260, 5, 360, 50}},
      {"right anchor keeping the left", {10, 5, 40, 0, 100, 50, 6, 3}, client, true, {10, 5, 360, 50}},
      {"outside the client", {500, 5, 0, 0, 100, 50, 0, 3}, client, false, {}},
      {"no height", {10, 60, 0, 0, 100, 50, 0, 3}, client, false, {}},
      {"huge offsets do not wrap", {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 15, 1}, client,
       false, {}},
  };
  for (const LayoutCase& c : cases) {
    RECT got{};
    EXPECT_EQ(glimmet::LayOutPanel(c.desc, c.client, &got), c.fits) << c.name;
    if (c.fits) {
      EXPECT_TRUE(Same(got, c.expected)) << c.name << ": " << got.left << "," << got.top << "," << got.right << ","
                                         << got.bottom;
    }
  }
}

TEST(TextPanelLines, MaximumDropsTheOldestAndZeroKeepsOne) {
  DDPanelDesc desc{0, 0, 0, 0, 10, 10, 0, 3};
  for (const int32_t maximum : {3, 0, -5}) {
    desc.maxLines = maximum;
    CDraw panel(desc);
    for (const char* text : {"a", "b", "c", "d"}) {
      panel.addLine(std::make_unique<CTextStr>(DDStringDesc{nullptr, 0, 0, text}));
    }
    const size_t kept = maximum > 0 ? 3 : 1;
    ASSERT_EQ(panel.lines().size(), kept);
    EXPECT_EQ(panel.lines().front()->text(), maximum > 0 ? "b" : "d");
    EXPECT_EQ(panel.lines().back()->text(), "d");
  }
}

constexpr int32_t kCellWidth = 8;
constexpr int32_t kCellHeight = 10;
constexpr uint32_t kRed = 0xFF0000;

class TextPanelDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    dd::ResetForTests();
    platform::SetFakeFontForTests(kCellWidth, kCellHeight);
    window_ = platform::CreateMessageWindow(
        [](platform::HWND, uint32_t, platform::WPARAM, platform::LPARAM) { return platform::LRESULT{0}; });
    platform::SetWindowClientSize(window_, 200, 150);
    ASSERT_EQ(InitDDVideo(), kGlimmetOk);
    object_ = CreateDDObj();
    DDSetWnd(object_, window_);
  }
  void TearDown() override {
    DeleteDDObj(object_);
    DeinitDDVideo();
    platform::DestroyWindow(window_);
    platform::SetFakeFontForTests(0, 0);
  }
  // Columns of row y, from x, that hold the text colour.
  int32_t redRun(int32_t x, int32_t y) {
    const auto pixels = platform::ReadWindowPixels(window_);
    int32_t run = 0;
    while (x + run < pixels.width && pixels.pixels[size_t(y) * pixels.width + x + run] == kRed) ++run;
    return run;
  }
  void add(CDraw* panel, const char* text, uint32_t background = kPanelTransparentBackground) {
    const DDStringDesc line{nullptr, platform::RGB(255, 0, 0), background, text};
    ASSERT_EQ(DDAddString(panel, &line), kGlimmetOk);
  }

  platform::HWND window_ = nullptr;
  CDDWindow* object_ = nullptr;
  const RECT client_{0, 0, 200, 150};
};

TEST_F(TextPanelDrawing, NewestLinesStackFromThePanelTopWithTheNewestLowest) {
  const DDPanelDesc desc{20, 20, 0, 80, 0, 0, 15, 3};
  CDraw* panel = DDCreatePanel(object_, &desc);
  ASSERT_NE(panel, nullptr);
  for (const char* text : {"A", "BB", "CCC", "DDDD"}) add(panel, text);
  ASSERT_EQ(DDBlt(object_, &client_), kGlimmetOk);
  EXPECT_EQ(redRun(20, 25), 2 * kCellWidth);  // "BB", the oldest kept, on top
  EXPECT_EQ(redRun(20, 35), 3 * kCellWidth);
  EXPECT_EQ(redRun(20, 45), 4 * kCellWidth);  // the newest, lowest
  EXPECT_EQ(redRun(20, 55), 0);
}

TEST_F(TextPanelDrawing, ShortPanelShowsOnlyTheNewestLinesThatFit) {
  const DDPanelDesc low{20, 20, 0, 0, 180, 45, 0, 5};  // 25 pixels high: two lines
  CDraw* panel = DDCreatePanel(object_, &low);
  for (const char* text : {"A", "BB", "CCC"}) add(panel, text);
  const DDPanelDesc tiny{100, 100, 0, 0, 200, 105, 0, 5};  // 5 pixels: no line fits
  CDraw* hidden = DDCreatePanel(object_, &tiny);
  add(hidden, "X");
  ASSERT_EQ(DDBlt(object_, &client_), kGlimmetOk);
  EXPECT_EQ(redRun(20, 25), 2 * kCellWidth);
  EXPECT_EQ(redRun(20, 35), 3 * kCellWidth);
  EXPECT_EQ(redRun(100, 102), 0);
}

TEST_F(TextPanelDrawing, EmptyTextTakesALineAndDeletedPanelsDisappear) {
  const DDPanelDesc desc{0, 0, 0, 0, 200, 150, 0, 3};
  CDraw* panel = DDCreatePanel(object_, &desc);
  add(panel, "AB");
  add(panel, "");
  add(panel, nullptr);
  ASSERT_EQ(DDBlt(object_, &client_), kGlimmetOk);
  EXPECT_EQ(redRun(0, 5), 2 * kCellWidth);

  CDDWindow* other = CreateDDObj();
  EXPECT_EQ(DDDeletePanel(other, panel), kGlimmetFail);
  EXPECT_EQ(DDDeletePanel(object_, panel), kGlimmetOk);
  EXPECT_EQ(DDDeletePanel(object_, nullptr), kGlimmetInvalidArg);
  DeleteDDObj(other);
  ASSERT_EQ(DDBlt(object_, &client_), kGlimmetOk);
  EXPECT_EQ(redRun(0, 5), 0);
}

TEST_F(TextPanelDrawing, TransparentModeStaysForTheRestOfThePass) {
  const DDPanelDesc desc{0, 0, 0, 0, 200, 150, 0, 3};
  CDraw* panel = DDCreatePanel(object_, &desc);
  add(panel, "A B", platform::RGB(0, 0, 255));  // opaque, but drawn after the transparent newest line
  add(panel, "C");
  ASSERT_EQ(DDBlt(object_, &client_), kGlimmetOk);
  const auto pixels = platform::ReadWindowPixels(window_);
  // The space cell of the older line keeps the white no-picture background.
  EXPECT_EQ(pixels.pixels[size_t(5) * pixels.width + kCellWidth + 2], 0xFFFFFFu);
}

TEST_F(TextPanelDrawing, PanelsChangeWhileAnotherThreadShowsTheWindow) {
  const DDPanelDesc desc{0, 0, 0, 0, 200, 150, 0, 2};
  CDraw* panel = DDCreatePanel(object_, &desc);
  std::atomic<bool> stop{false};
  std::thread shower([&] {
    while (!stop) DDBlt(object_, &client_);
  });
  for (int i = 0; i < 300; ++i) add(panel, (std::string("line ") + std::to_string(i)).c_str());
  stop = true;
  shower.join();
  ASSERT_EQ(panel->lines().size(), 2u);
  EXPECT_EQ(panel->lines().back()->text(), "line 299");
}

}  // namespace
