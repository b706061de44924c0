// Text-panel exports of libGlimmet.so. They take the library-wide lock, so a
// line may be added while another thread shows the window.
#include <algorithm>

#include "glimmet/glimmet_api.h"
#include "guarded_export.h"
#include "platform/export.h"
#include "renderer_state.h"

using glimmet::Guarded;
using glimmet::State;
namespace dd = platform::dd;

// The window keeps ownership of the new panel. The caller gets a plain pointer that stays good
// until DDDeletePanel removes the panel or its owner goes; growth of the list moves only the
// owning pointers, not the panel.
KORVANE_EXPORT CDraw* DDCreatePanel(CDDWindow* window, const DDPanelDesc* desc) {
  if (window == nullptr || desc == nullptr) return nullptr;
  return Guarded<CDraw*>(nullptr, [&] {
    auto panel = std::make_unique<CDraw>(*desc);
    std::lock_guard guard(State().lock);
    window->panels.push_back(std::move(panel));
    return window->panels.back().get();
  });
}

KORVANE_EXPORT int32_t DDAddString(CDraw* panel, const DDStringDesc* line) {
  if (panel == nullptr || line == nullptr) return dd::E_INVALIDARG;
  return Guarded(dd::E_FAIL, [&] {
    // Built before the lock is taken, so the lock is held only for the append.
    auto text = std::make_unique<CTextStr>(*line);
    std::lock_guard guard(State().lock);
    panel->addLine(std::move(text));
    return dd::DD_OK;
  });
}

KORVANE_EXPORT int32_t DDDeletePanel(CDDWindow* window, CDraw* panel) {
  if (window == nullptr || panel == nullptr) return dd::E_INVALIDARG;
  return Guarded(dd::E_FAIL, [&] {
    std::lock_guard guard(State().lock);
    auto& panels = window->panels;
    // Matched by address alone, so a pointer this window does not hold, or one already deleted,
    // ends in E_FAIL without being dereferenced.
    const auto it = std::find_if(panels.begin(), panels.end(), [panel](const auto& p) { return p.get() == panel; });
    if (it == panels.end()) return dd::E_FAIL;
    panels.erase(it);
    return dd::DD_OK;
  });
}
