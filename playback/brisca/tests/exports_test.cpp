// The exports on generated fragments: neutral answers for bad ports, file
// and frame information, modes, refused client values, the unsupported
// stream-player functions and their message boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/create_frame_list.h"
#include "brisca/brisca_api.h"
#include "brisca_test_support.h"
#include "platform/clock.h"
#include "port_table.h"

namespace {

using brisca_test::LibraryTest;
using brisca_test::MessageBoxes;

// NaN makes every ordered comparison false, so a check written only as "refuse when the value is
// <= 0" would let it through. That is why it is tried apart from zero and the negative values.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class Exports : public LibraryTest {};

// Opening port 3 stretches the table over ports 0 to 3 with only the last one filled, so the loop
// meets an empty slot as well as numbers past the end. The port -1 is left out of the loop because
// the setters read it as all ports.
TEST_F(Exports, BadPortsGetNeutralAnswers) {
  const std::string path = WriteFragment("a.frg", RawSpec(3, 10));
  ASSERT_EQ(Korv_Play_OpenFile(3, path.c_str()), 1);
  brisca_api::TVideoRect rect{1, 2, 3, 4};
  // No picture has a negative size, so -5 still standing after the loop proves that GetPictureSize
  // stored nothing through either pointer.
  int32_t width = -5, height = -5;
  // Port 0 lies inside the table but holds nothing; 4 lies beyond it.
  for (int32_t port : {0, 4, 255, 256, -7 * 1000, 1 << 30}) {
    SCOPED_TRACE(port);
    // Every answer is brought to a double, with pointers reduced to whether they are null, so that
    // one comparison with 0.0 serves booleans, counts, times and strings. The lambdas capture the
    // loop's port by reference, so the list is built anew for each port and must not outlive its
    // round.
    const std::vector<std::pair<const char*, std::function<double()>>> answers = {
        {"Play", [&] { return Korv_Play_Play(port, nullptr); }},
        {"PlayEx", [&] { return Korv_Play_PlayEx(port, nullptr, 1); }},
        {"Stop", [&] { return Korv_Play_Stop(port); }},
        {"RefreshPlay", [&] { return Korv_Play_RefreshPlay(port); }},
        {"PlaySound", [&] { return Korv_Play_PlaySound(port, 0); }},
        {"StopSound", [&] { return Korv_Play_StopSound(port); }},
        {"SetPlayPos", [&] { return Korv_Play_SetPlayPos(port, 0.5); }},
        {"OneByOne", [&] { return Korv_Play_OneByOne(port); }},
        {"OneByOneBack", [&] { return Korv_Play_OneByOneBack(port); }},
        {"GetCurrentSpeed", [&] { return Korv_Play_GetCurrentSpeed(port); }},
        {"SetFileEndMsg", [&] { return Korv_Play_SetFileEndMsg(port, nullptr, 1); }},
        {"SetPostFrameMsg", [&] { return Korv_Play_SetPostFrameMsg(port, nullptr, 1); }},
        {"SetDisplayCallBack", [&] { return Korv_Play_SetDisplayCallBack(port, nullptr); }},
        {"GetLastError", [&] { return Korv_Play_GetLastError(port); }},
        {"GetFileVersion", [&] { return Korv_Play_GetFileVersion(port); }},
        {"GetFileDate", [&] { return Korv_Play_GetFileDate(port); }},
        {"GetFileDurationMS", [&] { return Korv_Play_GetFileDurationMS(port); }},
        {"GetFileTime", [&] { return Korv_Play_GetFileTime(port); }},
        {"GetFileTotalFrames", [&] { return Korv_Play_GetFileTotalFrames(port); }},
        {"GetControlSum", [&] { return Korv_Play_GetControlSum(port); }},
        {"GetCameraName", [&] { return Korv_Play_GetCameraName(port) != nullptr; }},
        {"GetPictureSize", [&] { return Korv_Play_GetPictureSize(port, &width, &height); }},
        {"GetCurrentFrameNum", [&] { return Korv_Play_GetCurrentFrameNum(port); }},
        {"GetCurrentFrameRate", [&] { return Korv_Play_GetCurrentFrameRate(port); }},
        {"GetPlayPos", [&] { return Korv_Play_GetPlayPos(port); }},
        {"GetPlayedTimeEx", [&] { return Korv_Play_GetPlayedTimeEx(port); }},
        {"GetCurrentFrgTime", [&] { return Korv_Play_GetCurrentFrgTime(port); }},
        {"GetFullFrameMode", [&] { return Korv_Play_GetFullFrameMode(port); }},
        {"SetZoomRect", [&] { return Korv_Play_SetZoomRect(port, 1, 1, 2.0); }},
        {"GetColorFont", [&] { return Korv_Play_GetColorFont(port); }},
        {"GetVideoRect", [&] { return Korv_Play_GetVideoRect(port) != nullptr; }},
        {"GetSkipDelayMode", [&] { return Korv_Play_GetSkipDelayMode(port); }},
        {"CloseFile", [&] { return Korv_Play_CloseFile(port); }},
    };
    for (const auto& [name, answer] : answers) EXPECT_EQ(answer(), 0.0) << name;
    // For a negative port these two setters are not called, so the test fixes no answer for them
    // at -7000.
    if (port >= 0) {
      EXPECT_EQ(Korv_Play_SetColorFont(port, 7), 0);
      EXPECT_EQ(Korv_Play_SetVideoRect(port, &rect), 0);
    }
  }
  EXPECT_EQ(width, -5) << "a bad port writes nothing";
  EXPECT_EQ(Korv_Play_GetFileTotalFrames(3), 10) << "the open port is untouched";
}

// With nothing open, an all-ports call has no port that could fail. Pause and positioning then
// answer 1, while the speed steps answer 0; SpeedStepsStopAtTheirLimits shows the other half,
// where one open port turns Fast(-1) to 1.
TEST_F(Exports, AllPortsRuleOnAnEmptyTable) {
  EXPECT_EQ(Korv_Play_Pause(-1, 1), 1);
  EXPECT_EQ(Korv_Play_SetPlayedTimeEx(-1, 0), 1);
  EXPECT_EQ(Korv_Play_Fast(-1), 0) << "false while the table is empty";
  EXPECT_EQ(Korv_Play_Slow(-1), 0);
}

// Paused by the all-ports call between two steps of their threads, every
// port shows the frame of the time its clock stopped at, so that a still
// taken then is of the time shown.
TEST_F(Exports, PortsPausedTogetherShowTheFramesOfTheirClocksTime) {
  platform::ManualClock clock(1'000'000);
  platform::SetTestClock(&clock);
  // Declared after the clock, so it is destroyed first: the library lets go of the pointer while
  // the clock still exists. Being a destructor, it also runs when a failed ASSERT leaves the test
  // early.
  struct Restore {
    ~Restore() { platform::SetTestClock(nullptr); }
  } restore;
  const std::vector<int32_t> ports = {0, 1, 2};
  for (int32_t port : ports) {
    // At the usual 40 ms a frame, 200 frames last 199 * 40 = 7960 ms. The ten rounds below advance
    // 815 ms in all, so no port reaches its end, where playing would stop for another reason.
    const std::string path = WriteFragment("p" + std::to_string(port) + ".frg", RawSpec(3, 200));
    ASSERT_EQ(Korv_Play_OpenFile(port, path.c_str()), 1);
    ASSERT_EQ(Korv_Play_Play(port, nullptr), 1);
  }
  // The steps grow from 50 to 113 ms. Each is longer than the 40 ms between frames, so the frame
  // shown before a step is out of date after it.
  for (int pause = 0; pause < 10; ++pause) {
    // Past the frames the threads showed last.
    clock.advance(50 + 7 * pause);
    // Nothing waits between the advance and this call, so a port's thread may or may not have
    // shown the new frame yet. The check below has to hold in both cases, which puts the duty on
    // the pause itself.
    ASSERT_EQ(Korv_Play_Pause(-1, 1), 1);
    for (int32_t port : ports) {
      // The engine is read straight from the port table because the comparison needs FrameForTime.
      // The played time is read once and used for both the lookup and the message, so that the two
      // speak of the same moment.
      brisca::PlayEngine& engine = *brisca::PortAt(port)->engine;
      const int64_t played = engine.PlayedMs();
      EXPECT_EQ(engine.CurrentFrame(), engine.FrameForTime(played)) << "port " << port << " at " << played << " ms";
    }
    // Resuming is needed before the next advance, since a paused port's played time would not
    // follow the clock. After the tenth round the ports are left running and are closed in that
    // state.
    ASSERT_EQ(Korv_Play_Pause(-1, 0), 1);
  }
  // The ports are closed while the manual clock is still installed and alive, because Restore acts
  // only when the test's scope ends.
  for (int32_t port : ports) EXPECT_EQ(Korv_Play_CloseFile(port), 1);
}

TEST_F(Exports, FileInformation) {
  auto spec = RawSpec(3, 10);
  spec.fileDate = archive_gen::FileDateMode::FirstRecord;
  const std::string path = WriteFragment("a.frg", spec);
  ASSERT_EQ(Korv_Play_OpenFile(0, path.c_str()), 1);
  EXPECT_EQ(Korv_Play_GetFileVersion(0), 3);
  // Dates count days, with the time of day as the fraction. The first record lies at 45000 +
  // 10/24, that is 10:00, and the two answers split it: the date keeps the whole days, the first
  // frame's time keeps the fraction.
  EXPECT_EQ(Korv_Play_GetFileDate(0), 45000.0) << "midnight of the header's date";
  EXPECT_NEAR(Korv_Play_GetFirstFrameTime(0), 10.0 / 24.0, 1e-9) << "the date is cleared";
  EXPECT_EQ(Korv_Play_GetFileTotalFrames(0), 10);
  EXPECT_EQ(Korv_Play_GetNumTotalFrames(0), 10);
  // The duration runs from the first frame to the last, not past it: 10 frames have 9 gaps of 40
  // ms, so 360 and not 400.
  EXPECT_EQ(Korv_Play_GetFileDurationMS(0), 360u);
  EXPECT_EQ(Korv_Play_GetFileTime(0), 0);
  EXPECT_STREQ(Korv_Play_GetCameraName(0), "Камера 1");
  int32_t width = 0, height = 0;
  EXPECT_EQ(Korv_Play_GetPictureSize(0, &width, &height), 1);
  EXPECT_EQ(width, 48);
  EXPECT_EQ(height, 16);
  // One null pointer is enough to refuse the call, even though the other one is valid.
  EXPECT_EQ(Korv_Play_GetPictureSize(0, nullptr, &height), 0);

  EXPECT_EQ(Korv_Play_SetCurrentFrameNum(0, 1), 1);
  EXPECT_EQ(Korv_Play_GetCurrentFrameNum(0), 1);
  EXPECT_DOUBLE_EQ(Korv_Play_GetCurrentFrameRate(0), 25.0);
  // The position is the frame's index over the last index, so frame 1 of frames 0 to 9 gives 1/9
  // and the last frame gives exactly 1.
  EXPECT_DOUBLE_EQ(Korv_Play_GetPlayPos(0), 1.0 / 9.0);
  EXPECT_EQ(Korv_Play_GetSdkVersion(), (4u << 24) | (2u << 16) | 2u);
  // The first and last frames have a neighbour on one side only, so they are tried along with one
  // from the middle. All must give 1000 / 40 = 25.
  for (const int32_t frame : {0, 3, 9}) {
    EXPECT_EQ(Korv_Play_SetCurrentFrameNum(0, frame), 1);
    EXPECT_DOUBLE_EQ(Korv_Play_GetCurrentFrameRate(0), 25.0) << "the file's rate at frame " << frame;
  }
}

// The current folder belongs to the whole process, so the answers are kept in variables and the
// old folder is put back before anything is checked. The frame count is then read with the folder
// already changed, so the open list must not depend on it.
TEST_F(Exports, RelativeNamesAreOfTheCurrentFolder) {
  WriteFragment("a.frg", RawSpec(3, 4));
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder_.path());
  const auto opened = Korv_Play_OpenFile(0, "a.frg");
  const auto openedInfo = Korv_Play_OpenFileInfo(1, "./a.frg");
  std::filesystem::current_path(before);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(openedInfo, 1);
  EXPECT_EQ(Korv_Play_GetFileTotalFrames(0), 4);
  EXPECT_EQ(Korv_Play_OpenFile(2, "missing.frg"), 0);
}

