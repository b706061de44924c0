// TZastavka: the splash window shown while the program starts and closes.
// It tells the user which step runs; while it is shown the cursor is the
// hourglass. GUI thread only.
#pragma once

#include <QDialog>

class QLabel;

namespace veltro {

class TZastavka : public QDialog {
 public:
  explicit TZastavka(QWidget* parent = nullptr);
  ~TZastavka() override;
  TZastavka(const TZastavka&) = delete;
  TZastavka& operator=(const TZastavka&) = delete;

  // Shows the text in lbStatus and repaints at once, without waiting for
  // the event loop (start-up runs before the loop does).
  void ShowStatus(const QString& text);
  QString Status() const;
  // Shown, it takes the busy cursor; hidden, it gives it back.
  void setVisible(bool visible) override;

 private:
  QLabel* lbStatus_ = nullptr;
  bool busy_ = false;
};

}  // namespace veltro
