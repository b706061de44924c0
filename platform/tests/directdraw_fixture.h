// A fixture for DirectDraw model tests: default display configuration and no
// pending failures around each test, a display, and surfaces made on it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/directdraw.h"

namespace platform_tests {

class DirectDrawFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::dd::ResetForTests();
    ASSERT_EQ(platform::dd::CreateDisplay(&display_), platform::dd::DD_OK);
  }
  void TearDown() override { platform::dd::ResetForTests(); }

  std::unique_ptr<platform::dd::Surface> Make(platform::dd::PixelFormat format, int32_t width, int32_t height) {
    std::unique_ptr<platform::dd::Surface> surface;
    EXPECT_EQ(display_->CreateSurface(platform::dd::SurfaceDesc{false, width, height, format, true}, &surface),
              platform::dd::DD_OK);
    return surface;
  }

  std::unique_ptr<platform::dd::Display> display_;
};

}  // namespace platform_tests
