// Connections to the desktop's message buses for the frame's session watches (the end of the
// session, sleep). The session bus is the one DBUS_SESSION_BUS_ADDRESS names, else the
// runtime folder's "bus"; a bus is never started on demand, so a program without a desktop
// session starts none. The system bus is at DBUS_SYSTEM_BUS_ADDRESS or its standard place.
// Tests give an address of their own (a private bus).
//
// Threading: user-interface thread (the connections' signals arrive on its main loop).
// Ownership: the caller owns the connection (g_object_unref).
#pragma once

#include <string>

struct _GDBusConnection;

namespace mainwnd {

// `address` empty: the desktop's bus. Null, with the reason, when there is none or it refuses.
_GDBusConnection* ConnectSessionBus(const std::string& address, std::string* error);
_GDBusConnection* ConnectSystemBus(const std::string& address, std::string* error);

}  // namespace mainwnd
