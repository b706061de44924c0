/*
 * Adapts a disk's stop wait to an integer-returning callback: userData must hold an IArchiveDisk
 * pointer, percent is ignored, and 1 means stop.
 */
#include "catalogue/archive_disk.h"

#include "diagnostics/diag_bridge.h"

namespace korvane {

int32_t StopRequested(IArchiveDisk* disk, int32_t /*percent*/) {
  DIAG_ASSERT_MSG(disk != nullptr, "StopRequested: no disk");
  return disk != nullptr && disk->WaitForStop(0) ? 1 : 0;
}

int32_t StopRequestedCallback(intptr_t userData, int32_t percent) {
  return StopRequested(reinterpret_cast<IArchiveDisk*>(userData), percent);
}

}  // namespace korvane
