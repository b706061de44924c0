// Connects the platform's window messages to Qt's event loop on the GUI
// thread: a message or due timer for that thread wakes the loop, which then
// dispatches the platform's pending messages; and a handler that waits
// (platform::ProcessMessages) processes Qt's events as well as ours.
//
// Thread-safety: Install and Remove run on the GUI thread, with a
// QCoreApplication alive; the wake itself may come from any thread.
#pragma once

namespace platform_qt {

// For the calling thread. Installing again changes nothing.
void InstallQtMessageBackend();
// Removes both hooks of the calling thread; messages then wait for a pump.
void RemoveQtMessageBackend();

}  // namespace platform_qt
