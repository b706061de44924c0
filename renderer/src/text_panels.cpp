#include "text_panels.h"

#include <algorithm>
#include <cstring>

CTextStr::CTextStr(const DDStringDesc& desc)
    : font_(desc.font),
      textColor_(desc.textColor),
      backColor_(desc.backColor),
      text_(desc.text != nullptr ? desc.text : "") {}

void CDraw::addLine(std::unique_ptr<CTextStr> line) {
  const size_t limit = static_cast<size_t>(std::max(desc_.maxLines, int32_t{1}));
  while (lines_.size() >= limit) lines_.pop_front();
  lines_.push_back(std::move(line));
}

namespace glimmet {
namespace {

using platform::RECT;

bool IsTransparent(platform::COLORREF colour) { return (colour & 0xFFFFFF) == kPanelTransparentBackground; }

// Height of the line in its font (or the DC's), measured on first use only.
int32_t MeasuredHeight(platform::HDC dc, CTextStr& line) {
  if (line.height() != 0) return line.height();
  platform::HGDIOBJ previous = nullptr;
  if (line.font() != nullptr) previous = platform::SelectObject(dc, line.font());
  platform::TEXTMETRICA metrics;
  if (platform::GetTextMetricsA(dc, &metrics)) line.setHeight(metrics.tmHeight);
  if (previous != nullptr) platform::SelectObject(dc, previous);
  return line.height();
}

void DrawPanel(platform::HDC dc, CDraw& panel, const RECT& area) {
  auto& lines = panel.lines();
  // Newest first, while the stack still fits the panel's height.
  const int64_t room = int64_t{area.bottom} - area.top;
  int64_t sum = 0;
  size_t count = 0;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const int64_t height = MeasuredHeight(dc, **it);
    if (sum + height > room) break;
    sum += height;
    ++count;
  }
  if (sum <= 0) return;
  int64_t bottom = area.top + sum;
  for (auto it = lines.rbegin(); count > 0; ++it, --count) {
    CTextStr& line = **it;
    platform::HGDIOBJ previous = nullptr;
    if (line.font() != nullptr) previous = platform::SelectObject(dc, line.font());
    const int64_t top = bottom - line.height();
    platform::SetTextColor(dc, line.textColor());
    // Transparent mode, once set, stays for the rest of the pass.
    if (IsTransparent(line.backColor())) {
      platform::SetBkMode(dc, platform::TRANSPARENT);
    } else {
      platform::SetBkColor(dc, line.backColor());
    }
    RECT box{area.left, static_cast<int32_t>(top), area.right, static_cast<int32_t>(bottom)};
    platform::DrawTextA(dc, line.text().c_str(), static_cast<int32_t>(line.text().size()), &box, 0);
    if (previous != nullptr) platform::SelectObject(dc, previous);
    bottom = top;
  }
}

}  // namespace

bool LayOutPanel(const DDPanelDesc& desc, const RECT& client, RECT* panel) {
  const bool keepTop = (desc.flags & kPanelKeepTop) != 0;
  const bool keepLeft = (desc.flags & kPanelKeepLeft) != 0;
  const bool anchorRight = (desc.flags & kPanelAnchorRight) != 0;
  const bool anchorBottom = (desc.flags & kPanelAnchorBottom) != 0;
  // 64-bit so that offsets from a file or a caller cannot overflow.
  int64_t top = int64_t{client.top} + desc.top;
  int64_t left = int64_t{client.left} + desc.left;
  const int64_t bottom = anchorBottom ? int64_t{client.bottom} - desc.bottomMargin
                                      : std::min<int64_t>(int64_t{client.top} + desc.height, client.bottom);
  const int64_t right = anchorRight ? int64_t{client.right} - desc.rightMargin
                                    : std::min<int64_t>(int64_t{client.left} + desc.width, client.right);
  if (anchorBottom && !keepTop) top = std::max<int64_t>(bottom - desc.height, client.top);
  if (anchorRight && !keepLeft) left = std::max<int64_t>(right - desc.width, client.left);
  if (top >= bottom || left >= right) return false;
  // Wholly outside the client area: nothing to draw.
  if (left >= client.right || top >= client.bottom || right <= client.left || bottom <= client.top) return false;
  const auto clamp = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  *panel = RECT{clamp(left), clamp(top), clamp(right), clamp(bottom)};
  return true;
}

platform::dd::HRESULT DrawPanels(std::deque<std::unique_ptr<CDraw>>& panels, const RECT& client,
                                 platform::dd::Surface& surface) {
  const bool anyLine = std::any_of(panels.begin(), panels.end(), [](const auto& p) { return !p->lines().empty(); });
  if (!anyLine) return 0;
  platform::HDC dc = nullptr;
  const platform::dd::HRESULT got = surface.GetDC(&dc);
  if (got != 0) return got;
  for (auto& panel : panels) {
    RECT area;
    if (LayOutPanel(panel->desc(), client, &area)) DrawPanel(dc, *panel, area);
  }
  surface.ReleaseDC(dc);
  return got;
}

}  // namespace glimmet
