// The main window's play controls: Play, Pause, Stop, Prev and Next, the
// speed and the repeat, and the playback timer that drives the play clock.
#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QScrollBar>
#include <QTimeEdit>
#include <QTimer>
#include <QToolBar>

#include "main_form.h"
#include "main_views.h"
#include "platform/messagebox.h"
#include "veltro_views/camera_list.h"
#include "veltro_views/template_area.h"
#include "veltro_views/template_geometry.h"
#include "veltro_views/video_window.h"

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
  connect(Action("aSlow"), &QAction::triggered, this, [this] { ChangeSpeed(true); });
  connect(Action("aFast"), &QAction::triggered, this, [this] { ChangeSpeed(false); });
  connect(Action("aCycle"), &QAction::toggled, this, [this](bool checked) { play_->SetCycle(checked); });
  // The repeats of a held key that come while a step is being made wait
  // behind it and become one move of that many steps.
  connect(Action("aPrev"), &QAction::triggered, this, [this] { play_->AskStep(activeSlot_, -1); });
  connect(Action("aNext"), &QAction::triggered, this, [this] { play_->AskStep(activeSlot_, +1); });
}

TDateTime TfmMain::MasterTime() const { return play_->PlaybackOn() ? play_->MasterTime() : masterTime_; }

TDateTime TfmMain::RunningTime() const { return play_->PlaybackOn() ? play_->RunningTime() : masterTime_; }

void TfmMain::PlayAction() {
  // A search still on its way would move the window being played once it
  // answers; a clock waiting at its range edge for one goes on with the
  // window it has.
  search_.Reset();
  if (play_->EdgeSearchPending()) EdgeSearchAnswered();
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
  // Asked of the camera list before any window is touched: a refused start
  // leaves the template as it was.
  const TfmControl* control = views_ != nullptr ? views_->Control() : nullptr;
  if (control == nullptr || control->CheckedCount() == 0) {
    platform::MessageBox(window_, "Нет выбранных камер !", "Korvane Veltro", platform::MB_OK);
    return;
  }
  if (Action("aShabAuto")->isChecked()) AssignAutoTemplate();
  std::vector<TCanal*> channels = PreparePlayWindows();
  // Set first: the ports started now must run, not stand as still frames do.
  views_->SetPlaying(true);
  SetPlayControls(true);
  const TCamera* active = views_->Area()->ActiveCamera();
  activeSlot_ = active != nullptr && active->PlaySlot() >= 0 ? active->PlaySlot() : 0;
  play_->SetArchiveRange(archiveStart_, archiveEnd_);
  play_->StartPlay(std::move(channels), rangeStart_, rangeEnd_);
  // A rebuilt template, or an active window closed for want of a camera,
  // leaves no playing window active: the one of the active slot becomes it,
  // so that the status bar, the sound and the frame tools name one window.
  if (active == nullptr || active->PlaySlot() < 0) ActivatePlaySlot(activeSlot_);
  ShowPlayPosition();
}

void TfmMain::AssignAutoTemplate() {
  TfmControl* control = views_->Control();
  if (control == nullptr) return;
  std::vector<IChannelView*> checked;
  for (IChannelView* channel : control->Channels()) {
    if (control->IsChecked(channel->Key())) checked.push_back(channel);
  }
  if (checked.empty()) return;
  const MainViews::WindowBatch batch(*views_);
  views_->SetTemplate(AutoTemplateKind(static_cast<int32_t>(checked.size())));
  const std::vector<TCamera*> windows = views_->Area()->Windows();
  for (size_t i = 0; i < windows.size() && i < checked.size(); ++i) {
    windows[i]->AssignChannel(checked[i]->Key(), QString::fromStdString(checked[i]->Caption()));
  }
}

