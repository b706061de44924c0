// The main window's commands: one table of every action with its caption
// and shortcut, so the menus, the tool bars and the keys share one action.
#pragma once

#include <QKeySequence>
#include <span>

namespace veltro {

struct ActionSpec {
  const char* name;
  const char* caption;
  QKeyCombination key = QKeyCombination(Qt::Key_unknown);
  bool checkable = false;
  bool checked = false;
  bool enabled = true;
};

// Every action of the main window, in menu order.
std::span<const ActionSpec> MainActionTable();

}  // namespace veltro
