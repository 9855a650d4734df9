/*
 * Keeps one password per account in the desktop's Secret Service through blocking libsecret calls.
 * Lookup, Store and Clear each ask Available() first, which probes the session bus once and
 * remembers the answer, so a desktop without the service costs one probe and then a plain false.
 * All three use the same schema, so Lookup and Clear match by account what Store wrote.
 */
#include "platform/secret_store.h"

#include <libsecret/secret.h>

#include <cstdlib>

namespace platform {
namespace {

// The zeroed struct leaves the attribute after "account" without a name, which ends the list. With
// SECRET_SCHEMA_NONE the schema's name is matched too, so changing it would hide passwords already
// stored.
const SecretSchema* TarvoSchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "net.qarn.Tarvo.Password";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// Asks the session bus, with a short time-out, whether a Secret Service is there (running
// or activatable), so that a desktop without one never waits on D-Bus time-outs.
bool SecretServicePresent() {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return false;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    bool present = false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
        nullptr, &error);
    if (reply) {
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        present = owned;
        g_variant_unref(reply);
    }
    // A failed first call is not final: the error is reset to null, as GLib requires before reuse,
    // and the second question is asked.
    g_clear_error(&error);
    if (!present) {
        // A service that is not running may still be started on demand, so activatable names count
        // too. At 2000 ms a call, the two replies take about 4 s at most.
        reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "ListActivatableNames", nullptr,
                                            G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
        if (reply) {
            GVariantIter* iter = nullptr;
            const gchar* name = nullptr;
            g_variant_get(reply, "(as)", &iter);
            while (g_variant_iter_loop(iter, "&s", &name)) {
                if (g_strcmp0(name, "org.freedesktop.secrets") == 0) present = true;
            }
            g_variant_iter_free(iter);
            g_variant_unref(reply);
        }
        g_clear_error(&error);
    }
    g_object_unref(bus);
    return present;
}

class DesktopSecretStore : public ISecretStore {
public:
    bool Available() override {
        if (checked_ < 0) checked_ = SecretServicePresent() ? 1 : 0;
        return checked_ == 1;
    }

    // No match and a failure both return false and leave *secret untouched; a stored empty
    // password returns true.
    bool Lookup(const std::string& account, std::string* secret) override {
        if (!Available()) return false;
        GError* error = nullptr;
        gchar* pw = secret_password_lookup_sync(TarvoSchema(), nullptr, &error, "account", account.c_str(), nullptr);
        g_clear_error(&error);
        if (!pw) return false;
        *secret = pw;
        secret_password_free(pw);
        return true;
    }

    bool Store(const std::string& account, const std::string& label, const std::string& secret) override {
        if (!Available()) return false;
        GError* error = nullptr;
        gboolean ok = secret_password_store_sync(TarvoSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                 secret.c_str(), nullptr, &error, "account", account.c_str(),
                                                 nullptr);
        g_clear_error(&error);
        return ok;
    }

    bool Clear(const std::string& account) override {
        if (!Available()) return false;
        GError* error = nullptr;
        secret_password_clear_sync(TarvoSchema(), nullptr, &error, "account", account.c_str(), nullptr);
        // libsecret returns false without an error when nothing matched, so judging by the error
        // makes clearing an absent account succeed.
        bool ok = error == nullptr;
        g_clear_error(&error);
        return ok;
    }

private:
    // -1 until the first probe, then 0 or 1 for the object's life.
    int checked_ = -1;
};

}  // namespace

std::unique_ptr<ISecretStore> MakeDesktopSecretStore() { return std::make_unique<DesktopSecretStore>(); }

}  // namespace platform
