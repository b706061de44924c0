// Trace lines to the client's debug-log window by WM_COPYDATA.
//
// A line from the thread that owns the window is sent at once (the handler
// runs inline); a line from any other thread (a playback thread, a worker)
// goes to a queue that one sender thread delivers, so that no playback
// thread ever waits on the client's GUI. Each send has its own copy-data
// descriptor and text buffer. Lines from one thread arrive in order.
//
// While a window is set, the lines of the archive readers and of the
// playback engine (archive/debug_line_sink.h) come here too.
//
// Thread-safe. StopDebugLines belongs to the library's stop.
#pragma once

#include <string_view>

#include "platform/window.h"

namespace brisca {

// Null turns the lines off; lines queued for an earlier window are dropped.
void SetDebugWindow(platform::HWND window);
platform::HWND DebugWindow();
// True when a debug window is set and the line was sent or queued; false
// (nothing sent) without one. The text is cut to 255 characters.
bool SendDebugLine(std::string_view text);
// Ends the sender thread (dropping what is still queued) and forgets the window.
void StopDebugLines();

}  // namespace brisca
