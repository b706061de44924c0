// Windows and window messages, without a GUI.
//
// A window is a handle with a handler and an owner thread (the thread that
// created it). PostMessage queues to the owner thread from any thread;
// SendMessage calls the handler directly on the owner thread and, from
// another thread, waits until the owner has handled it, dispatching messages
// sent to the waiting thread meanwhile. Handlers run only inside a pump of the
// owner thread: PumpMessages, PumpUntil, WaitMessageAndPump, or the GUI's
// event loop, which the GUI connects through SetQueueWakeHook.
//
// Handlers must not throw: one that does is logged and answers 0. When a
// thread ends, its windows go with it (without WM_DESTROY) and whoever waits
// on them is released.
//
// Handles are never reused while the process runs. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/threads.h"

namespace platform {

using HWND = struct HWND__*;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_COPYDATA = 0x004A;
constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_USER = 0x0400;
constexpr uint32_t WM_APP = 0x8000;

// Windows error of a send or post to a handle that is not (or no longer) a window.
constexpr uint32_t ERROR_INVALID_WINDOW_HANDLE = 1400;

// lParam of WM_COPYDATA: valid only during the call.
struct COPYDATASTRUCT {
  uintptr_t dwData;
  uint32_t cbData;
  void* lpData;
};

using WindowProc = std::function<LRESULT(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)>;

// Creates a window owned by the calling thread. The title is what FindWindow matches.
HWND CreateMessageWindow(WindowProc handler, std::string title = {});
// Destroys the window: the handler gets WM_DESTROY (when called on the owner
// thread), pending messages are dropped and waiting senders get 0.
bool DestroyWindow(HWND window);
bool IsWindow(HWND window);
// First live window with exactly this title, or null.
HWND FindWindow(std::string_view title);
// Owner thread of the window, 0 when it is not a window.
ThreadId WindowThread(HWND window);

// False for a handle that is not a window.
bool PostMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
// The handler's result; 0 for a handle that is not a window.
LRESULT SendMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
// As SendMessage; false (with *error = ERROR_INVALID_WINDOW_HANDLE) when the
// handle is not a window or is destroyed before the message is handled.
bool SendMessageChecked(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam, LRESULT* result,
                        uint32_t* error = nullptr);

// Posts WM_TIMER(id, 0) to the window every intervalMs (at least 10) until
// KillTimer or the window's end; a late pump gets one WM_TIMER, not a backlog.
// Setting an existing id again restarts it. Returns id, or 0 on failure (not
// a window, or id 0).
uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t intervalMs);
bool KillTimer(HWND window, uintptr_t id);

// Dispatches every message pending for the calling thread (sent messages
// first, then posted ones and due timers, in order). True when any was handled.
bool PumpMessages();
// Pumps until predicate() is true or timeoutMs has passed. True when the predicate held.
bool PumpUntil(const std::function<bool()>& predicate, uint32_t timeoutMs);
// Waits until a message for the calling thread arrives (or timeoutMs
// passes), then pumps. True when anything was handled.
bool WaitMessageAndPump(uint32_t timeoutMs);
// Whether the calling thread has messages or due timers waiting.
bool HasPendingMessages();

// Processes the calling thread's pending messages the way the GUI wants it
// done while a handler waits (the GUI's events and the platform's messages);
// without a hook, PumpMessages. The hook belongs to the thread that sets it.
void ProcessMessages();
void SetProcessMessagesHook(std::function<void()> hook);

// Called, from any thread, whenever the given thread gets a message or a
// timer becomes due; the GUI uses it to wake its event loop, which then
// calls PumpMessages. An empty function removes the hook.
void SetQueueWakeHook(ThreadId thread, std::function<void()> wake);

}  // namespace platform
