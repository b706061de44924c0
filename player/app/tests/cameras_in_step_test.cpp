// An H.264 camera beside a JPEG one on the program's one clock, end to end:
// the program plays a generated disk with the real playback and codec
// libraries, and the block codes read back from both video windows say which
// moment each shows. The H.264 camera has a key frame every three seconds,
// so a seek, a fragment move or a step mostly lands inside a group of
// pictures.
#include <QAction>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "archive_app_fixture.h"
#include "disk_writer.h"
#include "main_views.h"
#include "veltro_views/template_area.h"
#include "veltro_views/video_window.h"

namespace {

using archive_gen::Stamp;

class CamerasInStepTest : public ArchiveAppFixture {
 protected:
  static constexpr int64_t kTenMs = 3'919'572'000'000;  // 2024-03-14 10:00
  static constexpr int kH264Camera = 1001;  // window 0, the active one
  static constexpr int kJpegCamera = 1002;  // window 1
  static constexpr int64_t kFrameMs = 200;

  static constexpr int64_t At(double second) { return kTenMs + static_cast<int64_t>(second * 1000); }

  // Five pictures a second from fromSecond; H.264 with a key frame every 15.
  static archive_gen::PlannedFragment Recorded(int camera, int fromSecond, int seconds) {
    archive_gen::PlannedFragment planned;
    archive_gen::FragmentSpec& spec = planned.fragment;
    spec.kind = camera == kH264Camera ? archive_gen::FrameKind::H264 : archive_gen::FrameKind::JpegGrey;
    spec.gop = 15;
    spec.camera = camera;
    spec.cameraName = "Камера " + std::to_string(camera - 1000);
    spec.startMs = At(fromSecond);
    spec.frameIntervalMs = static_cast<int>(kFrameMs);
    spec.frames = seconds * 5;
    spec.seed = static_cast<uint32_t>(camera + fromSecond);
    return planned;
  }

  // Each camera records 10:00:00-10:00:30 and 10:00:30-10:01:00 in two
  // files; both play from 10:00, then pause.
  void PlayPaused() {
    std::string error;
    std::vector<archive_gen::WrittenFragment> written;
    ASSERT_TRUE(archive_gen::WritePlannedDisk(folder_ / "disk",
                                              {Recorded(kH264Camera, 0, 30), Recorded(kH264Camera, 30, 30),
                                               Recorded(kJpegCamera, 0, 30), Recorded(kJpegCamera, 30, 30)},
                                              &written, &error))
        << error;
    MapDisk();
    RememberPosition(At(0) / kMsPerDay, 2);
    ASSERT_TRUE(StartMain());
    ASSERT_TRUE(WaitForChannels(2));
    ShowChannelsInWindows(2);
    ASSERT_TRUE(WaitForBars(2));
    main_->Action("aPlay")->trigger();
    ASSERT_TRUE(main_->Play().PlaybackOn());
    main_->Action("aPause")->trigger();
    ASSERT_TRUE(main_->Play().Paused());
  }

  int64_t Master() const { return std::llround(main_->Play().MasterTime() * kMsPerDay); }

  std::optional<Stamp> Shown(size_t window) const {
    return ShownStamp(main_->Views()->Area()->Windows()[window]);
  }

  // How far each window's picture lies behind the master time (negative:
  // ahead); nullopt while a window shows no readable picture.
  std::optional<std::array<int64_t, 2>> Lags() const {
    const std::optional<Stamp> h264 = Shown(0);
    const std::optional<Stamp> jpeg = Shown(1);
    if (!h264 || !jpeg || h264->camera != kH264Camera || jpeg->camera != kJpegCamera) return std::nullopt;
    const int64_t master = Master();
    return std::array<int64_t, 2>{master - h264->ms, master - jpeg->ms};
  }

