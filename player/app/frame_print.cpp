#include "frame_print.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPrinter>

#include "platform/files.h"
#include "platform/paths.h"
#include "veltro/frame_file_name.h"
#include "veltro/frame_print_layout.h"

namespace veltro {
namespace {

constexpr int kPictureTop = 100;
constexpr int kCaptionPoints = 8;

// The picture the library writes for the current frame, read back; the file goes at once.
QImage ReadCurrentPicture(const PlaybackApi& api, int32_t port, const std::string& imageFolder) {
  const std::string path = platform::IncludeTrailingBackslash(imageFolder) + "tmp.bmp";
  api.SaveCurrentFrameToFile(port, path.c_str());
  QImage picture;
  if (const std::optional<std::string> host = platform::ResolvePath(path)) {
    picture.load(QString::fromStdString(*host));
  }
  platform::DeleteFile(path);
  return picture;
}

}  // namespace

FramePrintResult PrintChannelFrame(const PlaybackApi& api, const TCanal& canal, const std::string& imageFolder,
                                   QPrinter& printer) {
  const TDateTime time = canal.FrameTime();
  if (time == 0) return FramePrintResult::NoFrame;
  if (platform::CreateDirectoryTree(imageFolder) != platform::ERROR_SUCCESS) return FramePrintResult::NoImageFolder;
  const QImage picture = ReadCurrentPicture(api, canal.Port(), imageFolder);
  const QString caption = QString::fromStdString(PrintedFrameCaption(time, canal.CameraName()));

  const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
  const std::optional<PrintSize> printed = FitPictureOnPage(CorrectedPrintSize({picture.width(), picture.height()}),
                                                            {page.width(), page.height() - kPictureTop});
  if (picture.isNull() || !printed) return FramePrintResult::NoPicture;

  QPainter painter;
  if (!painter.begin(&printer)) return FramePrintResult::PrinterFailed;
  painter.drawImage(QRect(0, kPictureTop, printed->width, printed->height), picture);
  QFont font = painter.font();
  font.setPointSize(kCaptionPoints);
  painter.setFont(font);
  painter.drawText(QRect(0, 0, page.width(), kPictureTop), Qt::AlignLeft | Qt::AlignTop, caption);
  painter.end();
  return FramePrintResult::Printed;
}

const char* FramePrintError(FramePrintResult result) {
  switch (result) {
    case FramePrintResult::NoImageFolder:
      return "the image folder cannot be created";
    case FramePrintResult::NoPicture:
      return "the frame's picture cannot be read";
    case FramePrintResult::PrinterFailed:
      return "the print job did not start";
    case FramePrintResult::Printed:
    case FramePrintResult::NoFrame:
      break;
  }
  return "";
}

}  // namespace veltro
