// Binding of the index database engine, loaded by name ("Dorrel.dll") when
// the archive monitor starts and freed when it stops.
//
// Thread-safety: Load and Free run on the GUI thread while no disk thread
// uses the engine; the bound entry points are read from any thread.
#pragma once

#include <cstdint>

#include "dorrel/dorrel.h"

namespace korvane {

// Loads the engine and binds CreateDB and OpenDB. Returns 1 when the library
// and both functions are found, -1 otherwise; a library that lacks a
// function stays loaded (FreeDatabaseLibrary frees it). Loading again
// while loaded binds nothing new.
int32_t LoadDatabaseLibrary();
// Clears both entry points, then frees the library when it is loaded. Returns 1.
int32_t FreeDatabaseLibrary();
// Keeps the engine loaded until the process ends, for a disk thread that
// was abandoned and may still run in it; FreeDatabaseLibrary then releases
// the handle without unloading the engine or running its unload code.
// Returns false when no engine is loaded.
bool PinDatabaseLibrary();

// The bound entry points; null while unbound.
CreateDBFunction BoundCreateDB();
OpenDBFunction BoundOpenDB();

}  // namespace korvane
