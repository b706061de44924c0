#include "program_picture.h"

#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "about_box.h"

namespace veltro {
namespace {

// A camera lens: dark body, blue ring, a white glint.
void DrawLens(QPainter& painter, const QRectF& box) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(40, 44, 52));
  painter.drawEllipse(box);
  const QRectF ring = box.adjusted(box.width() * 0.16, box.height() * 0.16, -box.width() * 0.16, -box.height() * 0.16);
  painter.setBrush(QColor(52, 120, 200));
  painter.drawEllipse(ring);
  const QRectF pupil = ring.adjusted(ring.width() * 0.28, ring.height() * 0.28, -ring.width() * 0.28,
                                     -ring.height() * 0.28);
  painter.setBrush(QColor(12, 16, 24));
  painter.drawEllipse(pupil);
  painter.setBrush(QColor(255, 255, 255, 200));
  painter.drawEllipse(QRectF(pupil.left() + pupil.width() * 0.15, pupil.top() + pupil.height() * 0.15,
                             pupil.width() * 0.3, pupil.height() * 0.3));
}

}  // namespace

QIcon ProgramIcon() {
  QIcon icon;
  for (const int size : {16, 32, 48, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    DrawLens(painter, QRectF(0.5, 0.5, size - 1.0, size - 1.0));
    icon.addPixmap(pixmap);
  }
  return icon;
}

QPixmap SplashPicture() {
  QPixmap pixmap(360, 150);
  QPainter painter(&pixmap);
  QLinearGradient sky(0, 0, 0, pixmap.height());
  sky.setColorAt(0, QColor(28, 54, 92));
  sky.setColorAt(1, QColor(10, 18, 32));
  painter.fillRect(pixmap.rect(), sky);
  DrawLens(painter, QRectF(20, 25, 100, 100));
  painter.setPen(QColor(235, 240, 248));
  // The largest title that fits beside the lens, whatever fonts the machine has.
  const QRectF titleBox(135, 40, 215, 40);
  QFont title("DejaVu Sans", 20, QFont::Bold);
  while (title.pointSize() > 8 &&
         QFontMetrics(title).horizontalAdvance(QString::fromLatin1(kProgramTitle)) > titleBox.width()) {
    title.setPointSize(title.pointSize() - 1);
  }
  painter.setFont(title);
  painter.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(kProgramTitle));
  QFont small("DejaVu Sans", 9);
  painter.setFont(small);
  painter.setPen(QColor(170, 190, 215));
  painter.drawText(QRectF(135, 82, 215, 24), Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(kProgramVersion));
  return pixmap;
}

}  // namespace veltro
