#include "veltro_views/channel_drag.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

namespace veltro {
namespace {

const QString kChannelType = QStringLiteral("application/x-veltro-channel");
const QString kWindowType = QStringLiteral("application/x-veltro-window");

}  // namespace

std::unique_ptr<QMimeData> MakeChannelMime(const DraggedChannel& channel) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out << QString::fromStdString(channel.key.serverName) << channel.key.channelIndex << channel.caption;
  auto mime = std::make_unique<QMimeData>();
  mime->setData(kChannelType, bytes);
  return mime;
}

std::optional<DraggedChannel> ReadChannelMime(const QMimeData* mime) {
  if (mime == nullptr || !mime->hasFormat(kChannelType)) return std::nullopt;
  QDataStream in(mime->data(kChannelType));
  QString server;
  qint32 index = -1;
  QString caption;
  in >> server >> index >> caption;
  if (in.status() != QDataStream::Ok) return std::nullopt;
  return DraggedChannel{{server.toStdString(), index}, caption};
}

std::unique_ptr<QMimeData> MakeWindowMime() {
  auto mime = std::make_unique<QMimeData>();
  mime->setData(kWindowType, {});
  return mime;
}

bool IsWindowMime(const QMimeData* mime) { return mime != nullptr && mime->hasFormat(kWindowType); }

}  // namespace veltro
