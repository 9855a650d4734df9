#include "support/fake_desktop_bus.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>

namespace testsupport {

namespace {

constexpr char kIntrospection[] = R"(
<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="h" direction="out"/>
    </method>
    <signal name="PrepareForSleep"><arg type="b"/></signal>
  </interface>
  <interface name="org.freedesktop.portal.Inhibit">
    <method name="CreateMonitor">
      <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="QueryEndResponse"><arg type="o" direction="in"/></method>
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/>
    </method>
    <signal name="StateChanged"><arg type="o"/><arg type="a{sv}"/></signal>
  </interface>
  <interface name="org.freedesktop.portal.Request">
    <method name="Close"/>
    <signal name="Response"><arg type="u"/><arg type="a{sv}"/></signal>
  </interface>
  <interface name="org.gnome.SessionManager">
    <method name="RegisterClient">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="UnregisterClient"><arg type="o" direction="in"/></method>
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="u" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="Uninhibit"><arg type="u" direction="in"/></method>
  </interface>
  <interface name="org.gnome.SessionManager.ClientPrivate">
    <method name="EndSessionResponse"><arg type="b" direction="in"/><arg type="s" direction="in"/></method>
    <signal name="QueryEndSession"><arg type="u"/></signal>
    <signal name="EndSession"><arg type="u"/></signal>
    <signal name="CancelEndSession"/>
  </interface>
</node>)";

constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kClientPath[] = "/org/gnome/SessionManager/Client1";

std::string Option(GVariant* options, const char* key) {
    const gchar* value = nullptr;
    return options && g_variant_lookup(options, key, "&s", &value) && value ? value : "";
}

// The portal's object path for a sender's token.
std::string PortalObject(const char* kind, const gchar* sender, const std::string& token) {
    std::string name = sender ? sender : "";
    if (!name.empty() && name[0] == ':') name.erase(0, 1);
    std::replace(name.begin(), name.end(), '.', '_');
    return std::string(kPortalPath) + "/" + kind + "/" + name + "/" + token;
}

}  // namespace

struct FakeDesktopBus::Handlers {
    FakeDesktopBus* bus;
    GDBusNodeInfo* info = nullptr;
    GDBusInterfaceVTable vtable{};
    guint32 cookies = 0;

    GDBusInterfaceInfo* Interface(const char* name) { return g_dbus_node_info_lookup_interface(info, name); }

    void Register(const char* path, const char* interface) {
        g_dbus_connection_register_object(bus->conn_, path, Interface(interface), &vtable, this, nullptr, nullptr);
    }

