// Lets the main window's action shortcuts win over editors: a combo box, a
// date picker or a list that has the focus would otherwise keep keys such
// as Space, Enter or the arrows for itself. A key that matches the shortcut
// of an enabled action of the window runs that action instead of reaching
// the editor; keys of other windows and of modal dialogs are left alone.
// GUI thread only.
#pragma once

#include <QObject>

class QWidget;

namespace veltro {

class ShortcutsBeforeEditors : public QObject {
 public:
  // Watches every key of the application for window's actions.
  explicit ShortcutsBeforeEditors(QWidget* window);
  ~ShortcutsBeforeEditors() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* window_;
};

}  // namespace veltro
