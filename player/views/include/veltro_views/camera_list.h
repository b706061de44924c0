// TfmControl, the camera list: every channel of every archive server as a
// check-list item, at most kMaxChecked of them checked. The checked ones are
// drawn on the time diagram and are the cameras to play. The list remembers
// the choice as server names with their checked channel indexes.
//
// A change the user makes signals camerasChangedByUser; a change made
// through the programmatic calls never does. The list does not own its
// channels.
//
// Thread-safety: REQUIRES the GUI thread.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "veltro/remembered_choices.h"
#include "veltro_views/channel_view.h"

class QListWidget;
class QListWidgetItem;
class QTabWidget;

namespace veltro {

class TfmControl : public QWidget {
  Q_OBJECT

 public:
  static constexpr int32_t kMaxChecked = 16;

  explicit TfmControl(QWidget* parent = nullptr);
  ~TfmControl() override;
  TfmControl(const TfmControl&) = delete;
  TfmControl& operator=(const TfmControl&) = delete;

  // Empties the list and the shown channels; the remembered choices stay.
  void ClearChannels();
  // Inserts at position (appends when position is outside the list). The
  // item is checked when the remembered choices hold the channel and fewer
  // than kMaxChecked are checked. REQUIRES: channel outlives its item.
  void InsertChannel(int32_t position, IChannelView* channel);
  void AddChannel(IChannelView* channel) { InsertChannel(-1, channel); }

  const std::vector<IChannelView*>& Channels() const { return channels_; }
  // -1, or null, when the list has no such channel.
  int32_t IndexOf(const ChannelKey& key) const;
  IChannelView* Find(const ChannelKey& key) const;

  bool IsChecked(const ChannelKey& key) const;
  // Counted now, not remembered from the last check handling.
  int32_t CheckedCount() const;
  // Checks or unchecks an item without signalling. False (nothing changed)
  // when the list has no such channel or a check would pass kMaxChecked.
  bool SetChecked(const ChannelKey& key, bool checked);
  // As SetChecked, then the check handling and camerasChangedByUser: what a
  // click, a double click or a video window's menu does.
  bool UserSetChecked(const ChannelKey& key, bool checked);

  // The check handling: numbers the diagram rows (the first checked item
  // gets the top row), marks every channel shown or not, rebuilds the
  // shown channels and the remembered choices, then shownChannelsChanged.
  void ApplyChecks();
  // As ApplyChecks, but the remembered choices stay whole: what a channel
  // just inserted asks for, while channels still to come may be remembered too.
  void ShowChecks();
  // The checked channels, bottom row first (row 1 is ShownChannels()[0]).
  const std::vector<IChannelView*>& ShownChannels() const { return shown_; }
  // The shown channel of that server and index, or null.
  IChannelView* FindShown(const ChannelKey& key) const;

  // The servers with their checked channel indexes, in list order; server
  // names ignore case.
  const TRememberedChoices& Choices() const { return choices_; }
  // Handed in from the settings before the channels are added.
  void SetChoices(TRememberedChoices choices) { choices_ = std::move(choices); }

  // "Выбрано камер: %d (%d макс.)" after the last check handling.
  QString StatusText() const;
  // The list takes no changes while playing.
  void SetPlaying(bool playing);

  QListWidget* List() const { return list_; }
  QTabWidget* Pages() const { return pages_; }

 signals:
  void camerasChangedByUser();
  void shownChannelsChanged();

 private:
  void OnItemChanged(QListWidgetItem* item);
  void OnItemDoubleClicked(QListWidgetItem* item);
  QListWidgetItem* ItemOf(const ChannelKey& key) const;
  void SetItemChecked(QListWidgetItem* item, bool checked);
  // The diagram rows and the shown state of every channel, from the checks.
  void NumberRows();

  QTabWidget* pages_ = nullptr;
  QListWidget* list_ = nullptr;
  std::vector<IChannelView*> channels_;  // one per item, in item order
  std::vector<IChannelView*> shown_;
  TRememberedChoices choices_;
  int32_t handledCount_ = 0;
  bool updating_ = false;  // item changes made by the program, not the user
};

}  // namespace veltro
