/*
 * Finishes an AVI: closes it through the writer, deletes the file if closing fails, and otherwise
 * logs where it ends if the writer had refused data.
 */
#include "export/avi_target.h"

#include "diagnostics/diag_bridge.h"
#include "export/export_target.h"

namespace brisca {

bool CloseAviTarget(AviWriter& writer, AviTarget& target, const char* exportName) {
  const bool finished = writer.CloseAviFile(target.file) == 0;
  // Cleared whether or not closing worked, so the target no longer holds a handle already given to
  // CloseAviFile.
  target.file = nullptr;
  if (!finished) {
    DeleteUnfinishedTarget(target.path, exportName);
  } else if (target.refusedAtMs) {
    DiagOutputLine((std::string(exportName) + ": File " + target.path + " ends at " +
                    std::to_string(*target.refusedAtMs) + " ms: what follows would take it past the AVI format's limits")
                       .c_str());
  }
  return finished;
}

}  // namespace brisca
