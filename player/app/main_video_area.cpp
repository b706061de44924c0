// The main window's side of the video area: the template actions, the
// active window's line in the status bar, and the diagram's clicks.
#include <QAction>
#include <QLabel>
#include <QLocale>

#include "main_form.h"
#include "main_views.h"
#include "qt_date_time.h"
#include "veltro_views/template_area.h"
#include "veltro_views/template_geometry.h"
#include "veltro_views/time_diagram.h"
#include "veltro_views/video_window.h"

namespace veltro {
namespace {

struct TemplateAction {
  const char* name;
  int32_t kind;
};

constexpr TemplateAction kTemplateActions[] = {
    {"aShab2x2", kTemplate2x2}, {"aShab3x3", kTemplate3x3}, {"aShab1x5", kTemplate1x5}, {"aShab2x8", kTemplate2x8}};

// While playing: the channel's open fragment, or that it has none; otherwise the window's caption.
QString ActiveWindowText(const TCamera& window, const TCanal* canal, bool playing) {
  if (!playing) return window.Caption();
  const TFragment* fragment = canal != nullptr && canal->Opened() ? canal->Current() : nullptr;
  if (fragment == nullptr) return QString::fromUtf8("%1 - Нет фрагмента архива").arg(window.Caption());
  const QDateTime start = ToQDateTime(fragment->StartTime);
  const QLocale locale;
  const QString startText = locale.toString(start.date(), QLocale::ShortFormat) + ' ' + LongTimeText(start.time());
  const QString duration = QString("%1:%2")
                               .arg(fragment->Duration / 60 % 60, 2, 10, QChar('0'))
                               .arg(fragment->Duration % 60, 2, 10, QChar('0'));
  return QString::fromUtf8("%1 - Начало: %2 - Длительность: %3")
      .arg(QString::fromStdString(canal->Caption()), startText, duration);
}

}  // namespace

void TfmMain::ConnectTemplateActions() {
  for (const TemplateAction& entry : kTemplateActions) {
    QAction* action = Action(entry.name);
    connect(action, &QAction::triggered, this, [this, action, kind = entry.kind] {
      action->setChecked(true);
      if (views_ == nullptr) return;
      views_->SetTemplate(kind);
      ShowWindowsReplaced();
    });
  }
  // The automatic template is chosen when playing starts, from the checked
  // cameras. While playing, the playing windows stay until then.
  connect(Action("aShabAuto"), &QAction::triggered, this, [this] {
    Action("aShabAuto")->setChecked(true);
    if (views_ == nullptr || views_->Playing()) return;
    views_->ClearWindows();
    ShowWindowsReplaced();
  });
}

void TfmMain::ConnectViews() {
  TfmDiagram* diagram = views_->Diagram();
  connect(diagram, &TfmDiagram::portTrace, this,
          [this](int32_t value, const QString& text) { SendPortDebugLine(value, text.toStdString()); });
  // While playing, clicks that come while a jump is being made wait
  // behind it, and the newest one counts.
  connect(diagram, &TfmDiagram::seekRequested, this, [this](TDateTime t) {
    if (play_->PlaybackOn()) {
      play_->AskSeek(t);
    } else {
      Seek(t);
    }
  });
  connect(diagram, &TfmDiagram::seekRefused, this, [this](TDateTime t) {
    if (play_->JumpAsked()) play_->AskSeek(t);
  });
  connect(views_->Area(), &TShablonArea::windowAdded, this, [this](TCamera* window) { ConnectWindowTools(window); });
  connect(views_->Area(), &TShablonArea::activeCameraChanged, this,
          [this](TCamera* previous, TCamera* current) {
            // Only the active window sounds.
            if (previous != nullptr && previous != current) {
              if (TCanal* canal = views_->CanalOf(previous)) canal->SetChannelSound(false);
            }
            ShowActiveWindow(current);
          });
}

void TfmMain::ShowActiveWindow(const TCamera* window) {
  activeSlot_ = window != nullptr ? window->PlaySlot() : -1;
  if (window == nullptr) StatusPanel(3)->clear();
  if (window == nullptr || views_ == nullptr) return;
  TCanal* canal = views_->CanalOf(window);
  StatusPanel(3)->setText(ActiveWindowText(*window, canal, views_->Playing()));
  if (views_->Playing() && canal != nullptr && canal->Current() != nullptr) canal->SetChannelSound(true);
}

void TfmMain::ShowWindowsReplaced() {
  // The area forgets its active window with the old windows without telling.
  if (views_->Playing() || views_->Area() == nullptr || views_->Area()->ActiveCamera() != nullptr) return;
  ShowActiveWindow(nullptr);
}

void TfmMain::ActivatePlaySlot(int32_t slot) {
  TShablonArea* area = views_->Area();
  TCamera* chosen = nullptr;
  for (TCamera* window : area->Windows()) {
    if (window->PlaySlot() == slot) chosen = window;
  }
  area->SetActiveCamera(chosen);
}

}  // namespace veltro
