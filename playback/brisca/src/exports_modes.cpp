// Display and playback modes.
#include <cmath>
#include <cstddef>

#include "archive/frame_list_v3.h"
#include "media/display_mode.h"
#include "export_helpers.h"

using brisca_api::Bool;
using namespace brisca;

static_assert(sizeof(TFrameList::Rect) == sizeof(brisca_api::TVideoRect));
static_assert(offsetof(TFrameList::Rect, left) == offsetof(brisca_api::TVideoRect, left));
static_assert(offsetof(TFrameList::Rect, top) == offsetof(brisca_api::TVideoRect, top));
static_assert(offsetof(TFrameList::Rect, right) == offsetof(brisca_api::TVideoRect, right));
static_assert(offsetof(TFrameList::Rect, bottom) == offsetof(brisca_api::TVideoRect, bottom));

KORVANE_EXPORT Bool Korv_Play_SetDirectXMode(int32_t mode) {
  SetDirectDrawMode(mode != 0);
  return 1;
}

KORVANE_EXPORT Bool Korv_Play_GetDirectXMode() { return AsBool(DirectDrawMode()); }

KORVANE_EXPORT Bool Korv_Play_SetSharpTimeMode(int32_t) { return 0; }

KORVANE_EXPORT Bool Korv_Play_GetSharpTimeMode() { return 0; }

KORVANE_EXPORT Bool Korv_Play_SetFullFrameMode(int32_t port, int32_t mode) {
  WithPortOrAll(port, Bool{0}, Bool{0}, [&](PlayEngine& engine, OpenPort&) {
    engine.SetFullFrameMode(mode != 0);
    return Bool{0};
  });
  return 0;
}

KORVANE_EXPORT Bool Korv_Play_GetFullFrameMode(int32_t port) {
  return WithEngine(port, Bool{0}, [](PlayEngine& engine, OpenPort&) { return AsBool(engine.List().FullFrameMode); });
}

KORVANE_EXPORT Bool Korv_Play_SetDeinterlacingMode(int32_t port, int32_t mode) {
  WithPortOrAll(port, Bool{0}, Bool{0}, [&](PlayEngine& engine, OpenPort&) {
    platform::CriticalSectionLock lock(engine.List().DrawLock);
    engine.List().DeinterlaceMode = mode != 0;
    return Bool{0};
  });
  return 0;
}

KORVANE_EXPORT Bool Korv_Play_GetDeinterlacingMode(int32_t port) {
  return WithEngine(port, Bool{0},
                    [](PlayEngine& engine, OpenPort&) { return AsBool(engine.List().DeinterlaceMode); });
}

KORVANE_EXPORT Bool Korv_Play_SetZoomRect(int32_t port, int32_t x, int32_t y, double zoom) {
  // A factor that is not a finite positive number would reach the scalers as garbage.
  if (!std::isfinite(zoom) || zoom <= 0.0) return 0;
  return WithEngine(port, Bool{0}, [&](PlayEngine& engine, OpenPort&) {
    TFrameList& list = engine.List();
    platform::CriticalSectionLock lock(list.DrawLock);
    list.ZoomX = x;
    list.ZoomY = y;
    list.ZoomFactor = zoom;
    list.ZoomOn = zoom > 1.0;
    return Bool{1};
  });
}

KORVANE_EXPORT Bool Korv_Play_SetColorFont(int32_t port, uint32_t colour) {
  return WithPortOrAll(port, Bool{0}, Bool{1}, [&](PlayEngine& engine, OpenPort&) {
    engine.List().TextColor = colour;
    return Bool{1};
  });
}

KORVANE_EXPORT uint32_t Korv_Play_GetColorFont(int32_t port) {
  return WithEngine(port, uint32_t{0}, [](PlayEngine& engine, OpenPort&) { return engine.List().TextColor; });
}

KORVANE_EXPORT Bool Korv_Play_SetVideoRect(int32_t port, const brisca_api::TVideoRect* rect) {
  if (rect == nullptr) return 0;
  return WithPortOrAll(port, Bool{0}, Bool{1}, [&](PlayEngine& engine, OpenPort&) {
    TFrameList& list = engine.List();
    platform::CriticalSectionLock lock(list.DrawLock);
    list.VideoRect = {rect->left, rect->top, rect->right, rect->bottom};
    return Bool{1};
  });
}

KORVANE_EXPORT brisca_api::TVideoRect* Korv_Play_GetVideoRect(int32_t port) {
  return WithEngine(port, static_cast<brisca_api::TVideoRect*>(nullptr), [](PlayEngine& engine, OpenPort&) {
    return reinterpret_cast<brisca_api::TVideoRect*>(&engine.List().VideoRect);
  });
}

KORVANE_EXPORT Bool Korv_Play_SetSkipDelayMode(int32_t port, int32_t mode) {
  return WithPortOrAll(port, Bool{0}, Bool{1}, [&](PlayEngine& engine, OpenPort&) {
    if (auto* v3 = dynamic_cast<TFrameList_v3*>(&engine.List())) v3->SkipDelayMode.store(mode != 0);
    return Bool{1};
  });
}

KORVANE_EXPORT Bool Korv_Play_GetSkipDelayMode(int32_t port) {
  return WithEngine(port, Bool{0}, [](PlayEngine& engine, OpenPort&) {
    auto* v3 = dynamic_cast<TFrameList_v3*>(&engine.List());
    return AsBool(v3 != nullptr && v3->SkipDelayMode.load());
  });
}
