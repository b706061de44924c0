// WAV export of a port's sound and the file map of its index. Each stops
// the port's play clock for the export and puts it back as it was.
#include <string>

#include "export/export_turn.h"
#include "export/file_map.h"
#include "export/wav_export.h"
#include "export_helpers.h"

using brisca_api::Bool;

namespace brisca {
namespace {

// Restores the clock also when the export throws.
class ClockStopped {
 public:
  ClockStopped(PlayEngine& engine, OpenPort& open) : engine_(engine), open_(open), wasPlaying_(engine.IsPlaying()) {
    engine_.Pause(true);
  }
  ~ClockStopped() {
    if (wasPlaying_) engine_.Pause(false, WantedDevice(engine_, open_));
  }
  ClockStopped(const ClockStopped&) = delete;
  ClockStopped& operator=(const ClockStopped&) = delete;

 private:
  PlayEngine& engine_;
  OpenPort& open_;
  const bool wasPlaying_;
};

// The export on the port's list with its clock stopped; false for a bad
// port, a missing name, or while another export runs.
template <class Export>
Bool ExportOnPort(int32_t port, const char* fileName, Export&& exportList) {
  if (fileName == nullptr) return 0;
  ExportTurn turn;
  if (!turn.Taken()) return 0;
  return WithEngine(port, Bool{0}, [&](PlayEngine& engine, OpenPort& open) {
    ClockStopped stopped(engine, open);
    return AsBool(exportList(engine.List(), std::string(fileName)));
  });
}

}  // namespace
}  // namespace brisca

using namespace brisca;

KORVANE_EXPORT Bool Korv_Play_ExportToWav(int32_t port, int32_t firstBlock, int32_t lastBlock, const char* fileName) {
  return ExportOnPort(port, fileName, [&](TFrameList& list, const std::string& name) {
    return ExportToWav(list, firstBlock, lastBlock, name);
  });
}

KORVANE_EXPORT Bool Korv_Play_SaveFileMap(int32_t port, const char* fileName) {
  return ExportOnPort(port, fileName, [](TFrameList& list, const std::string& name) { return SaveFileMap(list, name); });
}
