#include "about_box.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace veltro {

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName("TAboutBox");
  setWindowTitle(QString::fromUtf8("О программе"));
  auto* layout = new QGridLayout(this);
  auto* icon = new QLabel(this);
  // A copy taken now: the box keeps the icon the program had when it was made.
  icon->setPixmap(QApplication::windowIcon().pixmap(64, 64));
  layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
  auto* title = new QLabel(QString::fromLatin1(kProgramTitle), this);
  QFont big = title->font();
  big.setPointSizeF(big.pointSizeF() * 1.6);
  big.setBold(true);
  title->setFont(big);
  layout->addWidget(title, 0, 1);
  layout->addWidget(new QLabel(QString::fromLatin1(kProgramVersion), this), 1, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons, 2, 0, 1, 2);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace veltro