  // While paused: both windows come to show the frame due at the master
  // time, the last one before it.
  void ExpectBothShowTheFrameDue(const std::string& when) {
    const bool due = WaitFor(
        [&] {
          const auto lags = Lags();
          return lags && (*lags)[0] >= 0 && (*lags)[0] <= kFrameMs && (*lags)[1] >= 0 && (*lags)[1] <= kFrameMs;
        },
        5000);
    const auto lags = Lags();
    EXPECT_TRUE(due) << when << ": the H.264 window lags " << (lags ? (*lags)[0] : -1) << " ms, the JPEG one "
                     << (lags ? (*lags)[1] : -1) << " ms behind the master time";
  }

  // While playing: at two master times the windows come to show
  // frames at most one apart, neither more than a frame before the master
  // time nor further after it than the program's clock moves between two of
  // its ticks. A busy machine may hold a window back for a moment: what is
  // waited for is that both catch up, at each of those master times.
  void ExpectInStepWhilePlaying(const std::string& when) {
    const int64_t tickMs = main_->Play().TimerInterval();
    auto inStep = [&](const std::array<int64_t, 2>& lags) {
      return std::abs(lags[0] - lags[1]) <= kFrameMs && std::max(lags[0], lags[1]) <= kFrameMs &&
             std::max(-lags[0], -lags[1]) <= tickMs + kFrameMs;
    };
    std::vector<int64_t> mastersInStep;
    std::optional<std::array<int64_t, 2>> last;
    const bool twice = WaitFor(
        [&] {
          const int64_t master = Master();
          last = Lags();
          if (last && inStep(*last) && Master() == master &&
              (mastersInStep.empty() || mastersInStep.back() != master))
            mastersInStep.push_back(master);
          return mastersInStep.size() >= 2;
        });
    EXPECT_TRUE(twice) << when << ": in step at " << mastersInStep.size()
                       << " master times; last the H.264 window lagged " << (last ? (*last)[0] : -1)
                       << " ms, the JPEG one " << (last ? (*last)[1] : -1) << " ms behind the master time";
  }
};

TEST_F(CamerasInStepTest, BothWindowsShowTheMasterTimeAfterSeeksStepsPlayAndAFragmentMove) {
  PlayPaused();
  ExpectBothShowTheFrameDue("at the start");
  for (double second : {28.4, 7.8, 16.2}) {
    main_->Seek(At(second) / kMsPerDay);
    ExpectBothShowTheFrameDue("seek to " + std::to_string(second) + " s");
  }
  // The H.264 window is the active one: each step shows its next or
  // previous frame, and the JPEG window follows.
  for (const char* step : {"aNext", "aNext", "aNext", "aPrev", "aPrev", "aPrev", "aPrev"}) {
    const std::optional<Stamp> before = Shown(0);
    ASSERT_TRUE(before);
    main_->Action(step)->trigger();
    ExpectBothShowTheFrameDue(std::string(step) + " while paused");
    const std::optional<Stamp> after = Shown(0);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->ms - before->ms, step[1] == 'N' ? kFrameMs : -kFrameMs) << step;
    // The JPEG camera records at the same moments: its window follows with
    // the frame of the stepped time, not the one before it.
    std::optional<Stamp> follower;
    EXPECT_TRUE(WaitFor(
        [&] {
          follower = Shown(1);
          return follower && follower->ms == after->ms;
        },
        5000))
        << step << ": the JPEG window shows " << (follower ? follower->ms - after->ms : -1)
        << " ms from the stepped frame";
  }

  main_->Seek(At(19.4) / kMsPerDay);
  main_->Action("aPause")->trigger();
  ASSERT_FALSE(main_->Play().Paused());
  ExpectInStepWhilePlaying("playing from a seek into a group of pictures");

  // The next fragment of the H.264 camera: both go to 10:00:30.
  main_->Action("aNext")->trigger();
  ASSERT_TRUE(WaitFor([&] { return Master() >= At(30); }, 5000));
  ExpectInStepWhilePlaying("playing after the move to the next fragment");
  CloseMain();
}

}  // namespace
