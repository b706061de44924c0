// libav's warnings and errors routed into the diagnostics of the library
// whose codec or format context they come from, never to standard error.
//
// libav keeps one log callback for the whole process. Every library that
// carries this unit compiles its own copy (hidden visibility), which stands
// for that library: it installs itself at the library's first use of libav
// and is never taken back. Such a library stays loaded until the process
// ends (-z nodelete), so the copy installed last stays callable, and no
// unload or exit path touches libav's state. Whichever copy is installed
// finds a line's library through the opaque field of the codec or format
// context it comes from (or that context's parent), which Own() marks. A
// line of any other context (the scaler's) or of none goes, without a
// library name, to the diagnostics of the installed copy's library. Lines
// below warnings are dropped.
//
// The opaque field of the contexts a library marks is the library's own;
// contexts of other code in the process are expected to leave theirs null
// or pointing at an object of 8 bytes at least.
//
// Thread-safety: safe from any thread; lines may come from libav's workers.
#pragma once

#include <cstdint>

struct AVCodecContext;
struct AVFormatContext;

namespace libav_log {

// Trasset's DiagOutputA: called with the format "%s" and one line.
using DiagOutput = int32_t (*)(const char* format, ...);

// Where this library's lines go: each opens with library ("Fennick"); a
// null output drops them (units linked into tests).
// REQUIRES: library lives until the process ends (a literal).
void SetDiagnostics(const char* library, DiagOutput output);
// Installs this copy's callback, once.
void Route();
// Marks context as this library's and routes; null contexts are passed over.
void Own(AVCodecContext* context);
void Own(AVFormatContext* context);

}  // namespace libav_log
