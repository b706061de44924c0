#include "canal_fixture.h"

#include <algorithm>

#include "common/date_time.h"

namespace veltro_test {

bool FakeHost::Traced(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

CanalTest::CanalTest() {
  canal = std::make_unique<veltro::TCanal>(brisca.Api(), host, 30, "rec1", " REC1 Gate ");
  auto owned = std::make_unique<FakeBars>();
  bars = owned.get();
  canal->SetBars(std::move(owned));
  canal->SetShown(true);
  canal->AttachWindow(&window);
  host.activeWindow = window.Handle();
}

void CanalTest::Load(int count, TDateTime first) {
  std::vector<korvane::TFrgListItem> items;
  for (int i = 0; i < count; ++i) {
    items.push_back({korvane::DateTimeToFileTime(first + i * 600 * kSecond), 0, 600});
  }
  host.diagramStart = first;
  host.diagramEnd = first + count * 600 * kSecond;
  canal->LoadFragments(items, paths);
  for (int i = 0; i < static_cast<int>(canal->Fragments().size()); ++i) {
    brisca.fileStart[PathOf(i)] = canal->Fragments()[i].StartTime;
  }
}

void CanalTest::StartPlaying(int count) {
  Load(count);
  canal->PrepareChannel();
  canal->StartPlayFrg();
  ASSERT_TRUE(canal->Playing());
  brisca.calls.clear();
  host.lines.clear();
}

}  // namespace veltro_test