// With a single frame the last index is 0, and dividing index by last index would be 0 / 0, which
// is NaN. The answer has to be a plain zero instead.
TEST_F(Exports, OneFramePlayPositionIsZero) {
  const std::string path = WriteFragment("one.frg", RawSpec(1, 1));
  ASSERT_EQ(Korv_Play_OpenFile(0, path.c_str()), 1);
  EXPECT_EQ(Korv_Play_GetPlayPos(0), 0.0);
}

// Both opens succeed and yet the last error is set, so a caller cannot take a nonzero last error
// to mean that the file failed to open. The information-only list on port 1 reports it too.
TEST_F(Exports, WithoutRendererEveryListKeepsTheCreationError) {
  const std::string path = WriteFragment("a.frg", RawSpec(3, 4));
  ASSERT_EQ(Korv_Play_OpenFile(0, path.c_str()), 1);
  ASSERT_EQ(Korv_Play_OpenFileInfo(1, path.c_str()), 1);
  EXPECT_EQ(Korv_Play_GetLastError(0), brisca_api::PLAY_ERR_CREATEDDOBJ);
  EXPECT_EQ(Korv_Play_GetLastError(1), brisca_api::PLAY_ERR_CREATEDDOBJ);
}

TEST_F(Exports, FileHeaderWithoutOpening) {
  const std::string path = WriteFragment("a.frg", RawSpec(2, 5));
  brisca_api::TFileHeader header{};
  ASSERT_EQ(Korv_Play_GetFileDTime(path.c_str(), &header), 1);
  EXPECT_EQ(header.FileDate, 45000.0);
  EXPECT_NEAR(header.FirstFrameTime, 10.0 / 24.0, 1e-9);
  // Five frames have 4 gaps of 40 ms, so the last lies 160 ms after the first; 86,400,000 is the
  // milliseconds in a day. The tolerance of 1e-9 day is under 0.1 ms, so an error of one
  // millisecond would fail.
  EXPECT_NEAR(header.LastFrameTime, 10.0 / 24.0 + 160.0 / 86'400'000.0, 1e-9);
  EXPECT_STREQ(header.CameraName, "Камера 1");
  // Reading a header by file name must leave the port table as it was, with no port taken even for
  // a moment afterwards.
  EXPECT_EQ(brisca::PortTableLength(), 0);
  EXPECT_EQ(Korv_Play_GetFileDTime((folder_ / "none.frg").c_str(), &header), 0);
  EXPECT_EQ(Korv_Play_GetFileDTime(path.c_str(), nullptr), 0);
}

