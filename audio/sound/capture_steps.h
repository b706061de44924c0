// A seam for tests into a capture stop and a give-back: each calls the hook
// between its steps, on its own thread and holding no lock, so that a test
// can run the other one whole at every moment of it.
#pragma once

namespace wrenna {

enum class CaptureStep { kStop, kGiveBack };

using CaptureStepHook = void (*)(CaptureStep step);

// Null for none. Set while no stop or give-back runs.
void SetCaptureStepHook(CaptureStepHook hook);
void CaptureStepReached(CaptureStep step);

}  // namespace wrenna
