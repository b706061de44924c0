// The main window's child views in its panels: the camera list in
// plForControl, the time diagram in plForDiagram and the template area in
// plForShow, with the channel objects they show. The camera list and the
// diagram go at close while the template area stays with the window.
//
// Thread-safety: REQUIRES the GUI thread.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/arhive_monitor.h"
#include "catalogue/frg_list_item.h"
#include "main_channel.h"
#include "veltro_views/camera_list.h"

class QWidget;

namespace veltro {

class TfmDiagram;
class TShablonArea;

class MainViews {
 public:
  MainViews(QWidget* controlPanel, QWidget* diagramPanel, QWidget* showPanel);
  ~MainViews();
  MainViews(const MainViews&) = delete;
  MainViews& operator=(const MainViews&) = delete;

  // Runs after the user changed the checked cameras.
  void SetChoicesChanged(std::function<void()> changed) { choicesChanged_ = std::move(changed); }
  // Hears the camera list's count text after each check handling.
  void SetCountText(std::function<void(const QString&)> show) { countText_ = std::move(show); }

  // Empties the camera list and frees every channel.
  void ClearChannels();
  void FreeChannels() { ClearChannels(); }
  // A new channel at position (appended when outside the list); checked
  // when the remembered choices hold it.
  void InsertChannel(int32_t position, const ChannelKey& key, const std::string& caption);
  int32_t ChannelCount() const { return static_cast<int32_t>(channels_.size()); }
  // Where the channel stands or would stand: its server's channels in
  // ascending index order, a new server at the end.
  int32_t ChannelPlace(const ChannelKey& key, bool& exists) const;
  MainChannel* Channel(int32_t position) const { return channels_[static_cast<size_t>(position)].get(); }

  // A fragment list for a shown channel; nothing for one that is not shown.
  void DeliverFragments(const std::string& server, int32_t channelIndex,
                        const std::vector<korvane::TFrgListItem>& items, const std::vector<std::string>& paths);
  void SetDiagramWindow(TDateTime start, TDateTime end, int32_t scaleIndex);

  // The servers with their checked channels; empty once the list is freed.
  // The checked cameras per server, as the catalogue's requests take them.
  std::vector<korvane::TServerChannels> Choices() const;
  bool Playing() const { return false; }
  void StopPlayback() {}
  // The camera list and the diagram; every later use finds them null.
  void FreeControlAndDiagram();

  TfmControl* Control() const { return control_; }
  TfmDiagram* Diagram() const { return diagram_; }
  TShablonArea* Area() const { return area_; }

 private:
  void OnShownChannelsChanged();

  TfmControl* control_ = nullptr;
  TfmDiagram* diagram_ = nullptr;
  TShablonArea* area_ = nullptr;
  std::vector<std::unique_ptr<MainChannel>> channels_;
  std::function<void()> choicesChanged_;
  std::function<void(const QString&)> countText_;
};

}  // namespace veltro