TEST_F(Exports, ClientValuesThatAreNotNumbersAreRefused) {
  const std::string path = WriteFragment("a.frg", RawSpec(3, 10));
  ASSERT_EQ(Korv_Play_OpenFile(0, path.c_str()), 1);
  // The speed is moved to 2.0 first, so that the later "unchanged" check can tell a refused value
  // from a reset to normal speed.
  ASSERT_EQ(Korv_Play_SetCurrentSpeed(0, 2.0), 1);
  for (double bad : {kNaN, kInf, -kInf, 0.0, -1.0}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Korv_Play_SetCurrentSpeed(0, bad), 0);
    EXPECT_EQ(Korv_Play_SetCurrentSpeed(-1, bad), 0);
    EXPECT_EQ(Korv_Play_GetCurrentSpeed(0), 2.0) << "unchanged";
    EXPECT_EQ(Korv_Play_SetZoomRect(0, 0, 0, bad), 0);
  }
  for (double bad : {kNaN, kInf}) {
    EXPECT_EQ(Korv_Play_SetPlayedDTimeEx(0, bad), 0);
    EXPECT_EQ(Korv_Play_SetPlayedDTimeEx(-1, bad), 0);
  }
  EXPECT_EQ(Korv_Play_SetPlayPos(0, kNaN), 0);
  // A finite value out of range is held at the nearest limit and answered with 1; only values that
  // name no position, such as NaN, are refused. The speed below follows the same rule, with limits
  // of 1/64 and 64.
  EXPECT_EQ(Korv_Play_SetPlayPos(0, 1e300), 1);
  EXPECT_EQ(Korv_Play_GetCurrentFrameNum(0), 9) << "a huge position is held at the last frame";
  EXPECT_EQ(Korv_Play_SetCurrentSpeed(0, 1e-300), 1);
  EXPECT_EQ(Korv_Play_GetCurrentSpeed(0), 1.0 / 64.0) << "a tiny divisor is held at the limit";
  EXPECT_EQ(Korv_Play_SetCurrentSpeed(0, 1e300), 1);
  EXPECT_EQ(Korv_Play_GetCurrentSpeed(0), 64.0);
}

