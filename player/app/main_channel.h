// One camera channel as the main window's views see it: its name, caption
// and the fragment bars of the diagram's current window, filled from the
// catalogue's fragment lists. Playing it is for the playback control.
//
// Thread-safety: REQUIRES the GUI thread.
#pragma once

#include <string>
#include <vector>

#include "catalogue/frg_list_item.h"
#include "veltro_views/channel_view.h"

namespace veltro {

class MainChannel : public IChannelView {
 public:
  MainChannel(ChannelKey key, std::string caption) : key_(std::move(key)), caption_(std::move(caption)) {}

  ChannelKey Key() const override { return key_; }
  std::string Caption() const override { return caption_; }
  std::vector<FragmentBar> Bars() const override { return bars_; }
  int32_t Port() const override { return -1; }
  TDateTime ChannelTime() const override { return 0; }
  void SetShown(bool shown, int32_t row) override;

  bool Shown() const { return shown_; }
  int32_t Row() const { return row_; }
  // The fragments of a catalogue answer, as bars in start order.
  void LoadFragments(const std::vector<korvane::TFrgListItem>& items);

 private:
  ChannelKey key_;
  std::string caption_;
  std::vector<FragmentBar> bars_;
  bool shown_ = false;
  int32_t row_ = 0;
};

}  // namespace veltro
