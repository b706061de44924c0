// Play control, sound, positioning and speed.
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <vector>

#include "diagnostics/diag_bridge.h"
#include "engine/position_together.h"
#include "export_helpers.h"
#include "services/service_libraries.h"

using brisca_api::Bool;

namespace brisca {
namespace {

bool StopPortSound(PlayEngine& engine) {
  engine.List().SoundWanted = false;
  return engine.Hooks().StopSound(engine.List());
}

// Every open port: remember which clocks ran, stop them, position them all
// at once, then resume exactly those that ran. On return every port stands
// at its target with its picture.
void StopPositionResume(const std::function<void(PlayEngine&)>& position) {
  std::vector<std::pair<OpenPort*, bool>> ports;
  std::vector<PlayEngine*> engines;
  ForEachOpenPort([&](int32_t, OpenPort& open) {
    if (open.engine == nullptr) return;
    ports.emplace_back(&open, open.engine->IsPlaying());
    engines.push_back(open.engine.get());
    open.engine->PauseToPosition();
  });
  std::exception_ptr failed;
  try {
    PositionTogether(engines, position);
  } catch (...) {
    failed = std::current_exception();
  }
  for (auto& [open, wasPlaying] : ports) {
    if (wasPlaying) open->engine->Pause(false, WantedDevice(*open->engine, *open));
  }
  if (failed) std::rethrow_exception(failed);
}

// The largest date and time of a current frame among the ports that have
// played something; 0.0 when there is none.
TDateTime LatestCurrentTime() {
  TDateTime latest = 0.0;
  ForEachOpenPort([&](int32_t, OpenPort& open) {
    if (open.engine == nullptr || open.engine->PlayedTime() <= 0) return;
    latest = std::max(latest, open.engine->CurrentFrameDateTime());
  });
  return latest;
}

// After a speed change on every port: bring every port once to the time of
// the one furthest ahead.
void RepositionAll() {
  const TDateTime latest = LatestCurrentTime();
  if (latest > 0.0) StopPositionResume([&](PlayEngine& engine) { engine.ShowFrameByDTime(latest); });
}

template <class Change>
Bool ChangeSpeed(int32_t port, Change&& change) {
  if (port >= 0) return WithEngine(port, Bool{0}, [&](PlayEngine& engine, OpenPort&) { return AsBool(change(engine)); });
  try {
    if (PortTableLength() == 0) return 0;
    ForEachOpenPort([&](int32_t, OpenPort& open) { change(*open.engine); });
    RepositionAll();
    return 1;
  } catch (...) {
    return 0;
  }
}

bool ValidDivisor(double divisor) { return std::isfinite(divisor) && divisor > 0.0; }

}  // namespace
}  // namespace brisca

using namespace brisca;

KORVANE_EXPORT Bool Korv_Play_Play(int32_t port, brisca_api::HWND window) {
  return WithEngine(port, Bool{0}, [&](PlayEngine& engine, OpenPort&) { return AsBool(engine.Play(window, false)); });
}

KORVANE_EXPORT Bool Korv_Play_PlayEx(int32_t port, brisca_api::HWND window, int32_t postMode) {
  return WithEngine(port, Bool{0},
                    [&](PlayEngine& engine, OpenPort&) { return AsBool(engine.Play(window, postMode != 0)); });
}

KORVANE_EXPORT Bool Korv_Play_Stop(int32_t port) {
  return WithEngine(port, Bool{0}, [](PlayEngine& engine, OpenPort&) { return AsBool(engine.Stop()); });
}

KORVANE_EXPORT Bool Korv_Play_Pause(int32_t port, int32_t pause) {
  // Every port of the call stops or starts as of one moment, so the ports
  // keep their offsets whatever the others' sound costs on the way.
  const ClockPace::Moment at = PlayEngine::PaceMoment();
  if (pause == 0) {
    return WithPortOrAll(port, Bool{0}, Bool{1}, [&](PlayEngine& engine, OpenPort& open) {
      return AsBool(engine.Pause(false, WantedDevice(engine, open), at));
    });
  }
  std::vector<PlayEngine*> stopped;
  const Bool result = WithPortOrAll(port, Bool{0}, Bool{1}, [&](PlayEngine& engine, OpenPort&) {
    if (engine.IsPlaying()) stopped.push_back(&engine);
    return AsBool(engine.PauseToPosition(at));
  });
  // Each stopped port then shows the frame of its clock's time, the ports'
  // decodes side by side.
  try {
    PositionTogether(stopped, [](PlayEngine& engine) { engine.ShowFrameOfClock(); });
  } catch (...) {
    return Bool{0};
  }
  return result;
}

KORVANE_EXPORT Bool Korv_Play_RefreshPlay(int32_t port) {
  return WithEngine(port, Bool{0}, [](PlayEngine& engine, OpenPort&) {
    try {
      return AsBool(engine.RefreshPlay());
    } catch (const std::exception& error) {
      DiagOutputLine(error.what());
      return Bool{0};
    }
  });
}

