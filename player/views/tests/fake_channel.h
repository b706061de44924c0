// A camera channel as the views see it, with what the views told it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "veltro_views/channel_view.h"

namespace veltro {

class FakeChannel : public IChannelView {
 public:
  FakeChannel(std::string server, int32_t index, std::vector<FragmentBar> bars = {})
      : key_{std::move(server), index}, bars_(std::move(bars)) {}

  ChannelKey Key() const override { return key_; }
  std::string Caption() const override { return key_.serverName + " [0." + std::to_string(key_.channelIndex) + "]"; }
  std::vector<FragmentBar> Bars() const override { return bars_; }
  int32_t Port() const override { return -1; }
  TDateTime ChannelTime() const override { return time; }
  void SetShown(bool isShown, int32_t toRow) override {
    shown = isShown;
    row = toRow;
  }

  bool shown = false;
  int32_t row = 0;
  TDateTime time = 0;

 private:
  ChannelKey key_;
  std::vector<FragmentBar> bars_;
};

}  // namespace veltro
