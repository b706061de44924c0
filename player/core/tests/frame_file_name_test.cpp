// Names made from a frame's time and a camera name out of a file header.
#include "veltro/frame_file_name.h"

#include <gtest/gtest.h>

using namespace veltro;

namespace {

constexpr TDateTime kFrame = 41780 + (13 * 3600 + 5 * 60 + 7) / 86400.0;  // 2014-05-21 13:05:07

TEST(FrameFileName, TimeThenCameraName) {
  EXPECT_EQ(SavedFrameName(kFrame, "Cam1"), "2014_05_21  13h 05n 07s  Cam1");
  EXPECT_EQ(SavedFrameName(kFrame, ""), "2014_05_21  13h 05n 07s  ");
  EXPECT_EQ(PrintedFrameCaption(kFrame, "Cam1"), "Date: 21.05.2014    Time: 13:05:07    Camera: Cam1");
}

TEST(FrameFileName, CameraNamesCannotLeaveTheFolderOrBreakTheName) {
  const struct {
    const char* name;
    const char* safe;
  } cases[] = {
      {"..\\..\\Windows\\evil", ".._.._Windows_evil"},
      {"../etc/passwd", ".._etc_passwd"},
      {"C:cam", "C_cam"},
      {"a*b?c\"d<e>f|g", "a_b_c_d_e_f_g"},
      {"tab\there\nline\x7f", "tab_here_line_"},
      {"Камера 1", "Камера 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeFileNamePart(c.name), c.safe) << c.name;
  EXPECT_EQ(SavedFrameName(kFrame, "a/b"), "2014_05_21  13h 05n 07s  a_b");
}

}  // namespace
