// The library-wide display mode: false draws with GDI, true takes the
// DirectDraw path of the renderer. Thread-safe (one atomic flag).
#pragma once

namespace brisca {

bool DirectDrawMode();
void SetDirectDrawMode(bool on);
// Back to GDI (library start-up).
void ResetDisplayMode();

}  // namespace brisca
