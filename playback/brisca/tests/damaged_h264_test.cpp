// Damaged H.264 (and JPEG) files through the built library with the real
// decoders: every frame sought, and stepped to back and forth across the
// damage, shows the picture of the frame the port reports or no picture at
// all, never one of another time; every step moves; frames outside the
// damaged group show their own pictures; key frames over 1 MiB decode.
#include <gtest/gtest.h>

#include <string>

#include "h264_port_fixture.h"

namespace {

using archive_gen::FrameDamage;

using DamagedH264 = playback_testing::H264PortTest;
using playback_testing::Shown;

struct DamageCase {
  const char* name;
  FrameDamage damage;
  int frame;  // the frame damaged
  // Frames (in the damaged file's order) that may show no picture; every
  // other frame shows its own.
  int emptyFrom, emptyTo;
  archive_gen::FrameKind kind = archive_gen::FrameKind::H264;
};

class DamagedFiles : public DamagedH264, public ::testing::WithParamInterface<DamageCase> {
 protected:
  // A picture of the frame reported, or none where the damage allows it.
  void Check(const Shown& shown, const std::string& what) {
    const DamageCase& c = GetParam();
    SCOPED_TRACE(what + ": frame " + std::to_string(shown.reported));
    if (shown.pictured) {
      EXPECT_EQ(*shown.pictured, shown.reported) << "a picture of another time under the frame's number";
    } else {
      EXPECT_TRUE(shown.reported >= c.emptyFrom && shown.reported <= c.emptyTo)
          << "no picture for a frame outside the damaged group";
    }
  }
};

TEST_P(DamagedFiles, ShowTheirOwnPictureOrNone) {
  const DamageCase& c = GetParam();
  std::string error;
  auto spec = Spec(100, 176, 144);
  spec.kind = c.kind;
  auto fragment = archive_gen::BuildFragment(spec, &error);
  ASSERT_TRUE(fragment) << error;
  ASSERT_TRUE(archive_gen::DamageFrame(*fragment, c.frame, c.damage));
  ASSERT_NO_FATAL_FAILURE(Open(*fragment, 176, 144));
  const int32_t count = static_cast<int32_t>(fragment_.frames.size());

  for (int32_t i = 0; i < count; ++i) {
    Check(Seek(i), "sought in order");
    Check(Seek(i), "sought again");
  }
  // Jumps across the file, back and forth between groups.
  for (int32_t i = 0; i < count; ++i) {
    Check(Seek((i * 37) % count), "sought by a jump");
    Check(Seek(count - 1 - i), "sought after the jump");
  }

  Shown at = Seek(count - 1);
  while (at.reported > 0) {
    const Shown back = (api_.oneByOneBack(port_), Look());
    EXPECT_LT(back.reported, at.reported) << "a step back from " << at.reported << " moves back";
    if (back.reported >= at.reported) break;
    Check(back, "stepped back");
    at = back;
  }
  while (at.reported < count - 1) {
    const Shown forth = (api_.oneByOne(port_), Look());
    EXPECT_GT(forth.reported, at.reported) << "a step from " << at.reported << " moves on";
    if (forth.reported <= at.reported) break;
    Check(forth, "stepped forth");
    at = forth;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedFiles,
    ::testing::Values(DamageCase{"FrameZeroed", FrameDamage::Zeroed, 60, 60, 74},
                      DamageCase{"FrameCut", FrameDamage::Cut, 60, 60, 74},
                      DamageCase{"KeyFrameZeroed", FrameDamage::Zeroed, 75, 75, 99},
                      DamageCase{"KeyFrameCut", FrameDamage::Cut, 50, 50, 74},
                      DamageCase{"KeyHeaderFailsItsCheck", FrameDamage::BadHeaderCheck, 75, 75, 99},
                      DamageCase{"FrameHeaderFailsItsCheck", FrameDamage::BadHeaderCheck, 60, 60, 74},
                      DamageCase{"KeyWithoutParameterSets", FrameDamage::NoParameterSets, 50, 50, 74},
                      // Frames 25 to 48 lost their key frame; the later
                      // groups are whole, one place earlier.
                      DamageCase{"KeyRecordRemoved", FrameDamage::RecordRemoved, 25, 25, 48},
                      DamageCase{"FrameRecordRemoved", FrameDamage::RecordRemoved, 60, 59, 73},
                      DamageCase{"FileEndsInsideAFrame", FrameDamage::FileEndsInside, 60, 60, 60},
                      DamageCase{"JpegFrameZeroed", FrameDamage::Zeroed, 60, 60, 60, archive_gen::FrameKind::JpegColour}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// A 4608 x 2592 camera picture coded 4:4:4 makes key frames larger than 1 MiB.
TEST_F(DamagedH264, KeyFramesOverOneMebibyteDecode) {
  auto spec = Spec(4, 4608, 2592);
  spec.gop = 2;
  spec.cameraLike = true;
  spec.h264Chroma = archive_gen::H264Chroma::Yuv444;
  std::string error;
  auto fragment = archive_gen::BuildFragment(spec, &error);
  ASSERT_TRUE(fragment) << error;
  ASSERT_GT(fragment->frames[0].size, 1 << 20) << "the key frame is larger than 1 MiB: " << fragment->frames[0].size;
  ASSERT_NO_FATAL_FAILURE(Open(*fragment, 1024, 576));
  for (const int32_t frame : {1, 3, 0, 2}) {
    const Shown shown = Seek(frame);
    EXPECT_EQ(shown.reported, frame);
    EXPECT_EQ(shown.pictured, frame) << "frame " << frame << " shows its own picture";
  }
}

}  // namespace
