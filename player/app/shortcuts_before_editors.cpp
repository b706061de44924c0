#include "shortcuts_before_editors.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace veltro {

ShortcutsBeforeEditors::ShortcutsBeforeEditors(QWidget* window) : QObject(window), window_(window) {
  qApp->installEventFilter(this);
}

ShortcutsBeforeEditors::~ShortcutsBeforeEditors() { qApp->removeEventFilter(this); }

bool ShortcutsBeforeEditors::eventFilter(QObject* watched, QEvent* event) {
  // Only a key the editor kept reaches it as a key press: one that the
  // shortcut map took never arrives here, so no action runs twice.
  if (event->type() != QEvent::KeyPress) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || widget->window() != window_ || QApplication::activeModalWidget() != nullptr) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == Qt::Key_unknown) return false;
  const QKeySequence pressed(key->keyCombination());
  for (QAction* action : window_->findChildren<QAction*>()) {
    if (!action->isEnabled() || action->shortcut().isEmpty()) continue;
    if (action->shortcut().matches(pressed) != QKeySequence::ExactMatch) continue;
    action->trigger();
    return true;
  }
  return false;
}

}  // namespace veltro
