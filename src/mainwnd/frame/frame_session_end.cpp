/*
 * Watches the desktop session over the bus and turns its announced end into a question to the
 * owner, with an inhibitor requested before the desktop is answered. One shared state object keeps
 * the connection, the way in use and the phase of the question; bus signals and the idle call
 * reach it through weak pointers. Starting tries the portal first and the session manager second,
 * and a portal that refuses its monitor later on leads to the session manager as well. From then
 * on both ways feed the same steps: QueryEnd inhibits, acknowledges and queues Ask, and either Ask
 * or BackToRunning lets the inhibitor go.
 */
#include "mainwnd/frame/frame_session_end.h"

#include <gio/gio.h>  // NOLINT: the desktop's session over the session bus

#include <atomic>
#include <vector>

#include "core/log_window.h"
#include "mainwnd/frame/session_bus.h"

namespace mainwnd {

namespace {

constexpr char kPortal[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kPortalInhibit[] = "org.freedesktop.portal.Inhibit";
constexpr char kPortalRequest[] = "org.freedesktop.portal.Request";
constexpr char kManager[] = "org.gnome.SessionManager";
constexpr char kManagerPath[] = "/org/gnome/SessionManager";
constexpr char kClientPrivate[] = "org.gnome.SessionManager.ClientPrivate";
constexpr char kAppId[] = "tarvo";
constexpr char kReason[] = "Your albums are shared online";
constexpr unsigned kInhibitLogout = 1;
// The portal's session states.
constexpr unsigned kRunning = 1;
constexpr unsigned kQueryEnd = 2;
constexpr int kCallMs = 2000;

// Shared by all watches of the process, so a second watch that finds no session manager logs
// nothing more.
std::atomic<bool> g_said_none{false};

void SayNone(const std::string& why) {
    if (g_said_none.exchange(true)) return;
    LogPrintf("No session manager answers (%s): a log-off cannot be held back while albums are shared.\n",
              why.c_str());
}

// Blocks the calling thread for up to kCallMs. The caller owns the returned variant and must unref
// it; null means failure, with the reason in `error` when one was passed. A floating `args` is
// consumed by the call, and a null `reply` leaves the answer's type unchecked.
GVariant* Call(GDBusConnection* bus, const char* name, const char* path, const char* interface, const char* method,
               GVariant* args, const char* reply, std::string* error) {
    GError* failure = nullptr;
    GVariant* result = g_dbus_connection_call_sync(bus, name, path, interface, method, args,
                                                   reply ? G_VARIANT_TYPE(reply) : nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                   kCallMs, nullptr, &failure);
    if (!result && error) *error = failure ? failure->message : "no answer";
    g_clear_error(&failure);
    return result;
}

// A call whose answer nobody waits for.
void Send(GDBusConnection* bus, const char* name, const char* path, const char* interface, const char* method,
          GVariant* args) {
    // With no callback given, a failure of the call goes unnoticed here.
    g_dbus_connection_call(bus, name, path, interface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, kCallMs,
                           nullptr, nullptr, nullptr);
}

// The result is a floating variant, which the g_variant_new call it is passed to takes over
// through its "@a{sv}". The token goes along so that the portal's request path can be worked out
// by RequestPath before the call is made.
GVariant* Options(const std::string& token, const char* reason) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    if (reason) g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(reason));
    return g_variant_builder_end(&options);
}

}  // namespace

struct EndSessionWatch::State : std::enable_shared_from_this<State> {
    // kIdle turns to kAsking when the end is announced. Ask then leads back to kIdle or on to
    // kRefused, and kRefused ends only when the session is reported as running again.
    enum class Phase { kIdle, kAsking, kRefused };

    AcceptEnd accept_end;
    GDBusConnection* bus = nullptr;
    Way way = Way::kNone;
    Phase phase = Phase::kIdle;
    // Cleared by BackToRunning even while the question is open, which is how Ask learns that the
    // log-off was given up meanwhile.
    bool ending = false;  // the desktop is in its end phase
    // True only after Inhibit succeeded; Release does nothing without it.
    bool held = false;
    int refused = 0;
    int tokens = 0;
    guint idle = 0;
    std::vector<guint> subscriptions;
    // The portal's monitor and inhibition.
    std::string monitor_request, session_handle, inhibition;
    // The session manager's client and inhibition.
    std::string client;
    guint32 cookie = 0;

