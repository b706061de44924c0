/*
 * Keeps one process-wide atomic switch that selects direct drawing; it starts off and resets to
 * off.
 */
#include "media/display_mode.h"

#include <atomic>

namespace brisca {
namespace {

std::atomic<bool> directDraw{false};

}  // namespace

bool DirectDrawMode() { return directDraw.load(); }
void SetDirectDrawMode(bool on) { directDraw.store(on); }
void ResetDisplayMode() { directDraw.store(false); }

}  // namespace brisca