// The speed is a divisor: smaller is faster. Fast halves it, as the step from 16 to 8 shows, and
// stops at 1/64. Slow stops at 16 although SetCurrentSpeed accepts values up to 64, so the two
// have different upper limits.
TEST_F(Exports, SpeedStepsStopAtTheirLimits) {
  const std::string path = WriteFragment("a.frg", RawSpec(3, 10));
  ASSERT_EQ(Korv_Play_OpenFile(0, path.c_str()), 1);
  ASSERT_EQ(Korv_Play_SetCurrentSpeed(0, 1.0 / 64.0), 1);
  EXPECT_EQ(Korv_Play_Fast(0), 0);
  EXPECT_EQ(Korv_Play_GetCurrentSpeed(0), 1.0 / 64.0);
  ASSERT_EQ(Korv_Play_SetCurrentSpeed(0, 16.0), 1);
  EXPECT_EQ(Korv_Play_Slow(0), 0);
  EXPECT_EQ(Korv_Play_GetCurrentSpeed(0), 16.0);
  EXPECT_EQ(Korv_Play_Fast(-1), 1) << "every port; true while the table is not empty";
  EXPECT_EQ(Korv_Play_GetCurrentSpeed(0), 8.0);
}

TEST_F(Exports, ModesPerPortAndForAll) {
  const std::string path = WriteFragment("a.frg", RawSpec(3, 10));
  ASSERT_EQ(Korv_Play_OpenFile(0, path.c_str()), 1);
  // Port 1 is left empty between the two open ones, so each all-ports call has to pass over a hole
  // in the table and still reach port 2.
  ASSERT_EQ(Korv_Play_OpenFile(2, path.c_str()), 1);
  EXPECT_EQ(Korv_Play_SetFullFrameMode(-1, 0), 0) << "false even when set";
  EXPECT_EQ(Korv_Play_GetFullFrameMode(0), 0);
  EXPECT_EQ(Korv_Play_GetFullFrameMode(2), 0);
  EXPECT_EQ(Korv_Play_SetFullFrameMode(-1, 1), 0);
  EXPECT_EQ(Korv_Play_GetFullFrameMode(0), 1);
  EXPECT_EQ(Korv_Play_GetFullFrameMode(2), 1);
  // This setter also answers 0 when it has worked, so the getters are what count. Port 0 staying
  // at 0 shows that the mode belongs to one port.
  EXPECT_EQ(Korv_Play_SetDeinterlacingMode(2, 1), 0);
  EXPECT_EQ(Korv_Play_GetDeinterlacingMode(2), 1);
  EXPECT_EQ(Korv_Play_GetDeinterlacingMode(0), 0);
  EXPECT_EQ(Korv_Play_SetColorFont(-1, 0x00FF00), 1);
  EXPECT_EQ(Korv_Play_GetColorFont(2), 0x00FF00u);
  const brisca_api::TVideoRect rect{1, 2, 300, 400};
  EXPECT_EQ(Korv_Play_SetVideoRect(0, &rect), 1);
  ASSERT_NE(Korv_Play_GetVideoRect(0), nullptr);
  EXPECT_EQ(Korv_Play_GetVideoRect(0)->right, 300);
  EXPECT_EQ(Korv_Play_SetVideoRect(0, nullptr), 0);
  EXPECT_EQ(Korv_Play_SetSkipDelayMode(-1, 1), 1);
  EXPECT_EQ(Korv_Play_GetSkipDelayMode(0), 1);
  EXPECT_EQ(Korv_Play_GetDirectXMode(), 0);
  EXPECT_EQ(Korv_Play_SetDirectXMode(1), 1);
  EXPECT_EQ(Korv_Play_GetDirectXMode(), 1);
  // Here the 0 does mean that nothing was set: the getter still answers 0 afterwards, unlike the
  // modes above.
  EXPECT_EQ(Korv_Play_SetSharpTimeMode(1), 0);
  EXPECT_EQ(Korv_Play_GetSharpTimeMode(), 0);
  EXPECT_EQ(Korv_Play_SetFileRefCallBack(0, nullptr, nullptr), 0);
}

