// Every option of the two long-lived settings stores (the global store and the user store
// of the signed-in profile) with its section, type, default and persist flag, and the
// rules that run while the stores are opened.
//
// The tables are immutable. The Declare* functions run on the UI thread while a store is
// opened; they take the store's lock through its own operations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/live_option.h"

namespace settings {

enum DefaultKind { kNoDefault, kIntDefault, kStringDefault, kComputedDefault };

struct OptionDecl {
    const char* name;
    const char* section;
    uint32_t type;      // CLiveOption::kType*
    DefaultKind kind;
    uint32_t int_default;
    const char* text_default;  // the text, or for kComputedDefault what to compute ("@...")
    bool persist;
};

// The global store's options (section "Global"), in declaration order.
const std::vector<OptionDecl>& GlobalOptions();
// The user store's options, in declaration order (without the confirmation options and
// the two folders).
const std::vector<OptionDecl>& UserOptions();
// The sixteen confirmation options (DWORD, section "Application", persistent).
const std::vector<OptionDecl>& ConfirmOptions();

// What the defaults are computed from; filled from the desktop by DefaultEnvironment().
struct Environment {
    std::string service_host;   // host of the central service's secure URLs
    // The host was named for this start (the environment variable TARVO_SERVICE_HOST), not
    // built in: the stored addresses of the service are set to it, not only defaulted.
    bool service_host_chosen = false;
    std::string documents_dir;  // the XDG documents folder ("" when unknown)
    std::string pictures_dir;
    std::string home_dir;
};
// The build's service host, or TARVO_SERVICE_HOST from the process environment when that is a
// valid host name (see IsServiceHostName); an invalid one is logged and ignored.
Environment DefaultEnvironment();
// "host" or "host:port" with a port of 1 to 65535: letters, digits, '.' and '-', or an IPv6
// address in brackets. Nothing that could change the address's meaning ('/', '@', '?', ...).
bool IsServiceHostName(const std::string& text);

std::string NetworkDirectoryUrl(const Environment& env);  // "https://<host>/Qarn/nd"
std::string ServerUrl(const Environment& env);            // "https://<host>/Qarn/msh"
// The default of a declaration (for kComputedDefault, computed from `env`).
std::string TextDefault(const OptionDecl& decl, const Environment& env);

// Declares an option from its table row.
void Declare(CLiveOption& store, const OptionDecl& decl, const Environment& env);

// The global store: the nine options (with a chosen service host, NetworkDirectoryURL and
// ServerURL set to its addresses), then makes sure a MachineGUID exists (from the store, else
// from the previous version's key, else a new one; written at once). True when a new one was
// made: a profile that already holds the machine's identity then keeps its own.
bool DeclareGlobalOptions(CLiveOption& store, const Environment& env);

// Vaults that keep the secret user options out of the registry file (either may be null:
// the option then stays in the store, whose file is private to the user).
struct UserVaults {
    std::shared_ptr<IOptionVault> private_key;
    std::shared_ptr<IOptionVault> password;
};

// The user store: every user option, the birthday reset, the confirmation options and the
// two folders (DownloadDirectory, CopiesRootDirectory), whose default folders are created on
// disk every time.
void DeclareUserOptions(CLiveOption& store, const Environment& env, const UserVaults& vaults);

// With `declare`, declares the confirmation options with their defaults; without it, sets
// each to its default (the "restore confirmations" button), so the next flush writes them.
void DeclareConfirmOptions(CLiveOption& store, bool declare);

// The two default folders below the documents folder.
std::string DefaultDownloadDirectory(const Environment& env);
std::string DefaultCopiesRootDirectory(const Environment& env);

// The adult-content password is kept as a salted PBKDF2 hash in ShowAdultPassword, never as
// text. An empty password removes it. False, with the stored value unchanged, when no hash
// can be made (no random source).
bool SetShowAdultPassword(CLiveOption& user_store, const std::string& password);
bool HasShowAdultPassword(CLiveOption& user_store);
// True when `password` is the one set (or when none is set). A good check replaces an older
// plain value or a weaker hash by a new hash.
bool CheckShowAdultPassword(CLiveOption& user_store, const std::string& password);

}  // namespace settings
