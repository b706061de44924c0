// Filling a window's picture surface from the caller's picture: the choice
// of full size, halved width or halved height, the making of the picture
// and back surfaces, and the conversion into the locked picture surface.
// REQUIRES: the library-wide lock is held and the window is marked busy.
#pragma once

#include <cstdint>

#include "dd_window.h"
#include "renderer_state.h"

namespace glimmet {

struct PictureRequest {
  uint32_t flags = 0;
  platform::RECT source;       // inclusive, already checked and clamped
  platform::RECT destination;  // inclusive, positive width and height
  uint32_t width = 0;
  uint32_t height = 0;         // even when two fields are given
  const uint8_t* plane1 = nullptr;
  const uint8_t* plane2 = nullptr;
};

// Checks the arguments of a fill: E_INVALIDARG, or 0 with the request filled in.
HRESULT CheckPictureRequest(uint32_t flags, const platform::RECT* source, const platform::RECT* destination,
                            uint32_t width, uint32_t height, const uint8_t* plane1, const uint8_t* plane2,
                            PictureRequest* request);

// Fills the picture surface; `filled` receives the part of the surface now
// holding the picture (inclusive). 0 or the first failing step's error.
HRESULT FillPicture(CDDWindow& window, const PictureRequest& request, platform::RECT* filled);

// Makes the back surface when there is none or the client size changed.
HRESULT EnsureBackSurface(CDDWindow& window);

}  // namespace glimmet