TEST_F(Exports, PositioningEveryPortResumesOnlyThoseThatRan) {
  const std::string path = WriteFragment("a.frg", RawSpec(3, 10));
  ASSERT_EQ(Korv_Play_OpenFile(0, path.c_str()), 1);
  ASSERT_EQ(Korv_Play_OpenFile(1, path.c_str()), 1);
  ASSERT_EQ(Korv_Play_OpenFileInfo(2, path.c_str()), 1);
  ASSERT_EQ(Korv_Play_Play(0, nullptr), 1);
  EXPECT_EQ(Korv_Play_Play(2, nullptr), 0) << "an information-only list has no clock";
  ASSERT_EQ(Korv_Play_SetPlayedTimeEx(-1, 200), 1);
  // A single step is refused while a port plays, so OneByOne serves as a probe for whether a port
  // is running. On a paused port it also moves the frame on, which the next check has to allow
  // for.
  EXPECT_EQ(Korv_Play_OneByOne(0), 0) << "port 0 runs again: no single steps";
  EXPECT_EQ(Korv_Play_OneByOne(1), 1) << "port 1 stays paused";
  // 200 ms at 40 ms a frame is frame 5. The bound of 4 leaves a frame of slack and also covers
  // port 1, which has just taken a step that port 2 has not.
  for (int32_t port : {1, 2}) EXPECT_GE(Korv_Play_GetCurrentFrameNum(port), 4) << port;
  // Only ports 1 and 2 are checked for the exact frame: port 0 resumes after being positioned and
  // may already have moved on.
  ASSERT_EQ(Korv_Play_SetCurrentFrameNum(-1, 3), 1);
  EXPECT_EQ(Korv_Play_GetCurrentFrameNum(1), 3);
  EXPECT_EQ(Korv_Play_GetCurrentFrameNum(2), 3);
  EXPECT_EQ(Korv_Play_Stop(0), 1);
  EXPECT_EQ(Korv_Play_OneByOne(0), 1);
}

