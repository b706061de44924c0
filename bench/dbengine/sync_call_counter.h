// Counts the synchronous writes this process makes, whoever makes them:
// the calls fsync, fdatasync, msync and sync_file_range, and every write to
// a file opened with O_DSYNC or O_SYNC. The executable defines those
// functions itself (so the engines' libraries bind to them) and forwards
// each call to the C library.
// Thread-safety: safe for concurrent use.
#pragma once

#include <cstdint>

namespace bench {

uint64_t SynchronousWritesSoFar();

}  // namespace bench
