// Helpers shared by the exports: the port check with its neutral result,
// the all-ports rule, and the guard that keeps every C++ exception inside
// the library. Thread-safety: as the port table (see port_table.h).
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "brisca/brisca_api.h"
#include "export/export_turn.h"
#include "port_table.h"

namespace brisca {

inline brisca_api::Bool AsBool(bool value) { return value ? 1 : 0; }

// The engine on the port, or null (out of range, beyond the table, empty).
inline PlayEngine* EngineAt(int32_t port) {
  OpenPort* open = PortAt(port);
  return open != nullptr ? open->engine.get() : nullptr;
}

// The device to resume sound on, or -1 when the client does not want sound.
inline int32_t WantedDevice(PlayEngine& engine, OpenPort& open) {
  return engine.List().SoundWanted ? open.soundDevice.load() : -1;
}

// Runs body with the port's clock stopped, and starts the clock again when it
// ran, also when body throws.
template <class Body>
auto WithClockStopped(PlayEngine& engine, OpenPort& open, Body&& body) {
  struct Resume {
    PlayEngine& engine;
    OpenPort& open;
    const bool wasPlaying;
    ~Resume() {
      if (wasPlaying) engine.Pause(false, WantedDevice(engine, open));
    }
  } resume{engine, open, engine.IsPlaying()};
  engine.Pause(true);
  return body();
}

// Runs body with the port's engine; neutral for a bad port or an exception.
template <class Result, class Body>
Result WithEngine(int32_t port, Result neutral, Body&& body) {
  try {
    OpenPort* open = PortAt(port);
    if (open == nullptr || open->engine == nullptr) return neutral;
    return body(*open->engine, *open);
  } catch (...) {
    return neutral;
  }
}

// An export on the port's list with its clock stopped and the port held;
// false for a bad port, a missing name, or while another export runs.
template <class Export>
brisca_api::Bool ExportOnPort(int32_t port, const char* fileName, Export&& exportList) {
  if (fileName == nullptr) return 0;
  const ExportTurn turn;
  if (!turn.Taken()) return 0;
  try {
    const ExportHold hold(port);
    OpenPort* open = hold.Held();
    if (open == nullptr || open->engine == nullptr) return 0;
    PlayEngine& engine = *open->engine;
    return WithClockStopped(engine, *open,
                            [&] { return AsBool(exportList(engine.List(), std::string(fileName))); });
  } catch (...) {
    return 0;
  }
}

// The same for a port that may be negative (every open port, in table
// order); allResult is then the answer.
template <class Result, class Body>
Result WithPortOrAll(int32_t port, Result neutral, Result allResult, Body&& body) {
  if (port >= 0) return WithEngine(port, neutral, std::forward<Body>(body));
  try {
    ForEachOpenPort([&](int32_t, OpenPort& open) {
      if (open.engine != nullptr) body(*open.engine, open);
    });
  } catch (...) {
    return neutral;
  }
  return allResult;
}

}  // namespace brisca
