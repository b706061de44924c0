// The blocks of stopped capture devices that are still out with their
// client. A WM_SOUND_BUFFER naming one may still wait in the client's queue
// after the stop, and the client uses the block when the message comes: so
// a stopped device's lent blocks live on, each until its descriptor comes
// back through kpxRestartSound, the rest until the library is unloaded.
// Thread-safe.
#pragma once

#include <cstddef>
#include <memory>

#include "capture_blocks.h"
#include "wrenna/wrenna_api.h"

namespace wrenna {

// Takes over the blocks of a device that has stopped handing them out;
// frees them at once when none is out.
void RetireCaptureBlocks(std::unique_ptr<CaptureBlocks> blocks);
// A descriptor of a stopped device given back: true when it was one of
// those out. A device's blocks are freed once all of them are back.
bool GiveBackRetiredBlock(TCaptureBuffer* descriptor);
// How many stopped devices still have blocks out with their client.
size_t RetiredCaptureDevices();
// Frees every retired block. REQUIRES: no client of this library is left
// to handle a message naming one (the library is being unloaded).
void FreeRetiredCaptureBlocks();

}  // namespace wrenna