    ~State() {
        // The order matters: the signals are unsubscribed and the inhibitor released while the
        // connection still exists. Release only queues its message, so the flush must come before
        // the connection is given up.
        if (idle) g_source_remove(idle);
        if (!bus) return;
        for (guint id : subscriptions) g_dbus_connection_signal_unsubscribe(bus, id);
        Release();
        if (!client.empty()) {
            GVariant* r = Call(bus, kManager, kManagerPath, kManager, "UnregisterClient",
                               g_variant_new("(o)", client.c_str()), nullptr, nullptr);
            if (r) g_variant_unref(r);
        }
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }

    // The callbacks hold the state weakly: a signal or idle call that comes after the watch
    // went finds nothing.
    using Weak = std::weak_ptr<State>;
    // Each subscription and each idle source owns a Weak of its own, which GLib frees through this
    // function when it drops the source or subscription.
    static void FreeWeak(gpointer data) { delete static_cast<Weak*>(data); }
    static std::shared_ptr<State> Lock(gpointer data) { return static_cast<Weak*>(data)->lock(); }

    guint Subscribe(const char* sender, const char* interface, const char* member, const char* path,
                    GDBusSignalCallback callback) {
        // weak_from_this needs a shared_ptr that already owns the state, so nothing may subscribe
        // from within State's constructor.
        const guint id = g_dbus_connection_signal_subscribe(bus, sender, interface, member, path, nullptr,
                                                            G_DBUS_SIGNAL_FLAGS_NONE, callback,
                                                            new Weak(weak_from_this()), FreeWeak);
        subscriptions.push_back(id);
        return id;
    }

    // Counting up gives each request of this connection its own object path: "tarvo1", then
    // "tarvo2".
    std::string NextToken() { return "tarvo" + std::to_string(++tokens); }

    // Where the portal answers a call made with `token` (its request object).
    std::string RequestPath(const std::string& token) const {
        // For the unique name ":1.42" and the token "tarvo1" the colon goes and the dot becomes an
        // underscore, which gives "/org/freedesktop/portal/desktop/request/1_42/tarvo1".
        std::string sender = g_dbus_connection_get_unique_name(bus);
        if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
        for (char& c : sender)
            if (c == '.') c = '_';
        // Appended in place: a chain of + here makes GCC 12 warn, wrongly, of a copy out of bounds.
        std::string path = kPortalPath;
        path += "/request/";
        path += sender;
        path += "/";
        path += token;
        return path;
    }

    void Start(const std::string& address) {
        std::string error;
        bus = ConnectSessionBus(address, &error);
        if (!bus) return SayNone(error);
        if (StartPortal(&error)) return;
        std::string manager_error;
        if (StartManager(&manager_error)) return;
        // Reached only when both ways failed, so the log line carries both reasons; `way` is still
        // kNone.
        SayNone(error + "; " + manager_error);
    }

    bool StartPortal(std::string* error) {
        const std::string token = NextToken();
        monitor_request = RequestPath(token);
        // Listened for before the call, so that neither the answer nor the first state can come
        // first (a state is taken once the answer named the session).
        const guint response = Subscribe(kPortal, kPortalRequest, "Response", monitor_request.c_str(), OnMonitorResponse);
        const guint states = Subscribe(kPortal, kPortalInhibit, "StateChanged", kPortalPath, OnPortalState);
        GVariant* r = Call(bus, kPortal, kPortalPath, kPortalInhibit, "CreateMonitor",
                           g_variant_new("(s@a{sv})", "", Options(token, nullptr)), "(o)", error);
        if (!r) {
            for (guint id : {response, states}) g_dbus_connection_signal_unsubscribe(bus, id);
            // The two ids just unsubscribed are the last two pushed. They must leave the list, or
            // the destructor would unsubscribe them again.
            subscriptions.resize(subscriptions.size() - 2);
            return false;
        }
        const gchar* handle = nullptr;
        g_variant_get(r, "(&o)", &handle);
        // An older portal answers on a request object of its own choosing.
        if (handle && monitor_request != handle) {
            // OnMonitorResponse compares the signal's path with this member, so from here on only
            // the new path counts. The handle points into `r` and is copied before `r` is
            // released.
            monitor_request = handle;
            Subscribe(kPortal, kPortalRequest, "Response", handle, OnMonitorResponse);
        }
        g_variant_unref(r);
        // Set before the monitor is confirmed; OnMonitorResponse takes it back if the portal
        // refuses.
        way = Way::kPortal;
        return true;
    }

