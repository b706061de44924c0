// The library-wide play ports: the port table (the opened file's engine on
// each port, positions appended on opening and trailing empty positions
// dropped on closing), the client key table with its "table full" message,
// and the global lock around opening, closing and starting sound.
//
// Thread-safety: changes to the port table happen under GlobalLock(); the
// exports read a port's engine without a lock (slots are atomic), so a
// client must not close a port while another of its threads uses it. An
// export holds its port (ExportHold), which then refuses to be closed or
// given another file. The key table has its own lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/play_engine.h"
#include "platform/threads.h"

namespace brisca {

constexpr int32_t kPortCount = 256;

// What the table keeps per opened file.
struct OpenPort {
  std::unique_ptr<PlayEngine> engine;
  // The sound device the client asked for (-1: none yet).
  std::atomic<int32_t> soundDevice{-1};
  // Exports reading the port's file. Under GlobalLock().
  int32_t exports = 0;
};

// Keeps the port's file for an export: while held, the port is neither
// closed nor given another file (the client's handlers run during an
// export). Empty for a port without a file.
class ExportHold {
 public:
  explicit ExportHold(int32_t port);
  ~ExportHold();
  ExportHold(const ExportHold&) = delete;
  ExportHold& operator=(const ExportHold&) = delete;
  // The held port, or null.
  OpenPort* Held() const { return open_; }

 private:
  OpenPort* open_ = nullptr;
};

platform::CriticalSection& GlobalLock();

// Null for a port outside 0..255, beyond the table or without a file.
OpenPort* PortAt(int32_t port);
// REQUIRES: GlobalLock held. True when an export holds the port.
bool PortHeldByExport(int32_t port);
// Every open port in table order.
void ForEachOpenPort(const std::function<void(int32_t port, OpenPort& open)>& action);
// The table's length (positions, empty ones included).
int32_t PortTableLength();
// REQUIRES: GlobalLock held, port in 0..255. Frees what the port held,
// appends empty positions as needed and stores the new file.
void StorePort(int32_t port, std::unique_ptr<OpenPort> open);
// REQUIRES: GlobalLock held. False when the port holds nothing; otherwise
// frees it and drops the empty positions at the table's end.
bool ClosePort(int32_t port);
// Frees every port and empties the table (library stop).
void FreeAllPorts();

// Keys: the port now carrying key (freed first when it carried it already),
// -1 when none is free. Key 0 answers the first free port without taking it.
int32_t TakePlayPort(intptr_t key);
// -1 for a port outside 0..255, else 0; the port's file stays open.
int32_t FreePlayPort(int32_t port);
// The key of the port; 0 for a port outside 0..255.
intptr_t KeyOfPort(int32_t port);
// Forgets every key and the "table full" state (library start-up).
void ResetKeys();

}  // namespace brisca
