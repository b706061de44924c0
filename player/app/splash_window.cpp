#include "splash_window.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "program_picture.h"

namespace veltro {

TZastavka::TZastavka(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName("TZastavka");
  setWindowTitle(QString::fromUtf8("Пожалуйста, подождите ..."));
  auto* layout = new QVBoxLayout(this);
  auto* picture = new QLabel(this);
  picture->setPixmap(SplashPicture());
  layout->addWidget(picture);
  lbStatus_ = new QLabel(this);
  lbStatus_->setObjectName("lbStatus");
  lbStatus_->setAlignment(Qt::AlignCenter);
  lbStatus_->setMinimumHeight(lbStatus_->fontMetrics().height() + 6);
  layout->addWidget(lbStatus_);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  adjustSize();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
}

TZastavka::~TZastavka() {
  if (busy_) QApplication::restoreOverrideCursor();
}

void TZastavka::setVisible(bool visible) {
  if (visible != busy_) {
    if (visible) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
    busy_ = visible;
  }
  QDialog::setVisible(visible);
}

void TZastavka::ShowStatus(const QString& text) {
  lbStatus_->setText(text);
  if (isVisible()) repaint();
}

QString TZastavka::Status() const { return lbStatus_->text(); }

}  // namespace veltro
