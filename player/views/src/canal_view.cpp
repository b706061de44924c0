#include "veltro_views/canal_view.h"

#include <memory>
#include <utility>

namespace veltro {

void DiagramBars::Clear() {
  bars_.clear();
  Changed();
}

void DiagramBars::AddBar(std::string_view, uint32_t colour, int32_t, TDateTime start, TDateTime end) {
  bars_.push_back({start, end, colour == kBarRed});
  Changed();
}

void DiagramBars::Changed() const {
  if (changed_) changed_();
}

CanalView::CanalView(TCanal& canal, std::function<void()> barsChanged) : canal_(canal) {
  auto bars = std::make_unique<DiagramBars>(std::move(barsChanged));
  bars_ = bars.get();
  canal_.SetBars(std::move(bars));
}

void CanalView::SetShown(bool shown, int32_t row) {
  canal_.SetShown(shown);
  canal_.SetRow(row);
}

}  // namespace veltro
