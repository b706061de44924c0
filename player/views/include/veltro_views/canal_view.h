// A camera channel (TCanal) as the views see it. The channel draws its bars
// into a DiagramBars that the view gives it, and the diagram reads them back.
//
// Thread-safety: REQUIRES the GUI thread.
#pragma once

#include <functional>
#include <vector>

#include "veltro/canal.h"
#include "veltro/canal_host.h"
#include "veltro_views/channel_view.h"

namespace veltro {

// The bars a channel drew last; a red one stands for a file that would not open.
class DiagramBars : public IFragmentBars {
 public:
  // changed runs after each change of the bars; may be empty.
  explicit DiagramBars(std::function<void()> changed = {}) : changed_(std::move(changed)) {}

  void Clear() override;
  void AddBar(std::string_view label, uint32_t colour, int32_t row, TDateTime start, TDateTime end) override;
  const std::vector<FragmentBar>& Bars() const { return bars_; }

 private:
  void Changed() const;

  std::vector<FragmentBar> bars_;
  std::function<void()> changed_;
};

class CanalView : public IChannelView {
 public:
  // Gives the channel a DiagramBars of its own, which runs barsChanged
  // whenever the channel draws its bars again: the diagram is to be redrawn
  // then. REQUIRES: canal outlives the view.
  explicit CanalView(TCanal& canal, std::function<void()> barsChanged = {});
  CanalView(const CanalView&) = delete;
  CanalView& operator=(const CanalView&) = delete;

  TCanal& Canal() const { return canal_; }

  ChannelKey Key() const override { return {canal_.ServerName(), canal_.ChannelIndex()}; }
  std::string Caption() const override { return canal_.Caption(); }
  std::vector<FragmentBar> Bars() const override { return bars_->Bars(); }
  int32_t Port() const override { return canal_.Port(); }
  TDateTime ChannelTime() const override { return canal_.ChannelTime(); }
  void SetShown(bool shown, int32_t row) override;

 private:
  TCanal& canal_;
  DiagramBars* bars_;  // owned by the channel
};

}  // namespace veltro
