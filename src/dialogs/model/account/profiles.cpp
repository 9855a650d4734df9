/*
 * Keeps user profiles as keys below one root path, together with the id of the default user, and
 * decides which profile a start should use. The store opens its keys anew in each call and caches
 * nothing, so every read reflects what the settings layer holds at that moment. ChooseUserProfile
 * does not touch the store: it works on the ids and default it is given and leaves dialogs and
 * account creation to the UI interface.
 */
#include "dialogs/model/account/profiles.h"

#include <memory>

#include "core/live_option.h"
#include "core/log_window.h"
#include "core/secret_vaults.h"
#include "platform/ascii.h"
#include "platform/registry.h"

namespace dialogs {

namespace {

// Subkeys of the root count as profiles by this length alone; their characters are not checked.
constexpr std::size_t kProfileIdLength = 32;

}  // namespace

// The secret store is kept as a plain pointer and handed on to the vault when a profile is
// written; this class does not free it.
ProfileStore::ProfileStore(std::string root_key_path, platform::ISecretStore* secrets)
    : root_(std::move(root_key_path)), secrets_(secrets) {}

// Upper-casing here lets callers pass an id in either case and still reach the same key.
std::string ProfileStore::ProfileKeyPath(const std::string& id) const {
    return root_ + "\\" + platform::AsciiUpper(id);
}

std::vector<std::string> ProfileStore::EnumUserProfiles() const {
    std::vector<std::string> ids;
    platform::RegKey key;
    // (Opening with `create` makes nothing on disk: a missing key is only made in memory.)
    if (!platform::RegKey::Open(platform::RegRoot::kCurrentUser, root_, true, &key)) return ids;
    // A name of another length, such as the six letters of "Global", is passed over.
    for (const std::string& name : key.SubKeyNames()) {
        if (name.size() == kProfileIdLength) ids.push_back(platform::AsciiUpper(name));
    }
    return ids;
}

bool ProfileStore::WriteUserProfile(const UserProfileRecord& record) const {
    // An empty id would give a path that ends at the root's separator and names no profile.
    if (record.client_guid.empty()) return false;
    const std::string key_path = ProfileKeyPath(record.client_guid);
    CLiveOption store;
    if (!store.Open(key_path)) {
        LogPrintf("The profile %s could not be written.\n", platform::AsciiUpper(record.client_guid).c_str());
        return false;
    }
    store.Register("ClientGUID", "Network", CLiveOption::kTypeString);
    store.Register("Username", "Profile", CLiveOption::kTypeString);
    store.Register("Password", "Profile", CLiveOption::kTypeString);
    store.Register("ScreenName", "Profile", CLiveOption::kTypeString);
    store.Register("EmailAddress", "Profile", CLiveOption::kTypeString);
    // The password's own place: the secret store, or the private settings file without one.
    platform::RegKey section;
    if (!platform::RegKey::Open(platform::RegRoot::kCurrentUser, key_path + "\\Profile", true, &section)) {
        LogPrintf("The profile %s could not be written.\n", platform::AsciiUpper(record.client_guid).c_str());
        return false;
    }
    // Bound before the values are set, so that the password below goes through the vault. The
    // vault is tied to the upper-case id, matching the key's name.
    store.BindVault("Password", std::make_shared<SecretStoreVault>(secrets_, platform::AsciiUpper(record.client_guid),
                                                                   section, "Password"));
    store.SetString("ClientGUID", record.client_guid);
    store.SetString("Username", record.username);
    store.SetString("Password", record.password);
    store.SetString("ScreenName", record.screen_name);
    store.SetString("EmailAddress", record.email_address);
    store.Flush();
    store.Close();
    return true;
}

bool ProfileStore::ReadProfileNames(const std::string& id, std::string* username, std::string* screen_name) const {
    platform::RegKey key;
    // Opened without `create` first, so asking about an unknown id ends here.
    if (!platform::RegKey::Open(platform::RegRoot::kCurrentUser, ProfileKeyPath(id), false, &key)) return false;
    CLiveOption store;
    if (!store.Open(ProfileKeyPath(id))) return false;
    store.Register("Username", "Profile", CLiveOption::kTypeString);
    store.Register("ScreenName", "Profile", CLiveOption::kTypeString);
    // If the user name cannot be read, the screen name is not tried, so on false one or both
    // outputs may be unset.
    const bool both = store.GetString("Username", username) && store.GetString("ScreenName", screen_name);
    store.Close();
    return both;
}

// Gives "" when the root cannot be opened, which ChooseUserProfile treats as having no default.
std::string ProfileStore::DefaultUser() const {
    CLiveOption global;
    std::string id;
    if (global.Open(root_)) {
        global.RegisterString("DefaultUser", "Global", "", true);
        global.GetString("DefaultUser", &id);
        global.Close();
    }
    return id;
}

void ProfileStore::SetDefaultUser(const std::string& id) const {
    CLiveOption global;
    if (!global.Open(root_)) return;
    global.RegisterString("DefaultUser", "Global", "", true);
    global.SetString("DefaultUser", id);
    global.Flush();
    global.Close();
}

// Without `force` a default that matches a known id wins silently; one that matches none is
// ignored and the count of ids decides.
bool ChooseUserProfile(const std::vector<std::string>& ids, const std::string& default_user, bool force,
                       IProfileChoiceUi& ui, std::string* profile_id) {
    if (!force && !default_user.empty()) {
        // Ids are upper case in the store, as the key names they stand for compare.
        for (const std::string& id : ids) {
            if (platform::EqualsNoCase(id, default_user)) {
                *profile_id = id;
                return true;
            }
        }
    }
    // No profile leads straight to account creation, and so does a single one when `force` is set.
    // A single one without `force` is taken as it is, and two or more bring up the chooser.
    if (ids.empty() || (ids.size() == 1 && force)) return ui.CreateNewAccount(profile_id, true);
    if (ids.size() == 1) {
        *profile_id = ids.front();
        return true;
    }
    for (;;) {
        std::string chosen;
        const int result = ui.RunChooser(&chosen);
        // OK without a chosen id is no answer, so the chooser is shown again.
        if (result == 1 && !chosen.empty()) {
            *profile_id = platform::AsciiUpper(chosen);
            return true;
        }
        if (result == 2) return false;
        // When no account comes out of this, the user lands back in the chooser; only result 2
        // leaves without a profile.
        if (result == kChooserCreateAccount && ui.CreateNewAccount(profile_id, false)) return true;
    }
}

}  // namespace dialogs
