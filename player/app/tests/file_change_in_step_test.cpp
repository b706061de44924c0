// Cameras whose files change at different moments stay on the program's one
// clock: the program plays a generated disk with the real playback library,
// and the block codes read back from the windows say which moment each
// shows. The master time moves once a tick, up to a tick behind the ports;
// a camera whose next file was started at that time would stay that far
// behind the others for the rest of the file.
#include <QAction>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "archive_app_fixture.h"
#include "disk_writer.h"
#include "main_views.h"
#include "veltro_views/template_area.h"
#include "veltro_views/video_window.h"

namespace {

class FileChangeInStepTest : public ArchiveAppFixture {
 protected:
  static constexpr int64_t kTenMs = 3'919'572'000'000;  // 2024-03-14 10:00
  static constexpr int64_t kFrameMs = 200;
  static constexpr int kCameras = 3;

  static constexpr int64_t At(double second) { return kTenMs + std::llround(second * 1000); }

  // Five pictures a second from fromSecond to toSecond.
  static archive_gen::PlannedFragment Recorded(int camera, double fromSecond, double toSecond) {
    archive_gen::PlannedFragment planned;
    archive_gen::FragmentSpec& spec = planned.fragment;
    spec.kind = archive_gen::FrameKind::JpegGrey;
    spec.camera = camera;
    spec.cameraName = "Камера " + std::to_string(camera - 1000);
    spec.startMs = At(fromSecond);
    spec.frameIntervalMs = static_cast<int>(kFrameMs);
    spec.frames = static_cast<int>(std::llround((toSecond - fromSecond) * 1000) / kFrameMs);
    spec.seed = static_cast<uint32_t>(camera);
    return planned;
  }

  int64_t Master() const { return std::llround(main_->Play().MasterTime() * kMsPerDay); }
};

TEST_F(FileChangeInStepTest, WindowsStayWithinAFrameOfEachOtherAcrossTheirFilesChanges) {
  // Each camera's first file ends, and its next one follows on at once, a
  // third of a second after the one before it: whatever the phase of the
  // program's ticks, one of them falls well between two ticks.
  std::vector<archive_gen::PlannedFragment> plan;
  for (int i = 0; i < kCameras; ++i) {
    const double change = 10.0 + 0.4 * i;
    plan.push_back(Recorded(1001 + i, 0, change));
    plan.push_back(Recorded(1001 + i, change, 30));
  }
  ASSERT_NO_FATAL_FAILURE(PlayPlannedDisk(plan, At(7) / kMsPerDay, kCameras));
  ASSERT_TRUE(WaitFor([&] { return Master() >= At(12); }, 30000)) << "every file changed";

  // At two master times after that the windows come to show frames at most
  // one apart. A busy machine may hold a window back for a moment: what is
  // waited for is that they catch up, at each of those times; a camera left
  // a tick behind by its file change never does.
  std::vector<int64_t> mastersInStep;
  int64_t lastSpread = -1;
  const bool twice = WaitFor([&] {
    const int64_t master = Master();
    const auto times = ShownTimes(kCameras, 1001);
    if (!times) return false;
    const auto [earliest, latest] = std::minmax_element(times->begin(), times->end());
    lastSpread = *latest - *earliest;
    if (lastSpread <= kFrameMs && Master() == master && (mastersInStep.empty() || mastersInStep.back() != master))
      mastersInStep.push_back(master);
    return mastersInStep.size() >= 2;
  });
  EXPECT_TRUE(twice) << "after their files changed the windows were in step at " << mastersInStep.size()
                     << " master times; last they showed frames " << lastSpread << " ms apart";
  CloseMain();
}

}  // namespace
