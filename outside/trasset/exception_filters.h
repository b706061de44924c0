// Exception-filter objects, one per thread that asks for one. Faults are not
// caught on this platform (a crash stays a crash, for the debugger and the
// sanitizers); the objects only keep account of which threads run guarded
// code. Thread-safe.
#pragma once

#include <cstdint>

namespace trasset {

// 1 when this thread now has a filter object (new or already there).
int32_t CreateFilterObject();
// 1 when this thread has a filter object, else 0.
int32_t SetSpecialFilter(int32_t mode);
// 1 when this thread's object was deleted, 0 when it had none.
int32_t DeleteFilterObject();
// Forgets the objects of every thread; answers how many there were.
int32_t RemoveAllFilterObjects();

}  // namespace trasset
