// The WAV and file-map exports on ports: refused for bad ports and names and
// while another export runs, and the port's clock as it was afterwards.
#include <gtest/gtest.h>

#include <string>

#include "brisca/brisca_api.h"
#include "brisca_test_support.h"
#include "export/export_turn.h"
#include "platform/files.h"
#include "port_table.h"

namespace {

using brisca_test::LibraryTest;

// Opens two ports on generated files, port 0 with sound and port 1 without, and calls both exports
// on them. One test checks that refused calls return 0 and leave no file behind; the other checks
// that an export keeps the port playing or paused. All targets lie in the test's own folder.
class WavAndMapExports : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    archive_gen::FragmentSpec spec = RawSpec(3, 50);
    spec.sound = true;
    ASSERT_EQ(Korv_Play_OpenFile(0, WriteFragment("sound.kvf", spec).c_str()), 1);
    ASSERT_EQ(Korv_Play_OpenFile(1, WriteFragment("v2.frg", RawSpec(2, 10)).c_str()), 1);
  }
  void TearDown() override {
    Korv_Play_CloseFile(0);
    Korv_Play_CloseFile(1);
    LibraryTest::TearDown();
  }
  // Dereferences the port's engine unchecked, so ask only about ports that SetUp opened.
  static bool Playing(int32_t port) { return brisca::PortAt(port)->engine->IsPlaying(); }
  std::string Target(const std::string& name) const { return folder_ / name; }
};

TEST_F(WavAndMapExports, RefusedForBadPortsNamesAndWhileAnotherExportRuns) {
  for (int32_t port : {2, 255, 256, -1}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(Korv_Play_ExportToWav(port, 0, 100, Target("a.wav").c_str()), 0);
    EXPECT_EQ(Korv_Play_SaveFileMap(port, Target("a.txt").c_str()), 0);
  }
  EXPECT_EQ(Korv_Play_ExportToWav(0, 0, 100, nullptr), 0);
  EXPECT_EQ(Korv_Play_SaveFileMap(0, nullptr), 0);
  {
    // Holds the export turn until the block ends. The arguments below are otherwise valid, so only
    // the held turn can refuse them; the map export of port 1 further down needs it free again.
    brisca::ExportTurn running;
    ASSERT_TRUE(running.Taken());
    EXPECT_EQ(Korv_Play_ExportToWav(0, 0, 100, Target("a.wav").c_str()), 0);
    EXPECT_EQ(Korv_Play_SaveFileMap(0, Target("a.txt").c_str()), 0);
  }
  // The refused calls share these two names, so one check each covers them all.
  EXPECT_FALSE(platform::FileExists(Target("a.wav")));
  EXPECT_FALSE(platform::FileExists(Target("a.txt")));
  // A version-2 file has no sound blocks; its map has frames.
  EXPECT_EQ(Korv_Play_ExportToWav(1, 0, 100, Target("v2.wav").c_str()), 0);
  EXPECT_FALSE(platform::FileExists(Target("v2.wav")));
  EXPECT_EQ(Korv_Play_SaveFileMap(1, Target("v2.txt").c_str()), 1);
}

TEST_F(WavAndMapExports, ThePortsClockIsAsItWasAfterwards) {
  // The second pass exports onto the files the first pass wrote, so existing targets must be
  // accepted too.
  for (bool playing : {true, false}) {
    SCOPED_TRACE(playing);
    if (playing) {
      ASSERT_EQ(Korv_Play_Play(0, nullptr), 1);
    } else {
      ASSERT_EQ(Korv_Play_Pause(0, 1), 1);
    }
    ASSERT_EQ(Playing(0), playing);
    EXPECT_EQ(Korv_Play_ExportToWav(0, 0, 100, Target("a.wav").c_str()), 1);
    EXPECT_EQ(Playing(0), playing);
    EXPECT_EQ(Korv_Play_SaveFileMap(0, Target("a.txt").c_str()), 1);
    EXPECT_EQ(Playing(0), playing);
  }
}

}  // namespace
