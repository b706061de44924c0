// Drawing a decoded picture into the play window. Two ways: the renderer's
// window object (DirectDraw mode), and GDI (StretchDIBits after the JPEG
// library's scaler and colour conversion) when that mode is off or the
// renderer fails for a frame; the GDI drawing library draws when even that
// fails. Field pairs are handed to the renderer as two planes, or merged
// for GDI; zoom picks a part of the picture; a 16 x 12 grey picture stands
// for sound without video and shows the placeholder.
//
// Thread-safety: one object per opened file. Draw runs with the list's
// BufferLock held by the caller and takes DrawLock; Bind comes from Play.
// Every scratch area belongs to the object, so ports draw independently.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/frame_list.h"
#include "engine/playback_hooks.h"
#include "media/sound_only_placeholder.h"
#include "media/text_panel.h"
#include "platform/draw_types.h"
#include "platform/window.h"

class CDDWindow;

namespace brisca {

// The part of a picW x picH picture to show (right and bottom exclusive,
// left and right even); updates the list's zoom state when zoomed.
platform::RECT ZoomedSource(TFrameList& list, int32_t picW, int32_t picH, bool pair);

class FrameDisplay {
 public:
  // Makes the renderer's window object when the renderer is bound.
  FrameDisplay();
  ~FrameDisplay();
  FrameDisplay(const FrameDisplay&) = delete;
  FrameDisplay& operator=(const FrameDisplay&) = delete;

  bool HasWindowObject() const { return ddObject_ != nullptr; }
  // Binds the window object to window and, for version 3, makes the text
  // panel once; 0 or the error code for LastError.
  int32_t Bind(TFrameList& list, platform::HWND window);
  // Draws the current picture; false when nothing could draw it, with
  // LastError kErrGetDc when the window gave GDI no device context, else
  // kErrDraw. REQUIRES: the list's BufferLock held.
  bool Draw(TFrameList& list, const DecodedPicture& picture, platform::HWND window);

 private:
  struct Shown {
    const uint8_t* first = nullptr;  // grey, or packed in the decoder's order
    const uint8_t* pair = nullptr;   // second field or null
    int32_t width = 0;
    int32_t fieldHeight = 0;
    bool colour = false;
    bool lumaFirst = false;  // packed as Y0 U Y1 V, else U Y0 V Y1
  };
  bool Prepare(TFrameList& list, const DecodedPicture& picture, Shown* shown);
  bool DrawDirect(TFrameList& list, const Shown& shown, const platform::RECT& source, const platform::RECT& target);
  // 0 when drawn, else the LastError code of the failure.
  int32_t DrawGdi(TFrameList& list, const Shown& shown, platform::RECT source, const platform::RECT& target,
                  platform::HWND window);
  int32_t StretchToWindow(const uint8_t* picture, int32_t picW, const platform::RECT& source, int32_t dstW,
                          int32_t dstH, bool colour, const platform::RECT& target, platform::HWND window);

  CDDWindow* ddObject_ = nullptr;
  TextPanel text_;
  SoundOnlyPlaceholder placeholder_;
  // The merged pair, a U Y0 V Y1 picture as Y0 U Y1 V for GDI, the scaled
  // picture and its 24-bit form.
  std::vector<uint8_t> merged_, yfirst_, scaled_, bgr_;
};

}  // namespace brisca
