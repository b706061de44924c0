#include "main_views.h"

#include <QLayout>
#include <QWidget>

#include "veltro_views/template_area.h"
#include "veltro_views/video_window.h"
#include "veltro_views/time_diagram.h"

namespace veltro {

MainViews::MainViews(QWidget* controlPanel, QWidget* diagramPanel, QWidget* showPanel, const PlaybackApi& api,
                     ICanalHost& host, std::function<uint32_t()> diagramTicks)
    : api_(api), host_(host) {
  area_ = new TShablonArea(showPanel);
  showPanel->layout()->addWidget(area_);
  QObject::connect(area_, &TShablonArea::windowAdded, area_, [this](TCamera* window) { ConnectWindow(window); });
  diagram_ = new TfmDiagram(diagramPanel, std::move(diagramTicks));
  diagramPanel->layout()->addWidget(diagram_);
  control_ = new TfmControl(controlPanel);
  controlPanel->layout()->addWidget(control_);
  area_->SetCameraList(control_);
  QObject::connect(control_, &TfmControl::shownChannelsChanged, control_, [this] { OnShownChannelsChanged(); });
  QObject::connect(control_, &TfmControl::camerasChangedByUser, control_, [this] {
    if (choicesChanged_) choicesChanged_();
  });
}

MainViews::~MainViews() {
  FreeControlAndDiagram();
  ReleaseAll();
  channels_.clear();
}

void MainViews::ClearChannels() {
  if (control_ != nullptr) control_->ClearChannels();
  if (diagram_ != nullptr) diagram_->SetRows({});
  ReleaseAll();
  channels_.clear();
}

void MainViews::InsertChannel(int32_t position, const ChannelKey& key, const std::string& nameText) {
  if (position < 0 || position > ChannelCount()) position = ChannelCount();
  ChannelEntry channel;
  channel.canal = std::make_unique<TCanal>(api_, host_, key.channelIndex, key.serverName, nameText);
  // A file's real length or a file that will not open changes the bars at
  // any time, not only when a fragment list arrives.
  channel.view = std::make_unique<CanalView>(*channel.canal, [this] {
    if (diagram_ != nullptr) diagram_->update();
  });
  if (control_ != nullptr) control_->InsertChannel(position, channel.view.get());
  channels_.insert(channels_.begin() + position, std::move(channel));
  if (control_ != nullptr) control_->ShowChecks();
}

TCanal* MainViews::FindCanal(const ChannelKey& key) const {
  for (const ChannelEntry& channel : channels_) {
    if (channel.view->Key() == key) return channel.canal.get();
  }
  return nullptr;
}

int32_t MainViews::ChannelPlace(const ChannelKey& key, bool& exists) const {
  exists = false;
  int32_t runEnd = -1;
  for (int32_t i = 0; i < ChannelCount(); ++i) {
    const ChannelKey other = channels_[static_cast<size_t>(i)].view->Key();
    if (other.serverName != key.serverName) continue;
    if (other.channelIndex == key.channelIndex) {
      exists = true;
      return i;
    }
    if (other.channelIndex > key.channelIndex) return i;
    runEnd = i + 1;
  }
  return runEnd >= 0 ? runEnd : ChannelCount();
}

void MainViews::DeliverFragments(const std::string& server, int32_t channelIndex,
                                 const std::vector<korvane::TFrgListItem>& items,
                                 const std::vector<std::string>& paths) {
  if (control_ == nullptr) return;
  IChannelView* shown = control_->FindShown({server, channelIndex});
  for (const ChannelEntry& channel : channels_) {
    if (channel.view.get() == shown) channel.canal->LoadFragments(items, paths);
  }
  if (shown != nullptr) ShowStillFrames();
}

void MainViews::SetDiagramWindow(TDateTime start, TDateTime end, int32_t scaleIndex) {
  if (diagram_ == nullptr) return;
  diagram_->SetRange(start, end);
  diagram_->SetScale(scaleIndex);
}

void MainViews::SetPlaying(bool playing) {
  playing_ = playing;
  // The area refuses other templates while playing, and its windows' menus follow.
  if (area_ != nullptr) area_->SetPlaying(playing);
  if (diagram_ == nullptr) return;
  diagram_->SetPlaying(playing);
  diagram_->SetMarkVisible(playing);
}

std::vector<korvane::TServerChannels> MainViews::Choices() const {
  std::vector<korvane::TServerChannels> choices;
  if (control_ == nullptr) return choices;
  for (const TServerChoice& server : control_->Choices().Servers()) choices.push_back({server.serverName, server.channels});
  return choices;
}

void MainViews::FreeControlAndDiagram() {
  if (diagram_ != nullptr) diagram_->SetRows({});
  delete diagram_;
  diagram_ = nullptr;
  if (area_ != nullptr) area_->SetCameraList(nullptr);
  delete control_;
  control_ = nullptr;
}

void MainViews::OnShownChannelsChanged() {
  if (diagram_ != nullptr) diagram_->SetRows(control_->ShownChannels());
  if (countText_) countText_(control_->StatusText());
  ShowStillFrames();
}

}  // namespace veltro
