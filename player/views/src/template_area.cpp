#include "veltro_views/template_area.h"

#include <QResizeEvent>
#include <algorithm>

#include "veltro_views/video_window.h"

namespace veltro {

TShablonArea::TShablonArea(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("plShow"));
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor(58, 110, 165));
  setPalette(colours);
}

TShablonArea::~TShablonArea() {
  // The windows go first, while the list they leave still exists.
  const std::vector<TCamera*> windows = std::move(windows_);
  for (TCamera* window : windows) {
    disconnect(window, nullptr, this, nullptr);
    delete window;
  }
}

bool TShablonArea::SetTemplate(int32_t kind) {
  if (playing_) return false;
  ClearWindows();
  for (const CellPct& cell : TemplateCells(kind)) AddWindow(cell);
  return true;
}

void TShablonArea::ClearWindows() {
  const std::vector<TCamera*> windows = std::move(windows_);
  windows_.clear();
  active_ = nullptr;
  for (TCamera* window : windows) {
    disconnect(window, nullptr, this, nullptr);
    // A menu of the window may still be running: the widget goes later,
    // the platform window and its messages at once.
    window->Retire();
    window->deleteLater();
  }
}

TCamera* TShablonArea::AddWindow(const CellPct& cell) {
  auto* window = new TCamera(this);
  window->SetCell(cell);
  windows_.push_back(window);
  connect(window, &QObject::destroyed, this, [this, window] {
    windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
    if (active_ == window) active_ = nullptr;
  });
  Relayout(window);
  window->show();
  emit windowAdded(window);
  return window;
}

TCamera* TShablonArea::WindowOf(const ChannelKey& key) const {
  const auto found = std::find_if(windows_.begin(), windows_.end(), [&](TCamera* w) { return w->Channel() == key; });
  return found == windows_.end() ? nullptr : *found;
}

void TShablonArea::SetActiveCamera(TCamera* window) {
  TCamera* previous = active_;
  if (previous != nullptr) previous->SetActive(false);
  active_ = window;
  if (window != nullptr) window->SetActive(true);
  emit activeCameraChanged(previous, window);
}

void TShablonArea::Relayout(TCamera* window) {
  if (window->FullPanel()) {
    window->setGeometry(0, 0, width(), height());
    window->raise();
    return;
  }
  const CellRect place = PlaceCell(window->Cell(), width(), height());
  window->setGeometry(place.left, place.top, place.width, place.height);
}

void TShablonArea::SwapWithActive(TCamera* target) {
  TCamera* dragged = active_;
  if (dragged == nullptr || dragged == target) return;
  const QPoint draggedAt = dragged->pos();
  const CellPct draggedCell = dragged->Cell();
  dragged->move(target->pos());
  dragged->SetCell(target->Cell());
  target->move(draggedAt);
  target->SetCell(draggedCell);
}

void TShablonArea::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  for (TCamera* window : windows_) {
    if (!window->isHidden()) Relayout(window);
  }
}

}  // namespace veltro
