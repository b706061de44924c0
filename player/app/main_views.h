// The main window's child views in its panels: the camera list in
// plForControl, the time diagram in plForDiagram and the template area in
// plForShow, with the camera channels they show. The camera list and the
// diagram go at close while the template area stays with the window.
//
// A checked channel whose video window is shown holds a play port on that
// window and, while nothing plays, stands still at the master time.
//
// Thread-safety: REQUIRES the GUI thread.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/arhive_monitor.h"
#include "catalogue/frg_list_item.h"
#include "veltro/canal.h"
#include "veltro/playback_library.h"
#include "veltro_views/camera_list.h"
#include "veltro_views/canal_view.h"

class QWidget;

namespace veltro {

class TCamera;
class TfmDiagram;
class TShablonArea;

class MainViews {
 public:
  // REQUIRES: api and host outlive the views.
  // diagramTicks: the diagram's millisecond clock; the platform's when empty.
  MainViews(QWidget* controlPanel, QWidget* diagramPanel, QWidget* showPanel, const PlaybackApi& api,
            ICanalHost& host, std::function<uint32_t()> diagramTicks = {});
  ~MainViews();
  MainViews(const MainViews&) = delete;
  MainViews& operator=(const MainViews&) = delete;

  // Runs after the user changed the checked cameras.
  void SetChoicesChanged(std::function<void()> changed) { choicesChanged_ = std::move(changed); }
  // Hears the camera list's count text after each check handling.
  void SetCountText(std::function<void(const QString&)> show) { countText_ = std::move(show); }

  // Empties the camera list and frees every channel (their ports given back).
  void ClearChannels();
  void FreeChannels() { ClearChannels(); }
  // A new channel at position (appended when outside the list); checked
  // when the remembered choices hold it. nameText is "server channel-name".
  void InsertChannel(int32_t position, const ChannelKey& key, const std::string& nameText);
  int32_t ChannelCount() const { return static_cast<int32_t>(channels_.size()); }
  // Where the channel stands or would stand: its server's channels in
  // ascending index order, a new server at the end.
  int32_t ChannelPlace(const ChannelKey& key, bool& exists) const;
  CanalView* Channel(int32_t position) const { return channels_[static_cast<size_t>(position)].view.get(); }
  // The channel of that key, or null.
  TCanal* FindCanal(const ChannelKey& key) const;

  // A fragment list for a shown channel; nothing for one that is not shown.
  // A channel in a shown window then stands at the master time.
  void DeliverFragments(const std::string& server, int32_t channelIndex,
                        const std::vector<korvane::TFrgListItem>& items, const std::vector<std::string>& paths);
  // Binds every checked channel to its shown window (a port on it), lets
  // the others go, and shows each bound channel's frame of the master
  // time, paused. Nothing once playback stopped for good. Inside a
  // WindowBatch it runs once, when the batch ends.
  void ShowStillFrames();
  // Window changes made while a batch lives (a template filled window by
  // window) show their frames once, when it ends: every port is then
  // positioned at once, not once per window.
  class WindowBatch {
   public:
    explicit WindowBatch(MainViews& views) : views_(views) { ++views_.batchDepth_; }
    ~WindowBatch() {
      if (--views_.batchDepth_ > 0 || !views_.stillFramesDue_) return;
      views_.stillFramesDue_ = false;
      views_.ShowStillFrames();
    }
    WindowBatch(const WindowBatch&) = delete;
    WindowBatch& operator=(const WindowBatch&) = delete;

   private:
    MainViews& views_;
  };
  void SetDiagramWindow(TDateTime start, TDateTime end, int32_t scaleIndex);
  // A viewing template's windows, or none (the automatic choice at play);
  // the channels of the old windows let go of them at once. SetTemplate is
  // refused (nothing changes) while playing.
  void SetTemplate(int32_t kind);
  void ClearWindows();
  // The channel shown in that window, or null.
  TCanal* CanalOf(const TCamera* window) const;

  // The servers with their checked channels; empty once the list is freed.
  // The checked cameras per server, as the catalogue's requests take them.
  std::vector<korvane::TServerChannels> Choices() const;
  bool Playing() const { return playing_; }
  // While playing the diagram shows its position mark and its clicks seek.
  void SetPlaying(bool playing);
  // The channels bound to the template's windows, in window order.
  std::vector<TCanal*> WindowChannels() const;
  // Gives every port back; windows and channels stay, but show nothing more.
  void StopPlayback();
  // The camera list and the diagram; every later use finds them null.
  void FreeControlAndDiagram();

  TfmControl* Control() const { return control_; }
  TfmDiagram* Diagram() const { return diagram_; }
  TShablonArea* Area() const { return area_; }

 private:
  struct ChannelEntry {
    std::unique_ptr<TCanal> canal;
    std::unique_ptr<CanalView> view;  // refers to canal: declared after it, freed before it
  };

  void OnShownChannelsChanged();
  void ConnectWindow(TCamera* window);
  // The channel shown in that window, or null when another one holds it by now.
  TCanal* CanalIn(const TCamera* window, const ChannelKey& key) const;
  // The window the channel is to be bound to: shown, with a platform window, the channel checked.
  TCamera* WantedWindow(const TCanal& canal) const;
  void BindWindow(TCanal& canal, TCamera* window);
  // Every channel's port at the master time (while playing, where the
  // playing ports are) with its picture; it runs on only while playing.
  void StandAtMasterTime(const std::vector<TCanal*>& channels);
  void ReleaseAll();

  const PlaybackApi& api_;
  ICanalHost& host_;
  TfmControl* control_ = nullptr;
  TfmDiagram* diagram_ = nullptr;
  TShablonArea* area_ = nullptr;
  std::vector<ChannelEntry> channels_;
  bool stopped_ = false;
  bool playing_ = false;
  int32_t batchDepth_ = 0;
  bool stillFramesDue_ = false;
  // Context of the windows' connections: they end with the views, not with
  // the windows, which outlive the views at the main window's end.
  std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
  std::function<void()> choicesChanged_;
  std::function<void(const QString&)> countText_;
};

}  // namespace veltro