    static void OnMonitorResponse(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*,
                                  GVariant* parameters, gpointer data) {
        auto self = Lock(data);
        // Once a session handle is known, further answers are ignored, so a repeated one cannot
        // start the session manager's way as well.
        if (!self || self->monitor_request != path || !self->session_handle.empty()) return;
        // Starts as a failure, so an answer of an unexpected type is treated like a refusal.
        guint32 code = 1;
        GVariant* results = nullptr;
        if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) g_variant_get(parameters, "(u@a{sv})", &code, &results);
        GVariant* handle = results ? g_variant_lookup_value(results, "session_handle", nullptr) : nullptr;
        // The handle is accepted both as a plain string and as an object path.
        if (handle && (g_variant_is_of_type(handle, G_VARIANT_TYPE_STRING) ||
                       g_variant_is_of_type(handle, G_VARIANT_TYPE_OBJECT_PATH)))
            self->session_handle = g_variant_get_string(handle, nullptr);
        if (handle) g_variant_unref(handle);
        if (results) g_variant_unref(results);
        if (code == 0 && !self->session_handle.empty()) return;
        // Reset first, so that way() reports kNone if the session manager cannot be used either.
        self->way = Way::kNone;
        std::string error;
        if (!self->StartManager(&error)) SayNone("the portal refused a monitor; " + error);
    }

    static void OnPortalState(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                              GVariant* parameters, gpointer data) {
        auto self = Lock(data);
        if (!self || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa{sv})"))) return;
        const gchar* handle = nullptr;
        GVariant* state = nullptr;
        g_variant_get(parameters, "(&o@a{sv})", &handle, &state);
        guint32 session = 0;
        const bool known = g_variant_lookup(state, "session-state", "u", &session);
        g_variant_unref(state);
        // The signal comes from the portal's common path, so the handle decides whether it
        // concerns this monitor. States that arrive before the session is named are dropped.
        // `handle` points into `parameters`, not into `state`, and is still valid here.
        if (!known || self->session_handle.empty() || self->session_handle != handle) return;
        // Session states other than these two change nothing.
        if (session == kQueryEnd) self->QueryEnd();
        if (session == kRunning) self->BackToRunning();
    }

    bool StartManager(std::string* error) {
        GVariant* r = Call(bus, kManager, kManagerPath, kManager, "RegisterClient", g_variant_new("(ss)", kAppId, ""),
                           "(o)", error);
        if (!r) return false;
        const gchar* path = nullptr;
        g_variant_get(r, "(&o)", &path);
        client = path ? path : "";
        g_variant_unref(r);
        // A null member subscribes to every signal of this interface on the client's path;
        // OnClientSignal tells them apart by name and ignores the ones it does not know.
        Subscribe(kManager, kClientPrivate, nullptr, client.c_str(), OnClientSignal);
        way = Way::kSessionManager;
        return true;
    }

    static void OnClientSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                               GVariant*, gpointer data) {
        auto self = Lock(data);
        if (!self) return;
        const std::string name = signal ? signal : "";
        if (name == "QueryEndSession") {
            self->QueryEnd();
        } else if (name == "EndSession") {
            // Past the question: the log-off goes on.
            self->Acknowledge();
        } else if (name == "CancelEndSession") {
            self->BackToRunning();
        }
    }

    // Returns true only if the desktop granted the inhibitor, and leaves behind what Release needs
    // to undo it: the request's path for the portal, the cookie for the session manager.
    bool Inhibit() {
        if (way == Way::kPortal) {
            const std::string token = NextToken();
            std::string error;
            GVariant* r = Call(bus, kPortal, kPortalPath, kPortalInhibit, "Inhibit",
                               g_variant_new("(su@a{sv})", "", kInhibitLogout, Options(token, kReason)), "(o)", &error);
            if (!r) return LogPrintf("The log-off cannot be held back: %s\n", error.c_str()), false;
            const gchar* path = nullptr;
            g_variant_get(r, "(&o)", &path);
            inhibition = path ? path : "";
            g_variant_unref(r);
            return true;
        }
        if (way == Way::kSessionManager) {
            std::string error;
            GVariant* r = Call(bus, kManager, kManagerPath, kManager, "Inhibit",
                               g_variant_new("(susu)", kAppId, 0u, kReason, kInhibitLogout), "(u)", &error);
            if (!r) return LogPrintf("The log-off cannot be held back: %s\n", error.c_str()), false;
            g_variant_get(r, "(u)", &cookie);
            g_variant_unref(r);
            return true;
        }
        return false;
    }

    void Release() {
        // Makes repeated calls harmless: Ask, BackToRunning and the destructor can each call this
        // without knowing whether an inhibitor is held.
        if (!held) return;
        held = false;
        if (way == Way::kPortal && !inhibition.empty()) {
            Send(bus, kPortal, inhibition.c_str(), kPortalRequest, "Close", nullptr);
            inhibition.clear();
        } else if (way == Way::kSessionManager) {
            Send(bus, kManager, kManagerPath, kManager, "Uninhibit", g_variant_new("(u)", cookie));
            cookie = 0;
        }
    }

    // The desktop is told the question was heard (within its second); the inhibitor, taken
    // before, makes it wait for the answer.
    void Acknowledge() {
        if (way == Way::kPortal) {
            Send(bus, kPortal, kPortalPath, kPortalInhibit, "QueryEndResponse",
                 g_variant_new("(o)", session_handle.c_str()));
        } else if (way == Way::kSessionManager) {
            // TRUE is sent even though the user may still say No, because the inhibitor is what
            // holds the log-off, not this answer.
            Send(bus, kManager, client.c_str(), kClientPrivate, "EndSessionResponse", g_variant_new("(bs)", TRUE, ""));
        }
    }

    void QueryEnd() {
        ending = true;
        // Only the first announcement takes an inhibitor and asks. One that comes while the
        // question is open, or after a No with the session not yet back to running, is merely
        // acknowledged, so there is never a second question or a second inhibitor to release.
        if (phase == Phase::kIdle) {
            // A failed Inhibit does not stop the question; it only changes what Ask logs after a
            // No.
            held = Inhibit();
            phase = Phase::kAsking;
            idle = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, OnAsk, new Weak(weak_from_this()), FreeWeak);
        }
        Acknowledge();
    }

    static gboolean OnAsk(gpointer data) {
        // The locked pointer keeps the state alive while the question runs, even if the watch is
        // destroyed in the meantime.
        auto self = Lock(data);
        if (self) {
            // The source ends with this call, so its id must be forgotten, or the destructor would
            // remove a source that is gone.
            self->idle = 0;
            self->Ask();
        }
        return G_SOURCE_REMOVE;
    }

    void Ask() {
        // Without a callback the log-off is accepted.
        const bool accept = accept_end ? accept_end() : true;
        // The log-off may be cancelled while the question is open. BackToRunning then sets
        // `ending` to false but leaves the phase at kAsking, so even a No releases the inhibitor
        // here and is not counted in `refused`.
        if (accept || !ending) {
            Release();
            phase = Phase::kIdle;
            return;
        }
        ++refused;
        // The inhibitor stays held on this path; BackToRunning releases it once the desktop gives
        // up the log-off.
        phase = Phase::kRefused;
        LogPrintf(held ? "The log-off was refused: albums are shared online.\n"
                       : "The log-off was to be refused, but the desktop could not be held back.\n");
    }

    void BackToRunning() {
        ending = false;
        // In kAsking the release is left to Ask, which still has to return from the question.
        if (phase == Phase::kRefused) {
            Release();
            phase = Phase::kIdle;
        }
    }
};

EndSessionWatch::EndSessionWatch(AcceptEnd accept_end, const std::string& bus_address)
    : state_(std::make_shared<State>()) {
    state_->accept_end = std::move(accept_end);
    // Start runs only after make_shared has finished, since its subscriptions take weak pointers
    // to the state.
    state_->Start(bus_address);
}

// Drops the watch's hold on the state. Its cleanup runs at once, or, when a callback still has it
// locked, as soon as that callback returns.
EndSessionWatch::~EndSessionWatch() = default;

EndSessionWatch::Way EndSessionWatch::way() const { return state_->way; }
bool EndSessionWatch::HoldsInhibitor() const { return state_->held; }
int EndSessionWatch::Refused() const { return state_->refused; }

}  // namespace mainwnd