// Opening leaves the port at frame 0, and the first step must go to frame 1, not show frame 0
// again. Each version is opened on port 0 without closing the one before, so opening must also
// replace what the port holds.
TEST_F(Exports, FirstSingleStepShowsTheNextFrame) {
  for (int version = 0; version <= 3; ++version) {
    SCOPED_TRACE(version);
    const std::string path = WriteFragment("v" + std::to_string(version) + ".frg", RawSpec(version, 10));
    ASSERT_EQ(Korv_Play_OpenFile(0, path.c_str()), 1);
    EXPECT_EQ(Korv_Play_OneByOne(0), 1);
    EXPECT_EQ(Korv_Play_GetCurrentFrameNum(0), 1);
  }
}

TEST_F(Exports, FrameZeroAnswersTheFilesRate) {
  struct Row {
    int version;
    double rate;
    int32_t played;
  };
  // Versions 0 to 2 keep the gap to frame 1 in frame 0; version 3 plays
  // frame 0 at 0 and answers the rate from the frames' positions.
  const Row rows[] = {{0, 10.0, -100}, {1, 10.0, -100}, {2, 10.0, -100}, {3, 10.0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version);
    auto spec = RawSpec(row.version, 10);
    // A gap of 100 ms makes the expected rate 1000 / 100 = 10, which differs from the 25 of the
    // usual 40 ms files, so a fixed default could not pass.
    spec.frameIntervalMs = 100;
    const std::string path = WriteFragment("v" + std::to_string(row.version) + ".frg", spec);
    ASSERT_EQ(Korv_Play_OpenFile(0, path.c_str()), 1);
    EXPECT_EQ(Korv_Play_GetCurrentFrameRate(0), row.rate);
    EXPECT_EQ(Korv_Play_GetPlayedTimeEx(0), row.played);
    // 50 ms after the start lies halfway between frame 0 and frame 1, and the earlier frame is
    // chosen. The played time is then the frame's own, -100 or 0 by version, not the 50 that was
    // asked for.
    ASSERT_EQ(Korv_Play_SetPlayedDTimeEx(0, archive_gen::MsToDateTime(spec.startMs + 50)), 1);
    EXPECT_EQ(Korv_Play_GetCurrentFrameNum(0), 0);
    EXPECT_EQ(Korv_Play_GetCurrentFrameRate(0), row.rate);
    EXPECT_EQ(Korv_Play_GetPlayedTimeEx(0), row.played);
  }
}