    static void OnCall(GDBusConnection* conn, const gchar* sender, const gchar* path, const gchar* interface,
                       const gchar* method, GVariant* args, GDBusMethodInvocation* call, gpointer data) {
        auto* self = static_cast<Handlers*>(data);
        FakeDesktopBus* bus = self->bus;
        const std::string in = interface, name = method;
        if (in == "org.freedesktop.login1.Manager" && name == "Inhibit") {
            const gchar *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
            g_variant_get(args, "(&s&s&s&s)", &what, &who, &why, &mode);
            bus->Record(std::string("Inhibit ") + what + " " + who + " " + mode);
            int ends[2];
            if (pipe2(ends, O_CLOEXEC) != 0) {
                g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.Failed", "no pipe");
                return;
            }
            {
                std::lock_guard<std::mutex> hold(bus->mutex_);
                bus->lock_ends_.push_back(ends[0]);
            }
            GUnixFDList* fds = g_unix_fd_list_new();
            const gint index = g_unix_fd_list_append(fds, ends[1], nullptr);
            close(ends[1]);
            g_dbus_method_invocation_return_value_with_unix_fd_list(call, g_variant_new("(h)", index), fds);
            g_object_unref(fds);
        } else if (in == "org.freedesktop.portal.Inhibit" && name == "CreateMonitor") {
            GVariant* options = g_variant_get_child_value(args, 1);
            const std::string token = Option(options, "handle_token");
            g_variant_unref(options);
            const std::string request = PortalObject("request", sender, token);
            const std::string session = PortalObject("session", sender, token);
            bus->Record("CreateMonitor");
            {
                std::lock_guard<std::mutex> hold(bus->mutex_);
                bus->monitor_session_ = session;
            }
            g_dbus_method_invocation_return_value(call, g_variant_new("(o)", request.c_str()));
            GVariantBuilder results;
            g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_object_path(session.c_str()));
            g_dbus_connection_emit_signal(conn, sender, request.c_str(), "org.freedesktop.portal.Request", "Response",
                                          g_variant_new("(ua{sv})", 0u, &results), nullptr);
        } else if (in == "org.freedesktop.portal.Inhibit" && name == "QueryEndResponse") {
            bus->Record("QueryEndResponse");
            g_dbus_method_invocation_return_value(call, nullptr);
        } else if (in == "org.freedesktop.portal.Inhibit" && name == "Inhibit") {
            guint32 flags = 0;
            GVariant* options = g_variant_get_child_value(args, 2);
            g_variant_get_child(args, 1, "u", &flags);
            const std::string request = PortalObject("request", sender, Option(options, "handle_token"));
            bus->Record("Inhibit " + std::to_string(flags) + " " + Option(options, "reason"));
            g_variant_unref(options);
            // The inhibition lasts while its request lives: closing it ends it.
            self->Register(request.c_str(), "org.freedesktop.portal.Request");
            g_dbus_method_invocation_return_value(call, g_variant_new("(o)", request.c_str()));
        } else if (in == "org.freedesktop.portal.Request" && name == "Close") {
            bus->Record("Close");
            g_dbus_method_invocation_return_value(call, nullptr);
        } else if (in == "org.gnome.SessionManager" && name == "RegisterClient") {
            const gchar *app = nullptr, *startup = nullptr;
            g_variant_get(args, "(&s&s)", &app, &startup);
            bus->Record(std::string("RegisterClient ") + app);
            {
                std::lock_guard<std::mutex> hold(bus->mutex_);
                bus->client_ = sender ? sender : "";
            }
            g_dbus_method_invocation_return_value(call, g_variant_new("(o)", kClientPath));
        } else if (in == "org.gnome.SessionManager" && name == "UnregisterClient") {
            bus->Record("UnregisterClient");
            g_dbus_method_invocation_return_value(call, nullptr);
        } else if (in == "org.gnome.SessionManager" && name == "Inhibit") {
            const gchar *app = nullptr, *reason = nullptr;
            guint32 xid = 0, flags = 0;
            g_variant_get(args, "(&su&su)", &app, &xid, &reason, &flags);
            const guint32 cookie = ++self->cookies;
            bus->Record(std::string("Inhibit ") + std::to_string(flags) + " " + reason + " -> " + std::to_string(cookie));
            g_dbus_method_invocation_return_value(call, g_variant_new("(u)", cookie));
        } else if (in == "org.gnome.SessionManager" && name == "Uninhibit") {
            guint32 cookie = 0;
            g_variant_get(args, "(u)", &cookie);
            bus->Record("Uninhibit " + std::to_string(cookie));
            g_dbus_method_invocation_return_value(call, nullptr);
        } else if (in == "org.gnome.SessionManager.ClientPrivate" && name == "EndSessionResponse") {
            gboolean ok = FALSE;
            const gchar* reason = nullptr;
            g_variant_get(args, "(b&s)", &ok, &reason);
            bus->Record(std::string("EndSessionResponse ") + (ok ? "true" : "false"));
            g_dbus_method_invocation_return_value(call, nullptr);
        } else {
            g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.UnknownMethod", method);
        }
    }
};

