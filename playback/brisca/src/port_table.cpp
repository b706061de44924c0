#include "port_table.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/messagebox.h"
#include "platform/never_destroyed.h"

namespace brisca {
namespace {

struct Table {
  platform::CriticalSection globalLock;
  // owned[p] holds the port's file; slots[p] is what readers see.
  std::array<std::unique_ptr<OpenPort>, kPortCount> owned;
  std::array<std::atomic<OpenPort*>, kPortCount> slots{};
  std::atomic<int32_t> length{0};

  std::mutex keyMutex;
  std::array<intptr_t, kPortCount> keys{};
  bool fullShown = false;
};

// Never destroyed (exports may run while the library's static objects go);
// the stop frees every port it holds.
Table& TheTable() {
  static platform::NeverDestroyed<Table> table;
  return *table;
}

bool InRange(int32_t port) { return port >= 0 && port < kPortCount; }

void ShowTableFull() {
  char text[64];
  std::snprintf(text, sizeof text, "System cannot play more than %d cameras.", kPortCount);
  platform::MessageBox(nullptr, text, "Error", platform::MB_OK | platform::MB_ICONERROR);
}

void Release(Table& table, int32_t port) {
  table.slots[port].store(nullptr, std::memory_order_release);
  table.owned[port].reset();
}

}  // namespace

platform::CriticalSection& GlobalLock() { return TheTable().globalLock; }

OpenPort* PortAt(int32_t port) {
  Table& table = TheTable();
  if (!InRange(port) || port >= table.length.load(std::memory_order_acquire)) return nullptr;
  return table.slots[port].load(std::memory_order_acquire);
}

ExportHold::ExportHold(int32_t port) {
  platform::CriticalSectionLock lock(GlobalLock());
  open_ = PortAt(port);
  if (open_ != nullptr) ++open_->exports;
}

ExportHold::~ExportHold() {
  if (open_ == nullptr) return;
  platform::CriticalSectionLock lock(GlobalLock());
  --open_->exports;
}

bool PortHeldByExport(int32_t port) {
  const OpenPort* open = PortAt(port);
  return open != nullptr && open->exports > 0;
}

void ForEachOpenPort(const std::function<void(int32_t port, OpenPort& open)>& action) {
  const int32_t length = PortTableLength();
  for (int32_t port = 0; port < length; ++port) {
    if (OpenPort* open = PortAt(port)) action(port, *open);
  }
}

int32_t PortTableLength() { return TheTable().length.load(std::memory_order_acquire); }

void StorePort(int32_t port, std::unique_ptr<OpenPort> open) {
  Table& table = TheTable();
  Release(table, port);
  table.owned[port] = std::move(open);
  table.slots[port].store(table.owned[port].get(), std::memory_order_release);
  if (table.length.load() <= port) table.length.store(port + 1, std::memory_order_release);
}

bool ClosePort(int32_t port) {
  Table& table = TheTable();
  if (PortAt(port) == nullptr) return false;
  Release(table, port);
  int32_t length = table.length.load();
  while (length > 0 && table.owned[length - 1] == nullptr) --length;
  table.length.store(length, std::memory_order_release);
  return true;
}

void FreeAllPorts() {
  Table& table = TheTable();
  platform::CriticalSectionLock lock(table.globalLock);
  for (int32_t port = 0; port < kPortCount; ++port) Release(table, port);
  table.length.store(0, std::memory_order_release);
}

int32_t TakePlayPort(intptr_t key) {
  Table& table = TheTable();
  bool showFull = false;
  int32_t result = -1;
  {
    std::lock_guard lock(table.keyMutex);
    if (key != 0) {
      for (intptr_t& held : table.keys) {
        if (held == key) held = 0;
      }
    }
    for (int32_t port = 0; port < kPortCount; ++port) {
      if (table.keys[port] == 0) {
        result = port;
        break;
      }
    }
    if (result >= 0) {
      table.keys[result] = key;
      table.fullShown = false;
    } else if (!table.fullShown) {
      table.fullShown = true;
      showFull = true;
    }
  }
  // Shown outside the lock: the box blocks this thread until it is closed.
  if (showFull) ShowTableFull();
  return result;
}

int32_t FreePlayPort(int32_t port) {
  if (!InRange(port)) return -1;
  Table& table = TheTable();
  std::lock_guard lock(table.keyMutex);
  table.keys[port] = 0;
  return 0;
}

intptr_t KeyOfPort(int32_t port) {
  if (!InRange(port)) return 0;
  Table& table = TheTable();
  std::lock_guard lock(table.keyMutex);
  return table.keys[port];
}

void ResetKeys() {
  Table& table = TheTable();
  std::lock_guard lock(table.keyMutex);
  table.keys.fill(0);
  table.fullShown = false;
}

}  // namespace brisca
