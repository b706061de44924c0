// Cameras recorded in many short adjacent files stay on the program's one
// clock however many times their files change: the program plays a
// generated disk with the real playback library, and the block codes read
// back from the windows say which moment each shows. A change that started
// the next file a little ahead of the others would put that camera further
// ahead at every change.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "archive_app_fixture.h"
#include "disk_writer.h"

namespace {

class ManyFileChangesInStepTest : public ArchiveAppFixture {
 protected:
  static constexpr int64_t kTenMs = 3'919'572'000'000;  // 2024-03-14 10:00
  static constexpr int64_t kFrameMs = 100;
  static constexpr int kCameras = 3;
  static constexpr int64_t kFileMs = 1000;
  static constexpr int kChanges = 14;

  static constexpr int64_t At(int64_t ms) { return kTenMs + ms; }

  // Ten pictures a second from fromMs to toMs; H.264 with a key frame every 15.
  static archive_gen::PlannedFragment Recorded(int camera, archive_gen::FrameKind kind, int64_t fromMs, int64_t toMs) {
    archive_gen::PlannedFragment planned;
    archive_gen::FragmentSpec& spec = planned.fragment;
    spec.kind = kind;
    spec.gop = 15;
    spec.camera = camera;
    spec.cameraName = "Камера " + std::to_string(camera - 1000);
    spec.startMs = At(fromMs);
    spec.frameIntervalMs = static_cast<int>(kFrameMs);
    spec.frames = static_cast<int>((toMs - fromMs) / kFrameMs);
    spec.seed = static_cast<uint32_t>(camera * 1000 + fromMs / kFrameMs);
    return planned;
  }

  // The newest time a camera has reached: the master time itself moves
  // only once a second, at the program's ticks.
  int64_t Reached() const { return std::llround(main_->Play().RunningTime() * kMsPerDay); }
};

TEST_F(ManyFileChangesInStepTest, WindowsComeWithinAFrameOfEachOtherAfterEveryChange) {
  // Camera 1001 records in one file; 1002 (H.264) and 1003 (JPEG) in
  // one-second files, those of 1003 half a second later than 1002's, so
  // that the files change twice a second, one camera at a time.
  const int64_t endMs = (kChanges + 3) * kFileMs;
  std::vector<archive_gen::PlannedFragment> plan{Recorded(1001, archive_gen::FrameKind::JpegGrey, 0, endMs)};
  for (int64_t from = 0; from < endMs; from += kFileMs) {
    plan.push_back(Recorded(1002, archive_gen::FrameKind::H264, from, from + kFileMs));
  }
  plan.push_back(Recorded(1003, archive_gen::FrameKind::JpegGrey, 0, kFileMs / 2));
  for (int64_t from = kFileMs / 2; from < endMs; from += kFileMs) {
    plan.push_back(Recorded(1003, archive_gen::FrameKind::JpegGrey, from, std::min(from + kFileMs, endMs)));
  }
  ASSERT_NO_FATAL_FAILURE(PlayPlannedDisk(plan, At(0) / kMsPerDay, kCameras));

  // After each change, before the change after next, the windows come to
  // show frames at most one apart. A busy machine may hold a window back
  // for a moment; a camera put ahead stays ahead until the end.
  for (int change = 1; change <= 2 * kChanges; ++change) {
    const int64_t from = At(change * kFileMs / 2 + kFrameMs);
    const int64_t until = At((change + 2) * kFileMs / 2);
    ASSERT_TRUE(WaitFor([&] { return Reached() >= from; }, 30000)) << "change " << change << " reached";
    std::optional<std::vector<int64_t>> last;
    const bool inStep = WaitFor(
        [&] {
          if (const auto times = ShownTimes(kCameras, 1001)) {
            last = times;
            const auto [earliest, latest] = std::minmax_element(times->begin(), times->end());
            if (*latest - *earliest <= kFrameMs) return true;
          }
          return Reached() >= until;
        },
        30000);
    ASSERT_TRUE(inStep && last) << "change " << change << ": no readable pictures";
    const auto [earliest, latest] = std::minmax_element(last->begin(), last->end());
    EXPECT_LE(*latest - *earliest, kFrameMs)
        << "after change " << change << " the windows showed " << (*last)[0] - kTenMs << ", "
        << (*last)[1] - kTenMs << " and " << (*last)[2] - kTenMs << " ms";
    if (*latest - *earliest > kFrameMs) break;
  }
  CloseMain();
}

}  // namespace
