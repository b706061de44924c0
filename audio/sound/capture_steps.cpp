/*
 * Holds one process-wide hook in an atomic pointer and calls it, when set, at each reported step.
 */
#include "capture_steps.h"

#include <atomic>

namespace wrenna {
namespace {

std::atomic<CaptureStepHook> theHook{nullptr};

}  // namespace

void SetCaptureStepHook(CaptureStepHook hook) { theHook.store(hook); }

void CaptureStepReached(CaptureStep step) {
  if (const CaptureStepHook hook = theHook.load()) hook(step);
}

}  // namespace wrenna
