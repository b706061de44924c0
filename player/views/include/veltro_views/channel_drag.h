// What a drag carries between the camera list and the video windows: a
// channel (from the list) or a video window (from another window).
//
// Thread-safety: REQUIRES the GUI thread.
#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "veltro_views/channel_view.h"

class QMimeData;

namespace veltro {

struct DraggedChannel {
  ChannelKey key;
  QString caption;
};

std::unique_ptr<QMimeData> MakeChannelMime(const DraggedChannel& channel);
// None when the data carries no channel or cannot be read.
std::optional<DraggedChannel> ReadChannelMime(const QMimeData* mime);

// A window drag names no window: the dragged window is the active one.
std::unique_ptr<QMimeData> MakeWindowMime();
bool IsWindowMime(const QMimeData* mime);

}  // namespace veltro
