// The video windows and their channels: which checked channel holds a port
// on which shown window, the library's messages from a window to its
// channel, and the still frame of the master time while nothing plays.
#include <QObject>

#include "main_views.h"
#include "veltro_views/template_area.h"
#include "veltro_views/video_window.h"

namespace veltro {

void MainViews::ConnectWindow(TCamera* window) {
  QObject* context = context_.get();
  QObject::connect(window, &TCamera::channelChanged, context, [this] { ShowStillFrames(); });
  // A closed window gives its channel's port back at once.
  QObject::connect(window, &TCamera::closed, context, [this] { ShowStillFrames(); });
  QObject::connect(window, &TCamera::fragmentEnded, context, [this, window](const ChannelKey& key) {
    // Without the camera list the program is closing: no file is moved on to.
    if (control_ == nullptr) return;
    if (TCanal* canal = CanalIn(window, key)) canal->OnFrgEnded();
  });
  QObject::connect(window, &TCamera::frameReady, context, [this, window](const ChannelKey& key) {
    if (stopped_) return;
    if (TCanal* canal = CanalIn(window, key)) canal->RefreshChannel();
  });
  QObject::connect(window, &TCamera::refreshWanted, context, [this, window](const ChannelKey& key) {
    if (stopped_) return;
    if (TCanal* canal = CanalIn(window, key)) canal->RedrawPicture();
  });
  // The channel must not call a window that is going: it lets go of it
  // first, then of its port.
  QObject::connect(window, &QObject::destroyed, context, [this, window] {
    for (ChannelEntry& channel : channels_) {
      if (channel.canal->Window() != window) continue;
      channel.canal->AttachWindow(nullptr);
      channel.canal->UnpreparePlay();
    }
  });
}

TCanal* MainViews::CanalIn(const TCamera* window, const ChannelKey& key) const {
  TCanal* canal = FindCanal(key);
  return canal != nullptr && canal->Window() == window ? canal : nullptr;
}

TCanal* MainViews::CanalOf(const TCamera* window) const {
  return window != nullptr && window->Channel() ? CanalIn(window, *window->Channel()) : nullptr;
}

void MainViews::SetTemplate(int32_t kind) {
  // Refused while playing: the playing channels keep their windows and ports.
  if (area_ == nullptr || !area_->SetTemplate(kind)) return;
  ShowStillFrames();
}

void MainViews::ClearWindows() {
  if (area_ == nullptr) return;
  area_->ClearWindows();
  ShowStillFrames();
}

TCamera* MainViews::WantedWindow(const TCanal& canal) const {
  if (stopped_ || area_ == nullptr || !canal.Shown()) return nullptr;
  TCamera* window = area_->WindowOf({canal.ServerName(), canal.ChannelIndex()});
  if (window == nullptr || window->isHidden() || window->Handle() == nullptr) return nullptr;
  return window;
}

void MainViews::ShowStillFrames() {
  if (batchDepth_ > 0) {
    stillFramesDue_ = true;
    return;
  }
  // Channels that lose their window go first: a window that changed hands
  // is then its new channel's alone, its caption included.
  for (ChannelEntry& channel : channels_) {
    TCanal& canal = *channel.canal;
    if (canal.Window() != nullptr && canal.Window() != WantedWindow(canal)) {
      canal.AttachWindow(nullptr);
      canal.UnpreparePlay();
    }
  }
  std::vector<TCanal*> standing;
  for (ChannelEntry& channel : channels_) {
    TCanal& canal = *channel.canal;
    TCamera* window = WantedWindow(canal);
    if (window == nullptr) continue;
    if (canal.Window() != window) canal.AttachWindow(window);
    if (canal.Fragments().empty() && canal.Port() < 0) {
      // Nothing to open: the window may still hold its former channel's picture.
      canal.Window()->ShowNoPicture();
      continue;
    }
    standing.push_back(&canal);
  }
  StandAtMasterTime(standing);
}

void MainViews::StandAtMasterTime(const std::vector<TCanal*>& channels) {
  const TDateTime t = host_.RunningTime();
  std::vector<TCanal*> started;
  for (TCanal* canal : channels) {
    canal->TakePort();
    canal->CheckPlayTime(t);
    if (canal->PrepareStart()) started.push_back(canal);
  }
  if (started.empty()) return;
  // Standing still, every open port stands at the master time: one
  // positioning places them all at once. While playing the others run on,
  // and each new port is placed by itself where they are.
  if (playing_) {
    for (TCanal* canal : started) api_.SetPlayedDTimeEx(canal->Port(), t);
  } else {
    api_.SetPlayedDTimeEx(-1, t);
  }
  for (TCanal* canal : started) {
    canal->FinishStart(t);
    if (!host_.PauseChecked()) api_.Pause(canal->Port(), 0);
  }
}

std::vector<TCanal*> MainViews::WindowChannels() const {
  std::vector<TCanal*> channels;
  if (area_ == nullptr) return channels;
  for (const TCamera* window : area_->Windows()) {
    if (TCanal* canal = CanalOf(window)) channels.push_back(canal);
  }
  return channels;
}

void MainViews::StopPlayback() {
  stopped_ = true;
  ReleaseAll();
}

void MainViews::ReleaseAll() {
  for (ChannelEntry& channel : channels_) {
    channel.canal->AttachWindow(nullptr);
    channel.canal->UnpreparePlay();
  }
}

}  // namespace veltro
