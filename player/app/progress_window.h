// The progress window of the playback library's long exports and reads
// (TfmProgress): a caption with the percentage, a gauge and a Cancel
// button. OpenQtProgressWindow is the platform's progress hook; it opens
// windows only in the GUI thread (elsewhere the platform's headless one
// stands in).
// Thread-safety: GUI thread only.
#pragma once

#include <QDialog>
#include <memory>

#include "platform/progress_dialog.h"

class QGroupBox;
class QProgressBar;
class QPushButton;

namespace veltro {

class TfmProgress : public QDialog {
  Q_OBJECT

 public:
  // Shows the window at 0% with the busy cursor.
  TfmProgress();
  ~TfmProgress() override;

  // See platform::ProgressWindow::Update; 100% or more closes the window.
  void Update(int64_t low, int64_t high, int64_t position);
  bool Cancelled() const { return cancelled_; }
  bool Open() const { return open_; }
  QProgressBar* Gauge() const { return gauge_; }
  QPushButton* CancelButton() const { return cancel_; }

 protected:
  // Closing the window (its close button or Esc) is a Cancel.
  void reject() override;

 private:
  void CloseWindow();

  QGroupBox* group_;
  QProgressBar* gauge_;
  QPushButton* cancel_;
  bool cancelled_ = false;
  bool open_ = true;
  int percent_ = 0;
};

// The platform's progress hook: a TfmProgress in the GUI thread, else null.
std::unique_ptr<platform::ProgressWindow> OpenQtProgressWindow();

}  // namespace veltro
