// The archive dialog's window: a fixed 400 x 383 dialog with only a close
// button, covered by the servers' page control, telling its owner when it
// becomes the active window. REQUIRES: the GUI thread.
#pragma once

#include <QDialog>
#include <functional>

class QTabWidget;

namespace korvane {

class ArhiveDialog : public QDialog {
 public:
  static constexpr int kClientWidth = 400;
  static constexpr int kClientHeight = 383;

  explicit ArhiveDialog(std::function<void()> activated);
  QTabWidget* ServersPageControl() const { return serversPages_; }

 protected:
  bool event(QEvent* event) override;

 private:
  std::function<void()> activated_;
  QTabWidget* serversPages_;
};

}  // namespace korvane
