// Connects the platform's window messages to Qt's event loop on the GUI
// thread: a message or due timer for that thread wakes the loop, which then
// dispatches the platform's pending messages; and a handler that waits
// (platform::ProcessMessages) processes Qt's events as well as ours.
//
// Thread-safety: Install and Remove run on the GUI thread, with a
// QCoreApplication alive; the wake itself may come from any thread.
#pragma once

class QEvent;
class QObject;

namespace platform_qt {

// For the calling thread. Installing again changes nothing.
void InstallQtMessageBackend();
// Removes both hooks of the calling thread; messages then wait for a pump.
void RemoveQtMessageBackend();

// Posts event (made by the caller; Qt owns it from here on) to receiver
// from any thread. Qt hands a posted event over inside a library the race
// detector cannot see into: an event posted through here is published with
// a release that SeePostedEvents acquires, and the backend's event filter
// calls it before it reads any event.
void PostEventFromAnyThread(QObject* receiver, QEvent* event);
// Call on the receiving thread before reading an event that may have come
// through PostEventFromAnyThread.
void SeePostedEvents();

}  // namespace platform_qt