KORVANE_EXPORT Bool Korv_Play_PlaySound(int32_t port, int32_t device) {
  platform::CriticalSectionLock lock(GlobalLock());
  return WithEngine(port, Bool{0}, [&](PlayEngine& engine, OpenPort& open) {
    auto soundInfo = Bound<const void* (*)(int32_t)>(ServiceFunction::GetSoundInfo);
    if (soundInfo == nullptr) return Bool{0};
    const void* table = soundInfo(1);
    if (table == nullptr) return Bool{0};
    uint32_t outputs = 0;
    std::memcpy(&outputs, table, sizeof outputs);
    if (device < 0 || static_cast<int64_t>(device) > static_cast<int64_t>(outputs) - 1) return Bool{0};
    // One port sounds on a device at a time.
    ForEachOpenPort([&](int32_t, OpenPort& other) {
      if (other.engine != nullptr && (&other == &open || other.soundDevice.load() == device)) {
        StopPortSound(*other.engine);
      }
    });
    engine.List().SoundWanted = true;
    open.soundDevice.store(device);
    return AsBool(engine.Hooks().PlaySound(engine.List(), device));
  });
}

KORVANE_EXPORT Bool Korv_Play_StopSound(int32_t port) {
  return WithEngine(port, Bool{0}, [](PlayEngine& engine, OpenPort&) { return AsBool(StopPortSound(engine)); });
}

KORVANE_EXPORT Bool Korv_Play_SetPlayedTimeEx(int32_t port, uint32_t ms) {
  if (port < 0) {
    try {
      StopPositionResume([&](PlayEngine& engine) { engine.ShowFrameByTime(ms); });
    } catch (...) {
      return 0;
    }
    return 1;
  }
  return WithEngine(port, Bool{0}, [&](PlayEngine& engine, OpenPort& open) {
    engine.Hooks().StopSound(engine.List());
    const bool shown = engine.ShowFrameByTime(ms);
    if (engine.List().SoundWanted) engine.Hooks().PlaySound(engine.List(), open.soundDevice.load());
    return AsBool(shown);
  });
}

KORVANE_EXPORT Bool Korv_Play_SetPlayedDTimeEx(int32_t port, brisca_api::TDateTime time) {
  if (!std::isfinite(time)) return 0;
  if (port < 0) {
    try {
      StopPositionResume([&](PlayEngine& engine) { engine.ShowFrameByDTime(time); });
    } catch (...) {
      return 0;
    }
    return 1;
  }
  return WithEngine(port, Bool{0}, [&](PlayEngine& engine, OpenPort&) { return AsBool(engine.ShowFrameByDTime(time)); });
}

KORVANE_EXPORT Bool Korv_Play_SetCurrentFrameNum(int32_t port, int32_t index) {
  if (port < 0) {
    try {
      StopPositionResume([&](PlayEngine& engine) { engine.ShowFrame(index, true); });
    } catch (...) {
      return 0;
    }
    return 1;
  }
  return WithEngine(port, Bool{0}, [&](PlayEngine& engine, OpenPort& open) {
    return WithClockStopped(engine, open, [&] { return AsBool(engine.ShowFrame(index, true)); });
  });
}

KORVANE_EXPORT Bool Korv_Play_SetPlayPos(int32_t port, double position) {
  return WithEngine(port, Bool{0}, [&](PlayEngine& engine, OpenPort&) { return AsBool(engine.SetPlayPos(position)); });
}

KORVANE_EXPORT Bool Korv_Play_OneByOne(int32_t port) {
  return WithEngine(port, Bool{0},
                    [](PlayEngine& engine, OpenPort&) { return AsBool(engine.StepForward(engine.List().FullFrameMode)); });
}

KORVANE_EXPORT Bool Korv_Play_OneByOneBack(int32_t port) {
  return WithEngine(port, Bool{0},
                    [](PlayEngine& engine, OpenPort&) { return AsBool(engine.StepBack(engine.List().FullFrameMode)); });
}

KORVANE_EXPORT Bool Korv_Play_Fast(int32_t port) {
  return ChangeSpeed(port, [](PlayEngine& engine) { return engine.Faster(); });
}

KORVANE_EXPORT Bool Korv_Play_Slow(int32_t port) {
  return ChangeSpeed(port, [](PlayEngine& engine) { return engine.Slower(); });
}

KORVANE_EXPORT Bool Korv_Play_SetCurrentSpeed(int32_t port, double divisor) {
  if (!ValidDivisor(divisor)) return 0;
  return ChangeSpeed(port, [&](PlayEngine& engine) { return engine.SetSpeed(divisor); });
}

KORVANE_EXPORT double Korv_Play_GetCurrentSpeed(int32_t port) {
  return WithEngine(port, 0.0, [](PlayEngine& engine, OpenPort&) { return engine.GetSpeed(); });
}
