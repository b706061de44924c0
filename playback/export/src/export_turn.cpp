#include "export/export_turn.h"

#include "platform/never_destroyed.h"

namespace brisca {
namespace {

// Reached from the client's exports only; never destroyed, as the port
// table is not, so an export cut short by the process's end finds it.
std::mutex& ExportMutex() {
  static platform::NeverDestroyed<std::mutex> mutex;
  return *mutex;
}

}  // namespace

ExportTurn::ExportTurn() : lock_(ExportMutex(), std::try_to_lock) {}

}  // namespace brisca