std::vector<TCanal*> TfmMain::PreparePlayWindows() {
  std::vector<TCanal*> channels;
  if (views_ == nullptr || views_->Area() == nullptr) return channels;
  // A copy: closing a window lets its channel go, which may touch the list.
  const std::vector<TCamera*> windows = views_->Area()->Windows();
  for (TCamera* window : windows) {
    window->SetPlaySlot(-1);
    if (!window->Channel()) {
      // A window without a camera has nothing to play.
      if (!window->isHidden()) window->Close();
      continue;
    }
    TCanal* canal = views_->CanalOf(window);
    if (canal == nullptr) continue;
    window->SetPlaySlot(static_cast<int32_t>(channels.size()));
    channels.push_back(canal);
  }
  return channels;
}

void TfmMain::StopPlay() {
  play_->Stop();
  PlayStopped();
}

void TfmMain::PlayStopped() {
  if (views_ == nullptr || !views_->Playing()) return;
  views_->SetPlaying(false);
  SetPlayControls(false);
  SetMasterTime(play_->MasterTime());
  SetPickers(masterTime_);
  ShowPlayPosition();
  if (closing_) return;
  // The diagram's window starts where the clock stopped, which is the
  // archive's start when the play range began before it, with its
  // fragments asked for anew.
  RefreshDiagramWindow();
  // The windows show their frame of the stop time again.
  views_->ShowStillFrames();
}

void TfmMain::OnTick() {
  play_->Tick();
  if (!play_->PlaybackOn()) PlayStopped();
}

void TfmMain::SynchroOnce() {
  play_->Synchro();
  ShowPlayPosition();
}

void TfmMain::SetPlayControls(bool on) {
  Action("aPlay")->setChecked(on);
  for (const char* name : {"aPause", "aStop", "aPrev", "aNext", "aSaveBmp", "aPrintBmp", "aSaveFrg"}) {
    Action(name)->setEnabled(on);
  }
  // Stopped, Pause and Stop stand checked; playing starts unpaused.
  Action("aPause")->setChecked(!on);
  Action("aStop")->setChecked(!on);
  for (const char* name : {"aDiagPlus", "aDiagMinus", "aFindBack", "aFindForward", "aRefresh"}) {
    Action(name)->setEnabled(!on);
  }
  // The time bar's controls, but not its time panel: that shows the clock
  // and takes its double click while playing.
  for (QWidget* widget : {static_cast<QWidget*>(dateBegin_), static_cast<QWidget*>(timeBegin_),
                          static_cast<QWidget*>(cbxFastView_), static_cast<QWidget*>(cbxDiagMashtab_),
                          static_cast<QWidget*>(sbTimePos_)}) {
    widget->setEnabled(!on);
  }
  plPlaySpeed_->setEnabled(on);
  if (views_ != nullptr && views_->Control() != nullptr) views_->Control()->setEnabled(!on);
}

void TfmMain::ChangeSpeed(bool slower) {
  const char* step = slower ? "Slow Speed" : "Fast Speed";
  Trace("MAIN", step, "begin");
  // At its limit the speed stays as it is, and no end is traced.
  if (!(slower ? play_->Slower() : play_->Faster())) return;
  plPlaySpeed_->setText(QString::fromUtf8(SpeedCaption(play_->SpeedFactor()).c_str()));
  Trace("MAIN", step, "end");
}

void TfmMain::ShowError(std::string_view text) {
  platform::MessageBox(window_, text, "Korvane Veltro", platform::MB_OK);
}

bool TfmMain::SearchFromEdge(int32_t direction) { return direction < 0 ? FindBack() : FindForward(); }

void TfmMain::MakeAskedJumpLater() {
  // Posted: the input the window system already holds is handled first,
  // and what it asks joins this jump.
  QMetaObject::invokeMethod(this, [this] { play_->MakeAskedJump(); }, Qt::QueuedConnection);
}

void TfmMain::EdgeSearchAnswered() {
  play_->EdgeSearchDone(rangeStart_, rangeEnd_);
  ShowPlayPosition();
}

bool TfmMain::TimerRunning() const { return tmTickTack_->isActive(); }

void TfmMain::StartTimer(int32_t intervalMs) { tmTickTack_->start(intervalMs); }

void TfmMain::StopTimer() { tmTickTack_->stop(); }

void TfmMain::Trace(std::string_view unit, std::string_view step, std::string_view text) {
  debug_.SendTraceLine(unit, step, text);
}

}  // namespace veltro
