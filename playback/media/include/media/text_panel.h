// The text panel of a version-3 file: the renderer's panel over the video,
// made once per opened file when it first plays (client area less 20
// pixels left and top and 80 below, anchored on all sides, three lines),
// and the file's text records added to it as the play position reaches
// them. Each record goes to the panel once; string lengths read from the
// file are bounded by the record.
//
// Thread-safety: one object per opened file; Make and Show run under the
// list's DrawLock or from Play, never at once for one file.
#pragma once

#include <cstdint>

#include "archive/frame_list.h"
#include "platform/window.h"

class CDDWindow;
class CDraw;

namespace brisca {

class TextPanel {
 public:
  TextPanel() = default;
  TextPanel(const TextPanel&) = delete;
  TextPanel& operator=(const TextPanel&) = delete;

  // Makes the panel for window unless there is one already; no panel for a
  // file without text records' version or without the renderer.
  void Make(TFrameList& list, CDDWindow* ddObject, platform::HWND window);
  // Deletes the panel (before the window object goes).
  void Delete(CDDWindow* ddObject);
  // Adds the text record due at ms (the current frame's DifTime) unless it
  // is the one shown last; true when its lines went to the panel.
  bool Show(TFrameList& list, int32_t ms);

 private:
  CDraw* panel_ = nullptr;
};

}  // namespace brisca
