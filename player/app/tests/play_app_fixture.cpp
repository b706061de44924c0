#include "play_app_fixture.h"

#include <algorithm>

#include "main_views.h"
#include "veltro/debug_line.h"
#include "veltro_views/template_area.h"

DebugViewer::DebugViewer()
    : window_(platform::CreateMessageWindow(
          [this](platform::HWND, uint32_t message, platform::WPARAM, platform::LPARAM lParam) {
            if (message == platform::WM_COPYDATA) {
              const auto* data = reinterpret_cast<const platform::COPYDATASTRUCT*>(lParam);
              const auto* bytes = static_cast<const char*>(data->lpData);
              if (data->cbData > 0) {
                lines_.emplace_back(bytes + 1, bytes + data->cbData);
                if (onLine) onLine(lines_.back());
              }
            }
            return platform::LRESULT{1};
          },
          std::string(veltro::kDebugViewerTitle))) {}

DebugViewer::~DebugViewer() { platform::DestroyWindow(window_); }

std::vector<std::string> DebugViewer::TickLines() const {
  std::vector<std::string> ticks;
  for (const std::string& line : lines_) {
    if (line.starts_with("MAIN - SetPlayTime - ") || line.starts_with("MAIN - Synchro - ") ||
        line.starts_with("MAIN - MakeShift - ")) {
      ticks.push_back(line);
    }
  }
  return ticks;
}

void PlayAppTest::WriteArchive(const std::vector<Recording>& recordings) {
  std::vector<archive_gen::PlannedFragment> planned;
  for (const Recording& r : recordings) {
    archive_gen::PlannedFragment p;
    p.fragment.camera = r.camera;
    p.fragment.cameraName = "Камера " + std::to_string(r.camera - 1000);
    p.fragment.startMs = r.startMs;
    p.fragment.frameIntervalMs = kFrameMs;
    p.fragment.frames = r.seconds * 1000 / kFrameMs;
    p.fragment.seed = static_cast<uint32_t>(r.camera + r.startMs / 1000);
    p.damage = r.damage;
    p.fragment.sound = r.sound;
    planned.push_back(p);
  }
  std::string error;
  ASSERT_TRUE(archive_gen::WritePlannedDisk(folder_ / "disk", planned, &written_, &error)) << error;
  MapDisk();
}

void PlayAppTest::StartWithCameras(int count, int32_t scaleIndex) {
  RememberPosition(At(0, 0) / kMsPerDay, scaleIndex);
  ASSERT_TRUE(StartMain());
  ASSERT_TRUE(WaitForChannels(count));
  ShowChannelsInWindows(count);
  ASSERT_TRUE(WaitForBars(count));
}

veltro::TCamera* PlayAppTest::Window(size_t index) const { return main_->Views()->Area()->Windows()[index]; }

bool PlayAppTest::RecordsWellInside(int camera, int64_t ms, int64_t margin) const {
  return std::any_of(written_.begin(), written_.end(), [&](const archive_gen::WrittenFragment& f) {
    const int64_t end = f.startMs + static_cast<int64_t>(f.frames) * kFrameMs;
    return f.camera == camera && f.damage == archive_gen::Damage::None && f.startMs + margin <= ms && ms <= end - margin;
  });
}
