// Text panels of a window object: rectangles anchored to the client area
// that show the newest lines added to them, drawn over the picture on the
// back surface. Not locked here: the library-wide lock of renderer_state.h
// guards every panel and line.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "glimmet/glimmet_api.h"
#include "platform/directdraw.h"

// One line of a panel.
class CTextStr {
 public:
  explicit CTextStr(const DDStringDesc& desc);

  platform::HFONT font() const { return font_; }
  platform::COLORREF textColor() const { return textColor_; }
  platform::COLORREF backColor() const { return backColor_; }
  const std::string& text() const { return text_; }
  // 0 until the line is first measured; measured once for its whole life.
  int32_t height() const { return height_; }
  void setHeight(int32_t height) { height_ = height; }

 private:
  platform::HFONT font_;
  platform::COLORREF textColor_;
  platform::COLORREF backColor_;
  std::string text_;
  int32_t height_ = 0;
};

// A panel: its place and its lines, oldest first.
class CDraw {
 public:
  explicit CDraw(const DDPanelDesc& desc) : desc_(desc) {}
  CDraw(const CDraw&) = delete;
  CDraw& operator=(const CDraw&) = delete;

  const DDPanelDesc& desc() const { return desc_; }
  // Appends a line, dropping the oldest beyond the maximum (at least one line is kept).
  void addLine(std::unique_ptr<CTextStr> line);
  std::deque<std::unique_ptr<CTextStr>>& lines() { return lines_; }

 private:
  DDPanelDesc desc_;
  std::deque<std::unique_ptr<CTextStr>> lines_;
};

namespace glimmet {

// The panel's rectangle in client coordinates; false when it has no room.
bool LayOutPanel(const DDPanelDesc& desc, const platform::RECT& client, platform::RECT* panel);

// Draws every panel of the window on the surface through its device
// context. 0 when there was nothing to draw, else the GetDC result.
platform::dd::HRESULT DrawPanels(std::deque<std::unique_ptr<CDraw>>& panels, const platform::RECT& client,
                                 platform::dd::Surface& surface);

}  // namespace glimmet
