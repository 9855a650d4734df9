/*
 * Settles on one bus address, the caller's first, then a non-empty environment variable, then a
 * well-known socket path, and opens an unshared connection to it. Both public functions end in
 * Connect, which blocks the calling thread until the bus answers. On success the error text is
 * left untouched.
 */
#include "mainwnd/frame/session_bus.h"

#include <gio/gio.h>  // NOLINT: the message bus
#include <sys/stat.h>

#include <cstdlib>

namespace mainwnd {

namespace {

_GDBusConnection* Connect(const std::string& address, std::string* error) {
    GError* failure = nullptr;
    // The second flag makes GLib send the Hello call while connecting; a bus gives out the unique
    // name in reply and expects that call first.
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &failure);
    if (!bus) {
        if (error) *error = failure ? failure->message : "the bus refused the connection";
        g_clear_error(&failure);
        return nullptr;
    }
    // The program ends the connection itself; the bus going away must not end the program.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    return bus;
}

}  // namespace

_GDBusConnection* ConnectSessionBus(const std::string& address, std::string* error) {
    std::string use = address;
    if (use.empty()) {
        const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (given && *given) use = given;
    }
    if (use.empty()) {
        // The per-user bus of the runtime folder, where the desktop keeps one.
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        struct stat st {};
        // With XDG_RUNTIME_DIR=/run/user/1000 this yields unix:path=/run/user/1000/bus; if no
        // socket is there, the address stays empty and no connection is tried.
        if (runtime && *runtime && stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            use = "unix:path=" + std::string(runtime) + "/bus";
    }
    if (use.empty()) {
        if (error) *error = "no session bus";
        return nullptr;
    }
    return Connect(use, error);
}

_GDBusConnection* ConnectSystemBus(const std::string& address, std::string* error) {
    std::string use = address;
    if (use.empty()) {
        const char* given = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        // The default socket is not checked first, so a missing one is reported through Connect's
        // error.
        use = given && *given ? given : "unix:path=/run/dbus/system_bus_socket";
    }
    return Connect(use, error);
}

}  // namespace mainwnd
