// File maps of generated files: the title, column and entry lines of the
// video map (every version) and the sound map (version 3), appended to what
// the text file holds, and false on Cancel or a failed write.
#include "export/file_map.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "archive/frame_list_v3.h"
#include "platform/files.h"
#include "wav_test_support.h"

namespace brisca {
namespace {

// Kept with its "\r\n" because it is the whole line as written; Lines() strips that end, so the
// tests add it back before comparing.
constexpr char kVideoColumns[] =
    " Index      Date         Time     DifTime                      Size     BWC   Width   Height    Cmp    Type     "
    "Odd    SIdx\r\n";
constexpr char kSoundColumns[] =
    " Index      Date         Time     DifTime                      Size     Len    SPS      BPS    PackType\r\n";

// Lines without their "\r\n" ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  // Each round stops at the next "\r\n" and resumes two characters after it, so "a\r\n\r\n" gives
  // "a" and "" and leaves at on 5, the text's size. An unterminated tail is not returned as a
  // line; it leaves at short of the size and fails the check below.
  for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(text.substr(at, end - at));
  }
  EXPECT_EQ(at, text.size()) << "text after the last line end";
  return lines;
}

class FileMap : public ::testing::Test {
 protected:
  // Replaces fragment_, path_ and list_ together, so a reference from an earlier call dangles
  // after the next one. The tests compare the map with fragment_, which describes the list opened
  // last.
  TFrameList& Open(int version, int frames, bool sound) {
    archive_gen::FragmentSpec spec;
    spec.version = version;
    spec.kind = archive_gen::FrameKind::Opaque;
    spec.frames = frames;
    spec.width = 48;
    spec.height = 16;
    spec.sound = sound;
    spec.soundBlockMs = 40;
    // 2025/12/09 10:00:00.000
    spec.startMs = 46'000LL * 86'400'000 + 10 * 3'600'000;
    fragment_ = archive_test::Build(spec);
    path_ = archive_test::WriteFragment(folder_, "cam.kvf", fragment_);
    list_ = CreateFrameList(0, path_);
    EXPECT_NE(list_, nullptr);
    return *list_;
  }
  std::string Text() const {
    const auto bytes = playback_testing::ReadAll(MapName());
    return {bytes.begin(), bytes.end()};
  }
  std::string MapName() const { return folder_ / "map.txt"; }

  testing_support::TempFolder folder_;
  archive_gen::Fragment fragment_;
  std::string path_;
  std::unique_ptr<TFrameList> list_;
};

