// The main window's play controls: Play, Pause, Stop, the speed and the
// repeat, and the playback timer that drives the play clock.
#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QTimeEdit>
#include <QTimer>
#include <QToolBar>

#include "main_form.h"
#include "main_views.h"
#include "platform/messagebox.h"
#include "veltro_views/camera_list.h"

namespace veltro {

void TfmMain::ConnectPlayActions() {
  tmTickTack_ = new QTimer(this);
  connect(tmTickTack_, &QTimer::timeout, this, [this] { OnTick(); });
  connect(Action("aPlay"), &QAction::triggered, this, [this] { PlayAction(); });
  connect(Action("aPause"), &QAction::triggered, this, [this](bool checked) {
    play_->SetPaused(checked);
    Action("aPause")->setChecked(play_->Paused());
  });
  connect(Action("aStop"), &QAction::triggered, this, [this] { StopPlay(); });
  connect(Action("aSlow"), &QAction::triggered, this, [this] {
    if (play_->Slower()) ShowSpeed();
  });
  connect(Action("aFast"), &QAction::triggered, this, [this] {
    if (play_->Faster()) ShowSpeed();
  });
  connect(Action("aCycle"), &QAction::toggled, this, [this](bool checked) { play_->SetCycle(checked); });
}

TDateTime TfmMain::MasterTime() const { return play_->PlaybackOn() ? play_->MasterTime() : masterTime_; }

void TfmMain::PlayAction() {
  if (play_->PlaybackOn()) {
    for (TCanal* channel : play_->PlayChannels()) channel->RefreshChannel();
  } else {
    Action("aPause")->setChecked(false);
    StartPlay();
  }
  if (play_->Paused()) {
    play_->SetPaused(false);
    Action("aPause")->setChecked(false);
  }
  Action("aPlay")->setChecked(play_->PlaybackOn());
}

void TfmMain::StartPlay() {
  std::vector<TCanal*> channels = views_ != nullptr ? views_->WindowChannels() : std::vector<TCanal*>{};
  if (channels.empty()) {
    platform::MessageBox(window_, "Нет выбранных камер !", "Korvane Veltro", platform::MB_OK);
    return;
  }
  // Set first: the ports started now must run, not stand as still frames do.
  views_->SetPlaying(true);
  SetPlayControls(true);
  play_->SetArchiveRange(archiveStart_, archiveEnd_);
  play_->StartPlay(std::move(channels), rangeStart_, rangeEnd_);
  ShowPlayPosition();
}

void TfmMain::StopPlay() {
  play_->Stop();
  PlayStopped();
}

void TfmMain::PlayStopped() {
  if (views_ == nullptr || !views_->Playing()) return;
  views_->SetPlaying(false);
  Action("aPause")->setChecked(false);
  SetPlayControls(false);
  SetMasterTime(play_->MasterTime());
  SetPickers(masterTime_);
  ShowPlayPosition();
  // The windows show their frame of the stop time again.
  if (!closing_) views_->ShowStillFrames();
}

void TfmMain::OnTick() {
  play_->Tick();
  if (!play_->PlaybackOn()) PlayStopped();
}

void TfmMain::SetPlayControls(bool on) {
  Action("aPlay")->setChecked(on);
  for (const char* name : {"aPause", "aStop", "aPrev", "aNext", "aSaveBmp", "aPrintBmp", "aSaveFrg"}) {
    Action(name)->setEnabled(on);
  }
  Action("aPause")->setChecked(false);
  for (const char* name : {"aDiagPlus", "aDiagMinus", "aFindBack", "aFindForward", "aRefresh"}) {
    Action(name)->setEnabled(!on);
  }
  for (QWidget* widget : {static_cast<QWidget*>(tbTime_), static_cast<QWidget*>(dateBegin_),
                          static_cast<QWidget*>(timeBegin_), static_cast<QWidget*>(cbxFastView_),
                          static_cast<QWidget*>(cbxDiagMashtab_)}) {
    if (widget != nullptr) widget->setEnabled(!on);
  }
  plPlaySpeed_->setEnabled(on);
  if (views_ != nullptr && views_->Control() != nullptr) views_->Control()->setEnabled(!on);
}

void TfmMain::ShowSpeed() { plPlaySpeed_->setText(QString::fromUtf8(SpeedCaption(play_->SpeedFactor()).c_str())); }

bool TfmMain::TimerRunning() const { return tmTickTack_->isActive(); }

void TfmMain::StartTimer(int32_t intervalMs) { tmTickTack_->start(intervalMs); }

void TfmMain::StopTimer() { tmTickTack_->stop(); }

void TfmMain::Trace(std::string_view unit, std::string_view step, std::string_view text) {
  debug_.SendTraceLine(unit, step, text);
}

}  // namespace veltro