// Hooks whose decoding throws, as a failing decoder library may.
class ThrowingDecoder : public brisca::PlaybackHooks {
 public:
  bool DecodeFrame(brisca::TFrameList&, const brisca::TFrameInfo&, int32_t, brisca::DecodedPicture*) override {
    throw std::runtime_error("decoder gone");
  }
  // Drawing succeeds, so a 0 from the calls in the test below can be put down to the decoding
  // alone.
  bool DrawFrame(brisca::TFrameList&, const brisca::DecodedPicture&, platform::HWND) override { return true; }
};

TEST_F(Exports, AllPortsPositioningKeepsExceptionsInside) {
  const std::string path = WriteFragment("a.frg", RawSpec(1, 10));
  // The port is put together by hand because OpenFile has no parameter for hooks. With runThread
  // off the engine has no thread of its own, so the throwing decoder is met inside the exported
  // calls, where an escaping exception would reach the client.
  auto open = std::make_unique<brisca::OpenPort>();
  brisca::EngineOptions options;
  options.hooks = std::make_shared<ThrowingDecoder>();
  options.runThread = false;
  auto list = brisca::CreateFrameList(0, path);
  ASSERT_NE(list, nullptr);
  // The engine takes over the list, so the local pointer is null from here on.
  open->engine = std::make_unique<brisca::PlayEngine>(std::move(list), options);
  {
    // The lock covers only the change to the table and is released at the end of the block, before
    // any export is called.
    platform::CriticalSectionLock lock(brisca::GlobalLock());
    brisca::StorePort(0, std::move(open));
  }
  // The exception has to come out as a plain 0. An all-ports call answers 1 on an empty table, so
  // this 0 also shows that the port was reached.
  EXPECT_EQ(Korv_Play_SetPlayedTimeEx(-1, 200), 0);
  EXPECT_EQ(Korv_Play_SetPlayedTimeEx(0, 120), 0);
  EXPECT_EQ(Korv_Play_SetPlayedDTimeEx(-1, archive_gen::MsToDateTime(RawSpec(1, 10).startMs + 80)), 0);
  EXPECT_EQ(Korv_Play_SetCurrentFrameNum(-1, 5), 0);
}

// The port is open and the file is good, so the 0 cannot be the neutral answer for a bad port.
TEST_F(Exports, SoundNeedsTheSoundLibrary) {
  const std::string path = WriteFragment("a.frg", RawSpec(3, 10));
  ASSERT_EQ(Korv_Play_OpenFile(0, path.c_str()), 1);
  EXPECT_EQ(Korv_Play_PlaySound(0, 0), 0);
}

