/*
 * Builds a parentless dialog of fixed size, filled to its edges by an empty tab widget that Qt
 * deletes along with it, and calls the given function on each window activation.
 */
#include "arhive_dialog.h"

#include <QEvent>
#include <QTabWidget>
#include <QVBoxLayout>

#include "catalogue/program_texts.h"

namespace korvane {

ArhiveDialog::ArhiveDialog(std::function<void()> activated)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint),
      activated_(std::move(activated)) {
  setObjectName("ArhiveMonitor");
  setWindowTitle(QString::fromStdString(Texts().archiveCaption));
  setFixedSize(kClientWidth, kClientHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  serversPages_ = new QTabWidget(this);
  serversPages_->setObjectName("ServersPageControl");
  layout->addWidget(serversPages_);
}

bool ArhiveDialog::event(QEvent* event) {
  // The function may be empty, hence the test. The event still goes on to QDialog, which needs it
  // for its own handling.
  if (event->type() == QEvent::WindowActivate && activated_) activated_();
  return QDialog::event(event);
}

}  // namespace korvane
