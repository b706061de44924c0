// The placeholder drawn instead of a picture while a file has sound but no
// video: the word "Звук" in a box centred on a light background, drawn once
// per client size into a memory bitmap and copied to the window.
//
// Thread-safety: one object per opened file, used under the list's DrawLock.
#pragma once

#include <cstdint>

#include "platform/gdi.h"
#include "platform/window.h"

namespace brisca {

class SoundOnlyPlaceholder {
 public:
  SoundOnlyPlaceholder() = default;
  ~SoundOnlyPlaceholder();
  SoundOnlyPlaceholder(const SoundOnlyPlaceholder&) = delete;
  SoundOnlyPlaceholder& operator=(const SoundOnlyPlaceholder&) = delete;

  // Copies the placeholder for the window's client size into the window.
  void Draw(platform::HWND window);

 private:
  bool Build(int32_t width, int32_t height);
  void Clear();

  platform::HDC memDc_ = nullptr;
  platform::HBITMAP memBitmap_ = nullptr;
  platform::HGDIOBJ oldBitmap_ = nullptr;
  int32_t memWidth_ = 0;
  int32_t memHeight_ = 0;
};

}  // namespace brisca
