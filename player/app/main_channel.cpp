#include "main_channel.h"

#include <algorithm>

namespace veltro {

void MainChannel::SetShown(bool shown, int32_t row) {
  shown_ = shown;
  row_ = shown ? row : 0;
  if (!shown) bars_.clear();
}

void MainChannel::LoadFragments(const std::vector<korvane::TFrgListItem>& items) {
  bars_.clear();
  for (const korvane::TFrgListItem& item : items) {
    const TDateTime start = korvane::FileTimeToDateTime(item.start);
    bars_.push_back({start, start + item.duration / 86400.0, false});
  }
  std::sort(bars_.begin(), bars_.end(), [](const FragmentBar& a, const FragmentBar& b) { return a.start < b.start; });
}

}  // namespace veltro
