// The drawing exports behind the library-wide lock: fill, show, fill-and-show
// and refresh of one window object. Each takes the lock for the whole call,
// turns away a window that is drawing already, and answers an HRESULT.
#pragma once

#include <cstdint>

#include "dd_window.h"
#include "renderer_state.h"

namespace glimmet {

HRESULT RectToRect(CDDWindow* window, uint32_t flags, const platform::RECT* source, const platform::RECT* destination,
                   uint32_t width, uint32_t height, const uint8_t* plane1, const uint8_t* plane2);
HRESULT Show(CDDWindow* window, const platform::RECT* destination);
HRESULT FillAndShow(CDDWindow* window, uint32_t flags, const platform::RECT* source,
                    const platform::RECT* destination, uint32_t width, uint32_t height, const uint8_t* plane1,
                    const uint8_t* plane2);
HRESULT Refresh(CDDWindow* window);

}  // namespace glimmet