FakeDesktopBus::FakeDesktopBus(int services) : handlers_(std::make_unique<Handlers>()) {
    handlers_->bus = this;
    handlers_->info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    handlers_->vtable.method_call = &Handlers::OnCall;
    const std::string socket = dir_.path() + "/bus";
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        why_ = "no pipe";
        return;
    }
    daemon_ = fork();
    if (daemon_ == 0) {
        const std::string fd = std::to_string(ready[1]);
        fcntl(ready[1], F_SETFD, 0);
        const std::string listen = "--address=unix:path=" + socket;
        const std::string print = "--print-address=" + fd;
        execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nosyslog", listen.c_str(), print.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    std::string printed;
    pollfd wait{ready[0], POLLIN, 0};
    char buf[512];
    while (printed.find('\n') == std::string::npos && poll(&wait, 1, 10000) == 1) {
        const ssize_t n = read(ready[0], buf, sizeof buf);
        if (n <= 0) break;
        printed.append(buf, static_cast<std::size_t>(n));
    }
    close(ready[0]);
    if (daemon_ < 0 || printed.find('\n') == std::string::npos) {
        why_ = "dbus-daemon could not be started (is it installed?)";
        return;
    }
    address_ = printed.substr(0, printed.find('\n'));

    // The stand-ins answer on a thread of their own.
    std::mutex m;
    std::condition_variable cv;
    bool started = false;
    thread_ = std::thread([this, services, &m, &cv, &started] {
        context_ = g_main_context_new();
        g_main_context_push_thread_default(context_);
        loop_ = g_main_loop_new(context_, FALSE);
        Serve(services);
        {
            std::lock_guard<std::mutex> hold(m);
            started = true;
        }
        cv.notify_all();
        if (ok_) g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
    std::unique_lock<std::mutex> hold(m);
    cv.wait(hold, [&] { return started; });
}

void FakeDesktopBus::Serve(int services) {
    GError* error = nullptr;
    conn_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!conn_) {
        why_ = std::string("cannot reach the private bus: ") + (error ? error->message : "");
        g_clear_error(&error);
        return;
    }
    g_dbus_connection_set_exit_on_close(conn_, FALSE);
    auto own = [this](const char* name) {
        GVariant* r = g_dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        guint32 answer = 0;
        if (r) g_variant_get(r, "(u)", &answer), g_variant_unref(r);
        return answer == 1;
    };
    bool owned = true;
    if (services & kLogin) {
        handlers_->Register("/org/freedesktop/login1", "org.freedesktop.login1.Manager");
        owned = owned && own("org.freedesktop.login1");
    }
    if (services & kPortal) {
        handlers_->Register(kPortalPath, "org.freedesktop.portal.Inhibit");
        owned = owned && own("org.freedesktop.portal.Desktop");
    }
    if (services & kSessionManager) {
        handlers_->Register("/org/gnome/SessionManager", "org.gnome.SessionManager");
        handlers_->Register(kClientPath, "org.gnome.SessionManager.ClientPrivate");
        owned = owned && own("org.gnome.SessionManager");
    }
    ok_ = owned;
    if (!owned) why_ = "the stand-ins could not own their names on the private bus";
}

FakeDesktopBus::~FakeDesktopBus() {
    if (loop_) {
        // Quit from the loop's own thread.
        g_main_context_invoke(
            context_, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; },
            loop_);
    }
    if (thread_.joinable()) thread_.join();
    if (conn_) {
        g_dbus_connection_close_sync(conn_, nullptr, nullptr);
        g_object_unref(conn_);
    }
    if (loop_) g_main_loop_unref(loop_);
    if (context_) g_main_context_unref(context_);
    if (handlers_->info) g_dbus_node_info_unref(handlers_->info);
    for (int fd : lock_ends_) close(fd);
    if (daemon_ > 0) {
        kill(daemon_, SIGTERM);
        waitpid(daemon_, nullptr, 0);
    }
}

void FakeDesktopBus::Record(const std::string& line) {
    std::lock_guard<std::mutex> hold(mutex_);
    calls_.push_back(line);
}

std::vector<std::string> FakeDesktopBus::Calls() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return calls_;
}

bool FakeDesktopBus::Called(const std::string& line) const {
    const auto calls = Calls();
    return std::find(calls.begin(), calls.end(), line) != calls.end();
}

int FakeDesktopBus::HeldSleepLocks() {
    std::lock_guard<std::mutex> hold(mutex_);
    int held = 0;
    for (int fd : lock_ends_) {
        // The holder's end closed: the read end hangs up.
        pollfd p{fd, POLLIN, 0};
        held += poll(&p, 1, 0) == 0;
    }
    return held;
}

void FakeDesktopBus::Emit(const char* path, const char* interface, const char* signal, void* parameters) {
    if (!conn_) return;
    g_dbus_connection_emit_signal(conn_, nullptr, path, interface, signal, static_cast<GVariant*>(parameters), nullptr);
    g_dbus_connection_flush_sync(conn_, nullptr, nullptr);
}

void FakeDesktopBus::PrepareForSleep(bool going_to_sleep) {
    Emit("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
         g_variant_new("(b)", going_to_sleep ? TRUE : FALSE));
}

void FakeDesktopBus::PortalSessionState(unsigned state) {
    std::string session;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        session = monitor_session_;
    }
    if (session.empty()) return;
    GVariantBuilder values;
    g_variant_builder_init(&values, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&values, "{sv}", "screensaver-active", g_variant_new_boolean(FALSE));
    g_variant_builder_add(&values, "{sv}", "session-state", g_variant_new_uint32(state));
    Emit(kPortalPath, "org.freedesktop.portal.Inhibit", "StateChanged",
         g_variant_new("(oa{sv})", session.c_str(), &values));
}

void FakeDesktopBus::QueryEndSession() {
    Emit(kClientPath, "org.gnome.SessionManager.ClientPrivate", "QueryEndSession", g_variant_new("(u)", 1u));
}

void FakeDesktopBus::CancelEndSession() {
    Emit(kClientPath, "org.gnome.SessionManager.ClientPrivate", "CancelEndSession", nullptr);
}

}  // namespace testsupport
