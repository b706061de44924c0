// What the camera list, the time diagram and the video windows need of a
// camera channel, and the key that names a channel for as long as the
// program runs. A channel is named by its server and channel index, never by
// its position in the camera list: the catalogue may insert channels into
// the list at any time, playback included.
//
// Thread-safety: REQUIRES the GUI thread.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

#include "common/date_time.h"

namespace veltro {

struct ChannelKey {
  std::string serverName;  // upper case, as the channel keeps it
  int32_t channelIndex = -1;

  auto operator<=>(const ChannelKey&) const = default;
};

// One fragment bar of a channel on the time diagram.
struct FragmentBar {
  TDateTime start = 0;
  TDateTime end = 0;
  bool openFailed = false;  // drawn red: the file would not open
};

class IChannelView {
 public:
  virtual ~IChannelView() = default;

  virtual ChannelKey Key() const = 0;
  virtual std::string Caption() const = 0;
  // The channel's fragments of the diagram's window, in start order.
  virtual std::vector<FragmentBar> Bars() const = 0;
  // The playback port, -1 when none.
  virtual int32_t Port() const = 0;
  // The play position of the open fragment, 0 when nothing plays.
  virtual TDateTime ChannelTime() const = 0;
  // Set by the camera list's check handling: checked or not, and the
  // diagram row (1 at the bottom; 0 when not shown).
  virtual void SetShown(bool shown, int32_t row) = 0;
};

}  // namespace veltro
