#include "state_icons.h"

#include <QPainter>
#include <QPixmap>

#include "catalogue/drive_tab.h"

namespace korvane {

namespace {

constexpr int kIconSize = 16;

// Drives are discs in their state's colour; the server is a box, so the
// two kinds of tab tell apart at a glance.
QIcon Draw(int image) {
  QPixmap pixmap(kIconSize, kIconSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::black, 1));
  switch (image) {
    case kImageAvailable:
      painter.setBrush(QColor(40, 170, 60));
      painter.drawEllipse(2, 2, 12, 12);
      break;
    case kImagePreparing:
      painter.setBrush(QColor(235, 190, 30));
      painter.drawEllipse(2, 2, 12, 12);
      break;
    case kImageServer:
      painter.setBrush(QColor(60, 110, 200));
      painter.drawRect(2, 3, 11, 10);
      painter.setBrush(Qt::white);
      painter.drawRect(4, 5, 7, 2);
      painter.drawRect(4, 9, 7, 2);
      break;
    default:
      painter.setBrush(QColor(210, 50, 40));
      painter.drawEllipse(2, 2, 12, 12);
      painter.setPen(QPen(Qt::white, 2));
      painter.drawLine(5, 8, 11, 8);
      break;
  }
  painter.end();
  return QIcon(pixmap);
}

}  // namespace

// Drawn on each call: a picture kept in a static would outlive the application.
QIcon StateIcon(int image) { return Draw(image); }

}  // namespace korvane
