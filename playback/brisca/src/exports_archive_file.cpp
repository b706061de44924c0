// A frame range of a port's file written as a new archive file.
#include "export/archive_file_export.h"
#include "export/export_turn.h"
#include "export_helpers.h"

using brisca_api::Bool;
using namespace brisca;

KORVANE_EXPORT Bool Korv_Play_ExportToFile(int32_t port, int32_t firstFrame, int32_t lastFrame, const char* fileName) {
  if (fileName == nullptr) return 0;
  const ExportTurn turn;
  if (!turn.Taken()) return 0;
  return WithEngine(port, Bool{0}, [&](PlayEngine& engine, OpenPort& open) {
    return WithClockStopped(engine, open,
                            [&] { return AsBool(ExportToFile(engine.List(), firstFrame, lastFrame, fileName)); });
  });
}
