#include "app/profiles.h"

#include "app/tarvo_app.h"
#include "core/guid_key.h"
#include "core/live_option.h"
#include "platform/ascii.h"
#include "platform/random.h"
#include "platform/registry.h"

std::vector<std::string> StoredProfileIds() {
    std::vector<std::string> ids;
    platform::RegKey key;
    if (platform::RegKey::Open(platform::RegRoot::kCurrentUser, CTarvoApp::GetGlobalKeyPath(), true, &key)) {
        for (const auto& name : key.SubKeyNames()) {
            if (IsGuidText(name)) ids.push_back(platform::AsciiUpper(name));
        }
    }
    return ids;
}

std::string ProfileLabel(const std::string& profile_id) {
    CLiveOption store;
    std::string name;
    if (store.Open(CTarvoApp::GetUserKeyPath(profile_id))) {
        store.Register("Username", "Profile", CLiveOption::kTypeString);
        store.GetString("Username", &name);
        store.Close();
    }
    return name.empty() ? profile_id : name;
}

bool ChooseStoredProfile(bool force, std::string* profile_id,
                         const std::function<int(const std::vector<std::string>&)>& ask) {
    const std::vector<std::string> ids = StoredProfileIds();
    if (!force) {
        CLiveOption global;
        std::string def;
        if (global.Open(CTarvoApp::GetGlobalKeyPath())) {
            global.RegisterString("DefaultUser", "Global", "", true);
            global.GetString("DefaultUser", &def);
        }
        for (const auto& id : ids) {
            if (!def.empty() && platform::EqualsNoCase(id, def)) {
                *profile_id = id;
                return true;
            }
        }
    }
    if (ids.empty()) {
        *profile_id = platform::NewGuidString();
        CLiveOption store;
        if (store.Open(CTarvoApp::GetUserKeyPath(*profile_id))) {
            store.Register("ClientGUID", "Network", CLiveOption::kTypeString);
            store.SetString("ClientGUID", *profile_id);
            store.Flush();
        }
        return true;
    }
    if (ids.size() == 1) {
        *profile_id = ids[0];
        return true;
    }
    const int chosen = ask(ids);
    if (chosen < 0 || chosen >= static_cast<int>(ids.size())) return false;
    *profile_id = ids[static_cast<std::size_t>(chosen)];
    return true;
}
