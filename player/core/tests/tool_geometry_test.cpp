// The printed frame's place on the page and the 4:3 fit of the video area.
#include <gtest/gtest.h>

#include "veltro/frame_print_layout.h"
#include "veltro/video_area_fit.h"

using namespace veltro;

namespace {

TEST(FramePrintLayout, HalfFramesPrintWithTheProportionsTheyShow) {
  const struct {
    PrintSize picture;
    PrintSize corrected;
  } cases[] = {
      {{720, 272}, {720, 544}}, {{180, 272}, {180, 136}}, {{704, 288}, {704, 288}},
      {{720, 576}, {720, 576}}, {{272, 720}, {272, 720}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CorrectedPrintSize(c.picture), c.corrected) << c.picture.width << "x" << c.picture.height;
  }
  // On an A4 page at 600 dpi: the full width, and the height of 720 x 544.
  const std::optional<PrintSize> printed = FitPictureOnPage(CorrectedPrintSize({720, 272}), {4960, 7015});
  ASSERT_TRUE(printed.has_value());
  EXPECT_EQ(printed->width, 4960);
  EXPECT_EQ(printed->height, 3747);  // 4960 * 544 / 720 = 3747.5, truncated
}

TEST(FramePrintLayout, ThePictureFillsThePageOneWayAndFitsTheOther) {
  const struct {
    const char* label;
    PrintSize picture;
    PrintSize page;
    PrintSize printed;
  } cases[] = {
      {"wide, enlarged to the page's width", {400, 300}, {2000, 3000}, {2000, 1500}},
      {"wide, enlarged then held by the page's height", {400, 300}, {2000, 1000}, {1333, 1000}},
      {"tall, enlarged to the page's height", {300, 600}, {2000, 3000}, {1500, 3000}},
      {"tall, enlarged then held by the page's width", {300, 600}, {1000, 3000}, {1000, 2000}},
      {"larger than the page, shrunk", {2000, 1000}, {1000, 1000}, {1000, 500}},
      {"exactly the page", {1000, 1000}, {1000, 1000}, {1000, 1000}},
  };
  for (const auto& c : cases) {
    const std::optional<PrintSize> printed = FitPictureOnPage(c.picture, c.page);
    ASSERT_TRUE(printed.has_value()) << c.label;
    EXPECT_EQ(*printed, c.printed) << c.label;
  }
}

TEST(FramePrintLayout, AnEmptyPictureOrPageHasNoPlace) {
  for (const auto& [picture, page] : {std::pair<PrintSize, PrintSize>{{0, 0}, {1000, 1000}},
                                      {{720, 0}, {1000, 1000}},
                                      {{0, 576}, {1000, 1000}},
                                      {{720, 576}, {0, 0}},
                                      {{-1, 576}, {1000, 1000}}}) {
    EXPECT_FALSE(FitPictureOnPage(picture, page).has_value()) << picture.width << "x" << picture.height;
  }
}

TEST(VideoAreaFit, TooTallGivesHeightAwayTooWideGivesWidthAway) {
  const struct {
    const char* label;
    int32_t width, height;
    bool diagram, control;
    VideoAreaFit fit;
  } cases[] = {
      {"too tall, the diagram grows", 800, 700, true, true, {.diagramGrowth = 100}},
      {"too tall without the diagram, the window gets lower", 800, 700, false, true, {.windowHeightChange = -100}},
      {"too wide, the camera list grows", 1000, 600, true, true, {.controlGrowth = 200}},
      {"too wide without the camera list, the window gets narrower", 1000, 600, true, false,
       {.windowWidthChange = -200}},
      {"already 4:3", 800, 600, true, true, {}},
      {"rounded to whole pixels", 801, 601, true, true, {.controlGrowth = 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FitVideoAreaTo4x3(c.width, c.height, c.diagram, c.control), c.fit) << c.label;
  }
}

}  // namespace
