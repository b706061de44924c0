// The time window the diagram shows and the master time the window stands
// at: the scale and quick-view lists, the scale commands, the pickers, the
// position scroll bar and the archive's range.
#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QTimer>
#include <QToolBar>
#include <cmath>

#include "main_form.h"
#include "main_views.h"
#include "qt_date_time.h"
#include "veltro_views/time_diagram.h"
#include "veltro_views/diagram_scale.h"

namespace veltro {
namespace {

struct QuickView {
  double back;  // days before now; negative: a midnight (-1 today, -2 yesterday)
  int32_t scale;
};

constexpr QuickView kQuickViews[] = {{0, -1}, {0.0069444445f, 2}, {0.041666668f, 3}, {0.25f, 4}, {-1, 5}, {-2, 5}};

}  // namespace

void TfmMain::ApplyScale(int32_t index) {
  if (index >= 0 && index < static_cast<int32_t>(DiagramScales().size())) {
    const DiagramScale& scale = ScaleAt(index);
    scaleDays_ = scale.days;
    sbTimePos_->setSingleStep(scale.smallStepSeconds);
    sbTimePos_->setPageStep(scale.largeStepSeconds);
  }
  RefreshDiagramWindow();
}

void TfmMain::ConnectTimeControls() {
  connect(Action("aDiagPlus"), &QAction::triggered, this, [this] { StepScale(1); });
  connect(Action("aDiagMinus"), &QAction::triggered, this, [this] { StepScale(-1); });
  connect(Action("aFindBack"), &QAction::triggered, this, [this] { FindBack(); });
  connect(Action("aFindForward"), &QAction::triggered, this, [this] { FindForward(); });
  // A server that has not answered within the catalogue's own time-out will
  // not answer any more: it is taken to have found nothing.
  searchTimer_ = new QTimer(this);
  searchTimer_->setSingleShot(true);
  connect(searchTimer_, &QTimer::timeout, this, [this] {
    if (monitorStarted_) TakeSearchStep(search_.GiveUp(SearchScope()));
  });
  connect(dateBegin_, &QDateEdit::dateChanged, this, [this] { OnPickerChanged(); });
  connect(timeBegin_, &QTimeEdit::timeChanged, this, [this] { OnPickerChanged(); });
  // Only the user's scrolling triggers actions; the window's own positioning does not.
  connect(sbTimePos_, &QScrollBar::actionTriggered, this, [this](int action) { OnTimeScroll(action); });
  connect(sbTimePos_, &QScrollBar::sliderReleased, this, [this] { RefreshDiagramWindow(); });
}

void TfmMain::StepScale(int32_t step) {
  const int32_t next = cbxDiagMashtab_->currentIndex() + step;
  if (next < 0 || next >= cbxDiagMashtab_->count()) return;
  cbxDiagMashtab_->setCurrentIndex(next);
  ApplyScale(next);
}

void TfmMain::OnPickerChanged() {
  // The date of the date picker and the time of day of the time picker, a
  // midnight included: the time picker holds no date of its own.
  SetMasterTime(FromDateAndTime(dateBegin_->date(), timeBegin_->time()));
  ShowPlayPosition();
  rangeStart_ = masterTime_;
  rangeEnd_ = masterTime_ + scaleDays_;
  if (views_ != nullptr) views_->SetDiagramWindow(rangeStart_, rangeEnd_, cbxDiagMashtab_->currentIndex());
  RequestFragments();
  cbxFastView_->setCurrentIndex(0);
}

void TfmMain::OnTimeScroll(int action) {
  if (action == QAbstractSlider::SliderNoAction) return;
  // The action is taken before the bar moves: its slider position is the one to come.
  SetMasterTime(archiveStart_ + sbTimePos_->sliderPosition() / 86400.0);
  ShowPlayPosition();
  // A drag ends at the slider's release; a step or a page is a whole scroll.
  if (!sbTimePos_->isSliderDown()) RefreshDiagramWindow();
}

void TfmMain::ApplyQuickView(int32_t index) {
  const bool pick = index <= 0 || index >= static_cast<int32_t>(std::size(kQuickViews));
  dateBegin_->setEnabled(pick);
  timeBegin_->setEnabled(pick);
  if (!pick) {
    const QuickView& view = kQuickViews[index];
    const TDateTime now = korvane::Now();
    SetMasterTime(view.back >= 0 ? now - view.back : std::floor(now) + (view.back == -1 ? 0 : -1));
    cbxDiagMashtab_->setCurrentIndex(view.scale);
    ApplyScale(view.scale);
  }
  SetPickers(masterTime_);
  ShowPlayPosition();
}

void TfmMain::SetMasterTime(TDateTime time) {
  masterTime_ = time;
  wantedTime_ = time;
}

void TfmMain::Seek(TDateTime t) {
  if (play_->PlaybackOn()) {
    play_->Seek(t);
    return;
  }
  // Nothing plays yet: the window stands at t and each channel in a shown
  // window opens its fragment of t and shows that frame, paused. Playing
  // channels will be positioned here as well, with the library's clock.
  SetMasterTime(t);
  SetPickers(t);
  if (views_ != nullptr) views_->ShowStillFrames();
  ShowPlayPosition();
}

void TfmMain::SetPickers(TDateTime time) {
  // Only the user's changes move the window; these follow it.
  const QSignalBlocker dateBlocker(dateBegin_);
  const QSignalBlocker timeBlocker(timeBegin_);
  const QDateTime shown = ToQDateTime(time);
  dateBegin_->setDate(shown.date());
  timeBegin_->setTime(shown.time());
}

void TfmMain::RefreshDiagramWindow() {
  if (!Action("aVidDiagram")->isChecked()) return;
  tbTime_->setEnabled(false);
  plInform_->setText(QString::fromUtf8("Построение диаграммы ..."));
  SetPickers(masterTime_);
  rangeStart_ = masterTime_;
  rangeEnd_ = masterTime_ + scaleDays_;
  if (views_ != nullptr) views_->SetDiagramWindow(rangeStart_, rangeEnd_, cbxDiagMashtab_->currentIndex());
  RequestFragments();
  ShowPlayPosition();
  // Its controls that playing turned off stay off.
  tbTime_->setEnabled(true);
}

void TfmMain::RequestFragments() {
  if (monitor_ == nullptr || !monitorStarted_ || views_ == nullptr) return;
  const std::vector<korvane::TServerChannels> choices = views_->Choices();
  if (choices.empty()) return;
  // The window is chosen anew: a search still on its way no longer counts.
  search_.Reset();
  monitor_->RequestFragments(choices, rangeStart_, rangeEnd_);
}

void TfmMain::ShowSeekStarted() {
  // Repainted now: the channels open and position their files before the loop paints again.
  const QString text = QString::fromUtf8("Установка позиции ...");
  for (QLabel* label : {plInform_, StatusPanel(2)}) {
    label->setText(text);
    label->repaint();
  }
}

void TfmMain::ShowPlayPosition() {
  const TDateTime shown = MasterTime();
  const bool known = std::llround(shown) != 0;
  if (known) {
    // Set here, the bar does not scroll: only the user's actions on it move the window.
    sbTimePos_->setMaximum(SpanInSeconds(archiveEnd_, archiveStart_));
    sbTimePos_->setValue(shown > archiveStart_ ? SpanInSeconds(shown, archiveStart_) : 0);
  }
  const QString text = known ? DateTimeText(shown) : QString::fromUtf8("не определено");
  plInform_->setText(text);
  StatusPanel(2)->setText(text);
  if (views_ != nullptr && views_->Diagram() != nullptr) views_->Diagram()->SetMasterTime(shown);
  if (play_->PlaybackOn()) SetPickers(shown);
}

void TfmMain::SetArchiveRange(int64_t minimum, int64_t maximum) {
  archiveStart_ = korvane::FileTimeToDateTime(minimum);
  archiveEnd_ = korvane::FileTimeToDateTime(maximum);
  sbTimePos_->setEnabled(false);
  masterTime_ = wantedTime_;
  if (masterTime_ == 0 || masterTime_ < archiveStart_) masterTime_ = archiveStart_;
  if (masterTime_ > archiveEnd_) masterTime_ = archiveEnd_;
  SetPickers(masterTime_);
  ShowPlayPosition();
  RefreshDiagramWindow();
  sbTimePos_->setEnabled(true);
}

}  // namespace veltro
