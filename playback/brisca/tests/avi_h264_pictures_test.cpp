// An AVI of an H.264 recording shows every frame at its own time: each
// picture read back from the AVI carries the stamp of the frame whose time
// it is written at, and every frame of the range has its picture, the last
// one too. Range exports through a port whose window shows a frame of the
// range, and list exports with burnt-in text, at 25 and at 1 frame a second,
// from a key frame and from inside a group; a frame that does not decode
// leaves its place empty and the frames after it keep theirs.
#include <algorithm>
#include <map>
#include <ostream>

#include "export_client.h"

namespace {

using namespace export_client;

// The recording: 320 x 240 pictures, no enlarging or scaling on export.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kGop = 10;
constexpr int64_t kAviPositionMs = 40;
// Burnt-in camera name, date and time below the stamp, in white.
constexpr int32_t kBurnIn = 0x2 | 0x4 | 0x8 | 0x10 | 0x20;
constexpr int32_t kNoProgress = 0x100;

struct PictureCase {
  const char* name;
  int intervalMs;
  int frames;
  int32_t first;
  int32_t last;
  bool listWithText;  // the whole file through the list export, with text
  int32_t broken = -1;  // a frame whose data is zeroed: it has no picture
};

void PrintTo(const PictureCase& c, std::ostream* out) { *out << c.name; }

class AviH264Pictures : public ExportClient, public ::testing::WithParamInterface<PictureCase> {
 protected:
  // The frame of the fragment each picture of the AVI shows, by its position
  // (40 ms each); -1 for a picture whose stamp is none of the frames'.
  static std::map<int64_t, int32_t> PicturesOf(const std::string& avi, const archive_gen::Fragment& fragment,
                                               int camera) {
    std::map<int64_t, int32_t> pictures;
    for (const auto& [position, stamp] : StampsOf(avi, kWidth, kHeight)) {
      const auto shown = std::find_if(fragment.frames.begin(), fragment.frames.end(), [&](const auto& frame) {
        return stamp == archive_gen::Stamp{camera, frame.ms};
      });
      pictures[position] =
          shown == fragment.frames.end() ? -1 : static_cast<int32_t>(shown - fragment.frames.begin());
    }
    return pictures;
  }
};

TEST_P(AviH264Pictures, EachPictureIsTheFrameOfItsTime) {
  const PictureCase& c = GetParam();
  archive_gen::FragmentSpec spec;
  spec.kind = archive_gen::FrameKind::H264;
  spec.width = kWidth;
  spec.height = kHeight;
  spec.frames = c.frames;
  spec.frameIntervalMs = c.intervalMs;
  spec.gop = kGop;
  spec.startMs = kStartMs;
  std::string error;
  const auto fragment = archive_gen::BuildFragment(spec, &error);
  ASSERT_TRUE(fragment) << error;
  std::vector<uint8_t> bytes = fragment->bytes;
  if (c.broken >= 0) {
    const archive_gen::ExpectedFrame& broken = fragment->frames[static_cast<size_t>(c.broken)];
    std::fill_n(bytes.begin() + broken.offset, broken.size, uint8_t{0});
  }
  const std::string source = folder_ / "in.kvf";
  ASSERT_TRUE(archive_gen::WriteBytes(source, bytes));

  const std::string avi = folder_ / "out.avi";
  if (c.listWithText) {
    Names names;
    names.names.push_back(source);
    ASSERT_EQ(exportList_(kBurnIn | kNoProgress, &names, avi.c_str(), nullptr), 1);
  } else {
    const int32_t port = Open(source);
    ASSERT_GE(port, 0);
    const auto showFrame =
        platform::GetProc<decltype(&Korv_Play_SetCurrentFrameNum)>(brisca_, "Korv_Play_SetCurrentFrameNum");
    ASSERT_NE(showFrame, nullptr);
    ASSERT_TRUE(showFrame(port, c.first + 2));
    ASSERT_TRUE(exportToAvi_(port, c.first, c.last, avi.c_str()));
  }
  EXPECT_EQ(DecodeErrors(avi), "");

  // The AVI writer puts a picture at its time's position, and never at or
  // before the last one's: the first lands at position 1.
  std::map<int64_t, int32_t> expected;
  const int64_t firstMs = fragment->frames[static_cast<size_t>(c.first)].ms;
  int64_t position = 0;
  for (int32_t i = c.first; i <= c.last; ++i) {
    if (i == c.broken) continue;
    const int64_t ms = fragment->frames[static_cast<size_t>(i)].ms;
    position = std::max((ms - firstMs) / kAviPositionMs, position + 1);
    expected[position] = i;
  }
  EXPECT_EQ(PicturesOf(avi, *fragment, spec.camera), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, AviH264Pictures,
    ::testing::Values(PictureCase{"key_frame_25_fps", 40, 40, 0, 39, false},
                      PictureCase{"mid_group_25_fps", 40, 40, 13, 36, false},
                      PictureCase{"key_frame_1_fps", 1000, 25, 10, 24, false},
                      PictureCase{"mid_group_1_fps", 1000, 25, 4, 21, false},
                      PictureCase{"text_25_fps", 40, 40, 0, 39, true},
                      PictureCase{"text_1_fps", 1000, 25, 0, 24, true},
                      PictureCase{"broken_before_key_frame", 40, 40, 0, 39, false, 19},
                      PictureCase{"broken_with_text", 1000, 25, 0, 24, true, 9}),
    [](const ::testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

}  // namespace
