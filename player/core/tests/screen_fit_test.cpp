// Fitting remembered geometry and list indexes to what the machine has now.
#include "veltro/screen_fit.h"

#include <gtest/gtest.h>

#include <vector>

using namespace veltro;

namespace {

const std::vector<TScreenRect> kTwoScreens = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};

struct FitCase {
  const char* what;
  TScreenRect window;
  TScreenRect fitted;
};

TEST(ScreenFit, WindowsLandWhollyOnTheScreenTheyOverlapMost) {
  const FitCase cases[] = {
      {"inside stays", {100, 100, 800, 600}, {100, 100, 800, 600}},
      {"on the second screen stays", {2000, 10, 800, 600}, {2000, 10, 800, 600}},
      {"off every screen goes to the first", {5000, 5000, 800, 600}, {1120, 480, 800, 600}},
      {"negative origin comes back", {-300, -50, 800, 600}, {0, 0, 800, 600}},
      {"mostly on the second is pulled into it", {2900, 100, 800, 600}, {2400, 100, 800, 600}},
      {"larger than its screen shrinks", {1900, 0, 3000, 2000}, {1920, 0, 1280, 1024}},
      {"across both goes to the larger share", {1500, 0, 800, 600}, {1120, 0, 800, 600}},
  };
  for (const FitCase& c : cases) EXPECT_EQ(FitWindowOnScreens(c.window, kTwoScreens), c.fitted) << c.what;
}

TEST(ScreenFit, MinimumSizeHoldsUnlessTheScreenIsSmaller) {
  EXPECT_EQ(FitWindowOnScreens({0, 0, 100, 100}, kTwoScreens, 640, 500), (TScreenRect{0, 0, 640, 500}));
  const std::vector<TScreenRect> tiny = {{0, 0, 600, 400}};
  EXPECT_EQ(FitWindowOnScreens({0, 0, 100, 100}, tiny, 640, 500), (TScreenRect{0, 0, 600, 400}));
}

TEST(ScreenFit, WithoutScreensTheWindowStays) {
  EXPECT_EQ(FitWindowOnScreens({-9, -9, 10, 10}, {}), (TScreenRect{-9, -9, 10, 10}));
}

TEST(ScreenFit, ListIndexesOutsideTheListTakeTheFallback) {
  EXPECT_EQ(FitListIndex(3, 8, 0), 3);
  EXPECT_EQ(FitListIndex(8, 8, 3), 3);
  EXPECT_EQ(FitListIndex(-1, 8, 3), 3);
  EXPECT_EQ(FitListIndex(0, 0, -1), -1);
}

}  // namespace
