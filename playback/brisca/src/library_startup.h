// The library's start-up and stop: the diagnostics library first, the
// service libraries in their order, the renderer's initialisation and the
// empty port table; at the stop every port is freed (ending its playback
// thread) and the renderer shut down before the JPEG library, the AVI
// writer, the sound decoders and the codec library go, in that order, the
// diagnostics library last.
//
// Thread-safety: run by the thread that loads or unloads the library (the
// library's constructor and destructor), or by a test on a fresh state.
// Calls nest: only the first start-up and the matching last stop do work.
#pragma once

namespace brisca {

void BriscaStartup();
void BriscaShutdown();

}  // namespace brisca