TEST_F(FileMap, VideoMapOfEveryVersionHasATitleColumnsAndALinePerFrame) {
  for (int version : {0, 1, 2, 3}) {
    SCOPED_TRACE(version);
    // SaveFileMap appends, so without this each version's lines would follow those of the version
    // before and the line count would be wrong.
    platform::DeleteFile(MapName());
    TFrameList& list = Open(version, 3, false);
    ASSERT_TRUE(SaveFileMap(list, MapName()));
    const auto lines = Lines(Text());
    // Version 3 has a sound map also when it has no sound.
    ASSERT_EQ(lines.size(), version == 3 ? 9u : 6u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "VIDEO MAP (file " + path_ + ")");
    EXPECT_EQ(lines[2] + "\r\n", kVideoColumns);
    // Starting from 0 makes the first frame's step equal its own DifTime.
    int previousDifTime = 0;
    for (int i = 0; i < 3; ++i) {
      const auto& f = fragment_.frames[static_cast<size_t>(i)];
      int index = -1, year, month, day, hour, minute, second, ms, difTime, stepS, stepMs, stepDif, size, bwc, width,
          height, cmp, type, odd, sIdx;
      // A space in the format matches a run of blanks, so this checks values but not column
      // widths. ASSERT stops here on a short parse, because the variables after index would be
      // read uninitialised.
      ASSERT_EQ(std::sscanf(lines[3 + static_cast<size_t>(i)].c_str(),
                            "%d %d/%d/%d %d:%d:%d:%d %d %d:%d %d %d %d %d %d %d %d %d %d", &index, &year, &month, &day,
                            &hour, &minute, &second, &ms, &difTime, &stepS, &stepMs, &stepDif, &size, &bwc, &width,
                            &height, &cmp, &type, &odd, &sIdx),
                20)
          << lines[3 + static_cast<size_t>(i)];
      EXPECT_EQ(index, i);
      // Time of day in milliseconds: frames are 40 ms apart from 10:00, so frame 2 reads
      // 10:00:00:080, which is 36,000,080.
      EXPECT_EQ(hour * 3'600'000 + minute * 60'000 + second * 1000 + ms, 10 * 3'600'000 + 40 * i);
      EXPECT_EQ(size, f.size);
      EXPECT_EQ(type, f.type);
      EXPECT_EQ(width, f.width);
      EXPECT_EQ(height, f.height);
      EXPECT_EQ(odd, f.odd);
      EXPECT_EQ(sIdx, f.sIdx);
      if (i > 0) {
        EXPECT_EQ(stepS * 1000 + stepMs, 40);
      }
      EXPECT_EQ(stepDif, difTime - previousDifTime);
      previousDifTime = difTime;
    }
    if (version == 3) {
      // Compares the second frame's line character by character, padding and trailing blank
      // included, which the sscanf above cannot see.
      EXPECT_EQ(lines[4],
                "      1  2025/12/09  10:00:00:040      40    00:040      40    2048       0      48      16       0  "
                "     5       0      -1 ");
    }
  }
}

TEST_F(FileMap, Version3AddsASoundMapAndSavingAgainAppendsTheSameText) {
  TFrameList& list = Open(3, 3, true);
  auto* v3 = dynamic_cast<TFrameList_v3*>(&list);
  ASSERT_NE(v3, nullptr);
  const size_t blocks = fragment_.sounds.size();
  // With no blocks the loop below would pass without checking a line.
  ASSERT_GT(blocks, 0u);
  ASSERT_TRUE(SaveFileMap(list, MapName()));
  const std::string once = Text();
  const auto lines = Lines(once);
  // Six lines of video map (blank, title, columns, three frames), then three sound heading lines
  // and one per block; block i is therefore at lines[9 + i].
  ASSERT_EQ(lines.size(), 6u + 3u + blocks);
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(lines[7], "SOUND MAP (file " + path_ + ")");
  EXPECT_EQ(lines[8] + "\r\n", kSoundColumns);
  for (size_t i = 0; i < blocks; ++i) {
    const auto& s = fragment_.sounds[i];
    int index = -1, year, month, day, hour, minute, second, ms, difTime, stepS, stepMs, stepDif, size, len, sps, bps,
        packType;
    ASSERT_EQ(std::sscanf(lines[9 + i].c_str(), "%d %d/%d/%d %d:%d:%d:%d %d %d:%d %d %d %d %d %d %d", &index, &year,
                          &month, &day, &hour, &minute, &second, &ms, &difTime, &stepS, &stepMs, &stepDif, &size, &len,
                          &sps, &bps, &packType),
              17)
        << lines[9 + i];
    EXPECT_EQ(index, static_cast<int>(i));
    EXPECT_EQ(size, s.size);
    EXPECT_EQ(len, s.len);
    EXPECT_EQ(sps, s.sps);
    EXPECT_EQ(bps, s.bps);
    EXPECT_EQ(packType, s.packType);
  }
  ASSERT_TRUE(SaveFileMap(list, MapName()));
  EXPECT_EQ(Text(), once + once);
}

TEST_F(FileMap, CancelAndAFailedWriteGiveFalse) {
  TFrameList& list = Open(3, 10, false);
  {
    // Registers itself as the progress provider and unregisters when the block ends, so the two
    // failed writes below return false without a Cancel.
    export_test::CancellingProgress progress(4);
    EXPECT_FALSE(SaveFileMap(list, MapName()));
    // The lines before Cancel stay.
    EXPECT_EQ(Lines(Text()).size(), 3u + 4u);
  }
  // This device opens but refuses the data for lack of space; the next path cannot be opened,
  // since its folder does not exist.
  EXPECT_FALSE(SaveFileMap(list, "/dev/full"));
  EXPECT_FALSE(SaveFileMap(list, folder_ / "missing/map.txt"));
}

}  // namespace
}  // namespace brisca
