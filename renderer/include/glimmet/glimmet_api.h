// Exported functions of libGlimmet.so, the video renderer. Clients load the
// library by file name and bind these by name; this header gives their types
// and the records they pass.
//
// Window objects (CDDWindow) and text panels (CDraw) are opaque handles.
// Every export answers an HRESULT: 0, E_INVALIDARG, E_FAIL, DDERR_SURFACEBUSY
// for a window that is drawing already, or the display's own error.
//
// Thread-safety: the drawing and panel exports may be called from any thread;
// one library-wide lock serialises them. DDSetWnd takes only the window
// object's own lock, so it never waits for a drawing call. InitDDVideo,
// DeinitDDVideo and RestartDDVideo must run while no other thread is inside
// the library. The converters (DDCreateFrameYUV, DDStretchYUV, DDStretchY)
// take no lock.
#pragma once

#include <cstdint>

#include "platform/draw_types.h"
#include "platform/gdi.h"
#include "platform/window.h"

class CDDWindow;
class CDraw;

inline constexpr int32_t kGlimmetOk = 0;
inline constexpr int32_t kGlimmetInvalidArg = static_cast<int32_t>(0x80070057);
inline constexpr int32_t kGlimmetFail = static_cast<int32_t>(0x80004005);
inline constexpr int32_t kGlimmetSurfaceBusy = static_cast<int32_t>(0x887601AE);

// Flags of DDRectToRect, DDBltRectToRect and DDCreateFrameYUV.
inline constexpr uint32_t kGlimmetPacked = 1;       // two bytes a pixel, U Y0 V Y1; clear: 8-bit grey
inline constexpr uint32_t kGlimmetDeinterlace = 2;  // filter the second field against the first
// With kGlimmetPacked: the pixels come as Y0 U Y1 V, as decoders give them,
// and the fill reads them in that order, so the caller need not reorder a
// copy first. DDCreateFrameYUV then writes the frame as Y0 U Y1 V too.
// Ignored for grey pictures.
inline constexpr uint32_t kGlimmetLumaFirst = 4;

// Anchor flags of DDPanelDesc.
inline constexpr int32_t kPanelKeepTop = 1;
inline constexpr int32_t kPanelKeepLeft = 2;
inline constexpr int32_t kPanelAnchorRight = 4;
inline constexpr int32_t kPanelAnchorBottom = 8;

// A text panel's place in the window's client area; copied by DDCreatePanel.
struct DDPanelDesc {
  int32_t left;          // from the client area's left edge
  int32_t top;           // from the client area's top edge
  int32_t rightMargin;   // from the client area's right edge (kPanelAnchorRight)
  int32_t bottomMargin;  // from the client area's bottom edge (kPanelAnchorBottom)
  int32_t width;
  int32_t height;
  int32_t flags;         // kPanel* bits
  int32_t maxLines;      // newest lines kept; below 1 keeps one
};
static_assert(sizeof(DDPanelDesc) == 32);

// Background colour whose low 24 bits mark a line drawn over the picture without a background.
inline constexpr uint32_t kPanelTransparentBackground = 0x010101;

// One line for DDAddString; the text is copied at once.
struct DDStringDesc {
  platform::HFONT font;           // null: the surface's current font
  platform::COLORREF textColor;
  platform::COLORREF backColor;
  const char* text;               // zero-terminated; null or "" is an empty line
};

extern "C" {

using InitDDVideoFn = int32_t (*)();
using DeinitDDVideoFn = int32_t (*)();
using RestartDDVideoFn = int32_t (*)();
using DDIsExtMMXFn = int32_t (*)();
using CreateDDObjFn = CDDWindow* (*)();
using DeleteDDObjFn = int32_t (*)(CDDWindow* window);
using DDSetWndFn = int32_t (*)(CDDWindow* window, platform::HWND hwnd);
// Source and destination rectangles are inclusive (width = right - left + 1).
// plane1 and plane2 are the two fields of an interlaced picture (even rows,
// odd rows, height / 2 rows each); with one of them null, the other is the
// whole picture.
using DDRectToRectFn = int32_t (*)(CDDWindow* window, uint32_t flags, const platform::RECT* source,
                                   const platform::RECT* destination, uint32_t width, uint32_t height,
                                   const uint8_t* plane1, const uint8_t* plane2);
// destination: the area of the window's client rectangle to fill (right and bottom excluded).
using DDBltFn = int32_t (*)(CDDWindow* window, const platform::RECT* destination);
using DDBltRectToRectFn = DDRectToRectFn;
using DDRefreshFn = int32_t (*)(CDDWindow* window);

// Converters into the caller's memory, rows back to back.
using DDCreateFrameYUVFn = int32_t (*)(uint32_t flags, uint32_t width, uint32_t fieldHeight, const uint8_t* field1,
                                       const uint8_t* field2, uint8_t* destination);
using DDStretchYUVFn = int32_t (*)(uint32_t sourceWidth, uint32_t sourceHeight, const uint8_t* source,
                                   uint32_t destinationWidth, uint32_t destinationHeight, uint8_t* destination);
using DDStretchYFn = DDStretchYUVFn;

using DDCreatePanelFn = CDraw* (*)(CDDWindow* window, const DDPanelDesc* desc);
using DDAddStringFn = int32_t (*)(CDraw* panel, const DDStringDesc* line);
using DDDeletePanelFn = int32_t (*)(CDDWindow* window, CDraw* panel);

int32_t InitDDVideo();
int32_t DeinitDDVideo();
int32_t RestartDDVideo();
int32_t DDIsExtMMX();
CDDWindow* CreateDDObj();
int32_t DeleteDDObj(CDDWindow* window);
int32_t DDSetWnd(CDDWindow* window, platform::HWND hwnd);
int32_t DDRectToRect(CDDWindow* window, uint32_t flags, const platform::RECT* source, const platform::RECT* destination,
                     uint32_t width, uint32_t height, const uint8_t* plane1, const uint8_t* plane2);
int32_t DDBlt(CDDWindow* window, const platform::RECT* destination);
int32_t DDBltRectToRect(CDDWindow* window, uint32_t flags, const platform::RECT* source,
                        const platform::RECT* destination, uint32_t width, uint32_t height, const uint8_t* plane1,
                        const uint8_t* plane2);
int32_t DDRefresh(CDDWindow* window);
int32_t DDCreateFrameYUV(uint32_t flags, uint32_t width, uint32_t fieldHeight, const uint8_t* field1,
                         const uint8_t* field2, uint8_t* destination);
int32_t DDStretchYUV(uint32_t sourceWidth, uint32_t sourceHeight, const uint8_t* source, uint32_t destinationWidth,
                     uint32_t destinationHeight, uint8_t* destination);
int32_t DDStretchY(uint32_t sourceWidth, uint32_t sourceHeight, const uint8_t* source, uint32_t destinationWidth,
                   uint32_t destinationHeight, uint8_t* destination);
CDraw* DDCreatePanel(CDDWindow* window, const DDPanelDesc* desc);
int32_t DDAddString(CDraw* panel, const DDStringDesc* line);
int32_t DDDeletePanel(CDDWindow* window, CDraw* panel);

}  // extern "C"