TEST_F(Exports, UnsupportedFunctionsTellTheUser) {
  MessageBoxes boxes;
  struct Case {
    const char* text;
    std::function<double()> call;
    double result;
  };
  char buffer[16];
  // No port is opened in this test, and the numbers run from -1 to 300: these functions answer the
  // same without looking for an open port. Many answer 1 although they do nothing, so for a client
  // the message box is the only sign.
  const Case cases[] = {
      {"Korv_Play_RealeseDDraw", [] { return Korv_Play_RealeseDDraw(); }, 1},
      {"Korv_Play_ReleaseDDrawDevice", [] { return Korv_Play_ReleaseDDrawDevice(); }, 1},
      {"Korv_Play_ResetSourceBuffer Port=4", [] { return Korv_Play_ResetSourceBuffer(4); }, 1},
      {"Korv_Play_GetCapsEx", [] { return Korv_Play_GetCapsEx(9); }, 0},
      {"Korv_Play_OpenStream Port=3", [&] { return Korv_Play_OpenStream(3, buffer, 16, 1024); }, 1},
      {"Korv_Play_SetPicQuality Port=1", [] { return Korv_Play_SetPicQuality(1, 1); }, 1},
      {"Korv_Play_CloseStream Port=300", [] { return Korv_Play_CloseStream(300); }, 1},
      {"Korv_Play_SetStreamOpenMode Port=2", [] { return Korv_Play_SetStreamOpenMode(2, 1); }, 1},
      {"Korv_Play_SetSourceBufCallBack Port=2",
       [] { return Korv_Play_SetSourceBufCallBack(2, 0, nullptr, nullptr, nullptr); }, 1},
      {"Korv_Play_SetOverlayMode Port=2", [] { return Korv_Play_SetOverlayMode(2, 1, 0); }, 1},
      {"Korv_Play_ResetSourceBufFlag Port=-1", [] { return Korv_Play_ResetSourceBufFlag(-1); }, 1},
      {"Korv_Play_InputData Port=2", [&] { return Korv_Play_InputData(2, buffer, 16); }, 1},
      {"Korv_Play_ThrowBFrameNum Port=2", [] { return Korv_Play_ThrowBFrameNum(2, 1); }, 1},
      {"Korv_Play_GetNextKeyFramePos Port=2", [] { return Korv_Play_GetNextKeyFramePos(2, 0, 0, nullptr); }, 1},
      {"Korv_Play_SetVolume Port=2", [] { return Korv_Play_SetVolume(2, 5); }, 1},
      {"Korv_Play_InitDDrawDevice", [] { return Korv_Play_InitDDrawDevice(); }, 1},
      {"Korv_Play_SetDDrawDevice Port=2", [] { return Korv_Play_SetDDrawDevice(2, 0); }, 1},
      {"Korv_Play_GetDDrawDeviceTotalNums", [] { return Korv_Play_GetDDrawDeviceTotalNums(); }, 0},
      {"Korv_Play_GetDDrawDeviceInfo",
       [] { return Korv_Play_GetDDrawDeviceInfo(0, nullptr, 0, nullptr, 0, nullptr); }, 1},
      {"Korv_Play_GetOverlayMode Port=2", [] { return Korv_Play_GetOverlayMode(2); }, 0},
      {"Korv_Play_GetColorKey Port=2", [] { return Korv_Play_GetColorKey(2); }, 0},
      {"Korv_Play_GetDisplayBuf Port=2", [] { return Korv_Play_GetDisplayBuf(2) != nullptr; }, 0},
      {"Korv_Play_GetVolume Port=2", [] { return Korv_Play_GetVolume(2); }, 0},
      {"Korv_Play_GetPictureQuality Port=2", [] { return Korv_Play_GetPictureQuality(2, nullptr); }, 1},
      {"Korv_Play_GetFileHeadLength", [] { return Korv_Play_GetFileHeadLength(); }, 0},
      {"Korv_Play_GetKeyFramePos Port=2", [] { return Korv_Play_GetKeyFramePos(2, 0, 0, nullptr); }, 1},
  };
  // Holds the table to its full length, so that a row lost in an edit fails the test instead of
  // quietly leaving a function unchecked.
  ASSERT_EQ(std::size(cases), 26u);
  for (const Case& c : cases) {
    boxes.clear();
    EXPECT_EQ(c.call(), c.result) << c.text;
    // Comparing the whole list asks for exactly one box with exactly this text; no box, or a
    // second one, fails too. That depends on the list being cleared before each call.
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{c.text});
  }
}

}  // namespace
