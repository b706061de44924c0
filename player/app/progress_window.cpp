#include "progress_window.h"

#include <QApplication>
#include <QGroupBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>

namespace veltro {
namespace {

class QtProgressWindow final : public platform::ProgressWindow {
 public:
  void Update(int64_t low, int64_t high, int64_t position) override { window_.Update(low, high, position); }
  bool Cancelled() override { return window_.Cancelled(); }

 private:
  TfmProgress window_;
};

}  // namespace

TfmProgress::TfmProgress()
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      group_(new QGroupBox(" Progress ", this)),
      gauge_(new QProgressBar(group_)),
      cancel_(new QPushButton("Cancel", this)) {
  setObjectName("fmProgress");
  setWindowTitle("fmProgress");
  setFixedSize(274, 81);
  group_->setGeometry(4, 0, 266, 46);
  gauge_->setGeometry(8, 16, 249, 25);
  gauge_->setRange(0, 100);
  gauge_->setTextVisible(false);
  gauge_->setStyleSheet("QProgressBar::chunk { background-color: #0000ff; }");
  cancel_->setGeometry(99, 51, 75, 25);
  connect(cancel_, &QPushButton::clicked, this, [this] { cancelled_ = true; });
  if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->availableGeometry().center() - rect().center());
  show();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  gauge_->setValue(0);
  setWindowTitle(" 0%");
}

TfmProgress::~TfmProgress() { CloseWindow(); }

void TfmProgress::CloseWindow() {
  if (!open_) return;
  open_ = false;
  hide();
  QApplication::restoreOverrideCursor();
}

void TfmProgress::reject() {
  cancelled_ = true;
  CloseWindow();
}

void TfmProgress::Update(int64_t low, int64_t high, int64_t position) {
  if (open_) {
    const int32_t percent = platform::ProgressPercent(low, high, position);
    if (percent >= 100) {
      CloseWindow();
    } else if (percent != percent_) {
      percent_ = percent;
      gauge_->setValue(std::max(percent, 0));
      setWindowTitle(QString::fromStdString(platform::ProgressCaption(percent, low, high, position)));
    }
  }
  QCoreApplication::processEvents();
}

std::unique_ptr<platform::ProgressWindow> OpenQtProgressWindow() {
  if (qApp == nullptr || QThread::currentThread() != qApp->thread()) return nullptr;
  return std::make_unique<QtProgressWindow>();
}

}  // namespace veltro
