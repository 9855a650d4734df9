#include "core/settings_table.h"

#include <cstdlib>
#include <cstring>

#include "core/log_window.h"
#include "core/password_hash.h"
#include "core/string_table.h"
#include "platform/random.h"
#include "platform/registry.h"
#include "platform/xdg.h"

#ifndef TARVO_SERVICE_HOST
#define TARVO_SERVICE_HOST "secure.tarvo.example"
#endif

namespace settings {
namespace {

using O = CLiveOption;

const std::vector<OptionDecl> kGlobal = {
    {"MachineGUID", "Global", O::kTypeString, kNoDefault, 0, nullptr, true},
    {"ProductCode", "Global", O::kTypeString, kStringDefault, 0, "", true},
    {"NetworkDirectoryURL", "Global", O::kTypeString, kComputedDefault, 0, "@directory-url", true},
    {"ServerURL", "Global", O::kTypeString, kComputedDefault, 0, "@service-url", true},
    {"DefaultUser", "Global", O::kTypeString, kStringDefault, 0, "", true},
    {"MigratedOldUserData", "Global", O::kTypeDword, kIntDefault, 0, nullptr, true},
    {"InviteSenderUsername", "Global", O::kTypeString, kNoDefault, 0, nullptr, true},
    {"InviteSenderAlias", "Global", O::kTypeString, kNoDefault, 0, nullptr, true},
    {"InitialInviteLocation", "Global", O::kTypeString, kNoDefault, 0, nullptr, true},
};

const std::vector<OptionDecl> kUser = {
    {"LocalClientGUID", "Network", O::kTypeString, kNoDefault, 0, nullptr, true},
    {"InitialContactAdded", "RunOnce", O::kTypeDword, kIntDefault, 0, nullptr, true},
    {"MachineGUID", "Network", O::kTypeString, kNoDefault, 0, nullptr, true},
    {"ClientGUID", "Network", O::kTypeString, kNoDefault, 0, nullptr, true},
    {"HTTPPort", "Network", O::kTypeDword, kNoDefault, 0, nullptr, true},
    {"IPAddress", "Network", O::kTypeString, kNoDefault, 0, nullptr, true},
    {"IsFirewalled", "Network", O::kTypeDword, kNoDefault, 0, nullptr, true},
    {"NetworkDirectoryURL", "Network", O::kTypeString, kComputedDefault, 0, "@directory-url", true},
    {"ServerURL", "Network", O::kTypeString, kComputedDefault, 0, "@service-url", true},
    {"PingUpdateFrequency", "Network", O::kTypeDword, kIntDefault, 600, nullptr, true},
    {"RequiredFindAlikeSignatureType", "Network", O::kTypeString, kStringDefault, 0, "0001", true},
    {"OnlineStatus", "Network", O::kTypeString, kStringDefault, 0, "0000", false},
    {"Username", "Profile", O::kTypeString, kNoDefault, 0, nullptr, true},
    {"Password", "Profile", O::kTypeString, kNoDefault, 0, nullptr, true},
    {"PublicKey", "Profile", O::kTypeString, kNoDefault, 0, nullptr, true},
    {"PrivateKey", "Profile", O::kTypeString, kNoDefault, 0, nullptr, true},
    {"ISOLanguage", "Profile", O::kTypeString, kStringDefault, 0, "en", true},
    {"ISOCountry", "Profile", O::kTypeString, kStringDefault, 0, "us", true},
    {"Version", "Application", O::kTypeString, kStringDefault, 0, "1.5.0.7", false},
    {"WindowPosition", "Application", O::kTypeBinary, kNoDefault, 0, nullptr, true},
    {"AutoLogin", "Application", O::kTypeDword, kIntDefault, 1, nullptr, true},
    {"PlaySounds", "Application", O::kTypeDword, kIntDefault, 1, nullptr, true},
    {"OfflineExpanded", "Application", O::kTypeDword, kIntDefault, 1, nullptr, true},
    {"SetAutoAway", "Application", O::kTypeDword, kIntDefault, 1, nullptr, true},
    {"AutoAwayTime", "Application", O::kTypeDword, kIntDefault, 5, nullptr, true},
    {"LastAlbumCounter", "Application", O::kTypeDword, kIntDefault, 0, nullptr, true},
    {"LastAlbumBrowsedFolder", "Application", O::kTypeString, kComputedDefault, 0, "@pictures-folder", true},
    {"LastShellBrowsedFolder", "Application", O::kTypeString, kComputedDefault, 0, "@home-folder", true},
    {"LastSearchImageTypeMap", "Application", O::kTypeString, kComputedDefault, 0, "@string:8125", true},
    {"LastImageTypeMap", "Application", O::kTypeString, kComputedDefault, 0, "@string:8124", true},
    {"PreferenceAccess", "Application", O::kTypeDword, kIntDefault, 1, nullptr, true},
    {"PreferenceOffline", "Application", O::kTypeDword, kIntDefault, 0, nullptr, true},
    {"LastSelectedAlbumGuid", "Application", O::kTypeString, kStringDefault, 0, "", true},
    {"LastSelectedAlbumTargetGuid", "Application", O::kTypeString, kStringDefault, 0, "", true},
    {"TrayBalloonViewsLeft", "Application", O::kTypeDword, kIntDefault, 3, nullptr, true},
    {"ScreenName", "Profile", O::kTypeString, kNoDefault, 0, nullptr, true},
    {"EmailAddress", "Profile", O::kTypeString, kNoDefault, 0, nullptr, true},
    {"DefaultImageRating", "Images", O::kTypeDword, kIntDefault, 0, nullptr, true},
    {"ShowAdultContent", "Images", O::kTypeDword, kIntDefault, 0, nullptr, true},
    {"ShowAdultPassword", "Images", O::kTypeString, kStringDefault, 0, "", true},
    {"DefaultDownloadSize", "Images", O::kTypeDword, kIntDefault, 0, nullptr, true},
    {"ImageSelectMinSize", "Images", O::kTypeDword, kIntDefault, 0, nullptr, true},
    {"ImageSelectMinColours", "Images", O::kTypeDword, kIntDefault, 3, nullptr, true},
    {"PictureCacheSizeMB", "Images", O::kTypeDword, kIntDefault, 256, nullptr, true},
    {"ChatAvailability", "Profile", O::kTypeDword, kIntDefault, 0, nullptr, true},
    {"UserFullName", "Profile", O::kTypeString, kNoDefault, 0, nullptr, true},
    {"UserCity", "Profile", O::kTypeString, kNoDefault, 0, nullptr, true},
    {"UserCountry", "Profile", O::kTypeString, kNoDefault, 0, nullptr, true},
    {"UserEmail", "Profile", O::kTypeString, kNoDefault, 0, nullptr, true},
    {"UserURL", "Profile", O::kTypeString, kNoDefault, 0, nullptr, true},
    {"UserGender", "Profile", O::kTypeDword, kIntDefault, 0, nullptr, true},
    {"UserBio", "Profile", O::kTypeString, kNoDefault, 0, nullptr, true},
    {"AvatarFileGUID", "Profile", O::kTypeString, kNoDefault, 0, nullptr, true},
    {"UserBirthdaySet", "Profile", O::kTypeDword, kIntDefault, 0, nullptr, true},
    {"UserBirthday", "Profile", O::kTypeBinary, kNoDefault, 0, nullptr, true},
    {"ConnectionSpeed", "Network", O::kTypeDword, kIntDefault, 3, nullptr, true},
    {"UseUPNPPortForwarding", "Network", O::kTypeDword, kIntDefault, 1, nullptr, true},
    // The networks where a router answered the search for it (services/port_mappings.h).
    {"UPNPRouterNetworks", "Network", O::kTypeString, kStringDefault, 0, "", true},
    {"SearchLocalNetwork", "Network", O::kTypeDword, kIntDefault, 1, nullptr, true},
    {"TrafficMaxDownloads", "Network", O::kTypeDword, kIntDefault, 5, nullptr, true},
    {"TrafficMaxUploads", "Network", O::kTypeDword, kIntDefault, 5, nullptr, true},
    {"StartWithWindows", "Application", O::kTypeDword, kIntDefault, 1, nullptr, true},
    {"ExitToTray", "Application", O::kTypeDword, kIntDefault, 1, nullptr, true},
    {"SortBy", "Application", O::kTypeDword, kIntDefault, 1, nullptr, true},
    {"AlbumScanNaming", "Application", O::kTypeDword, kIntDefault, 1, nullptr, true},
    {"AlbumScanPrivate", "Application", O::kTypeDword, kIntDefault, 1, nullptr, true},
    {"AlbumScanOffline", "Application", O::kTypeDword, kIntDefault, 0, nullptr, true},
    {"AlbumScanAdult", "Application", O::kTypeDword, kIntDefault, 0, nullptr, true},
    {"AlbumScanSubDirs", "Application", O::kTypeDword, kIntDefault, 1, nullptr, true},
    {"AlbumScanMakeThumbs", "Application", O::kTypeDword, kIntDefault, 1, nullptr, true},
    {"SearchContactType", "Application", O::kTypeDword, kIntDefault, 0, nullptr, true},
    {"ThumbStyle", "Application", O::kTypeDword, kIntDefault, 2, nullptr, true},
    {"LastAvatarDir", "Application", O::kTypeString, kComputedDefault, 0, "@home-folder", true},
    {"MaxPublicUpload", "Application", O::kTypeDword, kIntDefault, 2000, nullptr, true},
    {"PublicSearchEnabled", "Application", O::kTypeDword, kIntDefault, 1, nullptr, true},
    {"ThumbStyleChooser", "Application", O::kTypeDword, kIntDefault, 2, nullptr, true},
    {"SortByChooser", "Application", O::kTypeDword, kIntDefault, 1, nullptr, true},
    {"PendingServerCoupons", "Application", O::kTypeString, kStringDefault, 0, "", true},
    {"SearchPeerOnline", "Application", O::kTypeDword, kIntDefault, 0, nullptr, true},
    {"SearchPeerPublic", "Application", O::kTypeDword, kIntDefault, 0, nullptr, true},
    {"DefaultLocalPreview", "Application", O::kTypeDword, kIntDefault, 2, nullptr, true},
    {"AllowOriginalDownload", "Application", O::kTypeDword, kIntDefault, 1, nullptr, true},
    {"KeepShareMessage", "Application", O::kTypeDword, kIntDefault, 0, nullptr, true},
    {"InboxSignalInvite", "Application", O::kTypeDword, kIntDefault, 1, nullptr, true},
    {"InboxSignalContact", "Application", O::kTypeDword, kIntDefault, 1, nullptr, true},
    {"InboxSignalAlbum", "Application", O::kTypeDword, kIntDefault, 0, nullptr, true},
    {"InboxSignalComments", "Application", O::kTypeDword, kIntDefault, 1, nullptr, true},
    {"PrivateAlbumsUsed", "Application", O::kTypeDword, kIntDefault, 0, nullptr, true},
    {"PrivateAlbumsRemaining", "Application", O::kTypeDword, kIntDefault, 10, nullptr, true},
    {"PublicAlbumsUsed", "Application", O::kTypeDword, kIntDefault, 0, nullptr, true},
    {"PublicAlbumsRemaining", "Application", O::kTypeDword, kIntDefault, 10, nullptr, true},
    {"AllowedImagesPerAlbum", "Application", O::kTypeDword, kIntDefault, 20, nullptr, true},
    {"NumDaysHosted", "Application", O::kTypeDword, kIntDefault, 30, nullptr, true},
    {"ChatTimestamp", "Application", O::kTypeDword, kIntDefault, 0, nullptr, true},
    {"LastChatLogFile", "Application", O::kTypeString, kStringDefault, 0, "", true},
};

const std::vector<OptionDecl> kConfirm = {
    {"ReciprocalAcceptanceAuto", "Application", O::kTypeDword, kIntDefault, 0, nullptr, true},
    {"ReciprocalAcceptanceDefault", "Application", O::kTypeDword, kIntDefault, 0, nullptr, true},
    {"ReciprocalAcceptanceWarning", "Application", O::kTypeDword, kIntDefault, 1, nullptr, true},
    {"ConfirmImageCopy", "Application", O::kTypeDword, kIntDefault, 1, nullptr, true},
    {"DoImageCopy", "Application", O::kTypeDword, kIntDefault, 0, nullptr, true},
    {"InviteFwdAllowed", "Application", O::kTypeDword, kIntDefault, 0, nullptr, true},
    {"AlbumDeleteConfirm", "Application", O::kTypeDword, kIntDefault, 1, nullptr, true},
    {"FileDeleteConfirm", "Application", O::kTypeDword, kIntDefault, 1, nullptr, true},
    {"OutBoxDeleteConfirm", "Application", O::kTypeDword, kIntDefault, 1, nullptr, true},
    {"ShutdownWhileOnlineConfirm", "Application", O::kTypeDword, kIntDefault, 1, nullptr, true},
    {"ShowDownloadHelper", "Application", O::kTypeDword, kIntDefault, 1, nullptr, true},
    {"ShowHostedUploadHelper", "Application", O::kTypeDword, kIntDefault, 1, nullptr, true},
    {"UploadProfileCheck", "Application", O::kTypeDword, kIntDefault, 1, nullptr, true},
    {"UploadPrivateCheck", "Application", O::kTypeDword, kIntDefault, 1, nullptr, true},
    {"HistoryDeleteConfirm", "Application", O::kTypeDword, kIntDefault, 1, nullptr, true},
    {"MissingWAB", "Application", O::kTypeDword, kIntDefault, 1, nullptr, true},
};

constexpr std::size_t kBirthdaySize = 16;

}  // namespace

const std::vector<OptionDecl>& GlobalOptions() { return kGlobal; }
const std::vector<OptionDecl>& UserOptions() { return kUser; }
const std::vector<OptionDecl>& ConfirmOptions() { return kConfirm; }

bool IsServiceHostName(const std::string& text) {
    std::string host = text;
    const std::size_t bracket = text.rfind(']');
    const std::size_t colon = text.rfind(':');
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        const std::string port = text.substr(colon + 1);
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
        const int number = std::atoi(port.c_str());
        if (number < 1 || number > 65535) return false;
        host = text.substr(0, colon);
    }
    if (host.empty() || host.size() > 253) return false;
    if (host.front() == '[') {
        return host.size() > 2 && host.back() == ']' &&
               host.find_first_not_of("0123456789abcdefABCDEF:.", 1) == host.size() - 1;
    }
    if (host.front() == '-' || host.front() == '.') return false;
    return host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") ==
           std::string::npos;
}

Environment DefaultEnvironment() {
    Environment env;
    env.service_host = TARVO_SERVICE_HOST;
    if (const char* chosen = std::getenv("TARVO_SERVICE_HOST"); chosen && *chosen) {
        if (IsServiceHostName(chosen)) {
            env.service_host = chosen;
            env.service_host_chosen = true;
        } else {
            LogPrintf("TARVO_SERVICE_HOST is not a host name (\"%s\"); the stored service addresses are used.\n",
                      chosen);
        }
    }
    env.documents_dir = platform::XdgDocumentsDir();
    env.pictures_dir = platform::XdgPicturesDir();
    env.home_dir = platform::HomeDir();
    return env;
}

std::string NetworkDirectoryUrl(const Environment& env) { return "https://" + env.service_host + "/Qarn/nd"; }
std::string ServerUrl(const Environment& env) { return "https://" + env.service_host + "/Qarn/msh"; }

std::string TextDefault(const OptionDecl& decl, const Environment& env) {
    if (decl.kind != kComputedDefault) return decl.text_default ? decl.text_default : "";
    const std::string what = decl.text_default;
    if (what == "@directory-url") return NetworkDirectoryUrl(env);
    if (what == "@service-url") return ServerUrl(env);
    if (what == "@pictures-folder") return env.pictures_dir;
    if (what == "@home-folder") return env.home_dir;
    if (what.rfind("@string:", 0) == 0) return LoadTarvoString(std::atoi(what.c_str() + 8));
    return "";
}

void Declare(CLiveOption& store, const OptionDecl& d, const Environment& env) {
    switch (d.kind) {
        case kNoDefault: store.Register(d.name, d.section, d.type); break;
        case kIntDefault: store.RegisterInt(d.name, d.section, d.int_default, d.persist); break;
        case kStringDefault:
        case kComputedDefault: store.RegisterString(d.name, d.section, TextDefault(d, env), d.persist); break;
    }
}

bool DeclareGlobalOptions(CLiveOption& store, const Environment& env) {
    for (const auto& d : kGlobal) Declare(store, d, env);
    if (env.service_host_chosen) {
        store.SetString("NetworkDirectoryURL", NetworkDirectoryUrl(env));
        store.SetString("ServerURL", ServerUrl(env));
    }

    std::string machine;
    if (store.GetString("MachineGUID", &machine)) return false;
    // The previous version kept one machine identity per desktop user: keep using it.
    CLiveOption old;
    if (old.Open("Software\\" + std::string(LoadTarvoString(8101)) + "\\Tarvo\\1.0")) {
        old.Register("MachineGUID", "Network", CLiveOption::kTypeString);
        old.GetString("MachineGUID", &machine);
        old.Close();
    }
    const bool made = machine.empty();
    if (made) machine = platform::NewGuidString();
    store.SetString("MachineGUID", machine);
    store.Flush();
    return made;
}

std::string DefaultDownloadDirectory(const Environment& env) {
    std::string base = env.documents_dir.empty() ? env.home_dir : env.documents_dir;
    return base + "/" + LoadTarvoString(8130);
}

std::string DefaultCopiesRootDirectory(const Environment& env) {
    std::string base = env.documents_dir.empty() ? env.home_dir : env.documents_dir;
    return base + "/" + LoadTarvoString(6196);
}

void DeclareUserOptions(CLiveOption& store, const Environment& env, const UserVaults& vaults) {
    for (const auto& d : kUser) Declare(store, d, env);
    if (vaults.private_key) store.BindVault("PrivateKey", vaults.private_key);
    if (vaults.password) store.BindVault("Password", vaults.password);

    uint32_t birthday_set = 0;
    store.GetInt("UserBirthdaySet", &birthday_set);
    if (birthday_set != 1) {
        const uint8_t zero[kBirthdaySize] = {};
        store.SetBinary("UserBirthday", zero, sizeof zero);
    }

    DeclareConfirmOptions(store, true);

    const std::string downloads = DefaultDownloadDirectory(env);
    const std::string copies = DefaultCopiesRootDirectory(env);
    platform::MakeDirs(downloads);
    platform::MakeDirs(copies);
    store.RegisterString("DownloadDirectory", "Application", downloads, true);
    store.RegisterString("CopiesRootDirectory", "Application", copies, true);
}

void DeclareConfirmOptions(CLiveOption& store, bool declare) {
    for (const auto& d : kConfirm) {
        if (declare) {
            store.RegisterInt(d.name, d.section, d.int_default, d.persist);
        } else {
            store.SetInt(d.name, d.int_default);
        }
    }
}

bool SetShowAdultPassword(CLiveOption& user_store, const std::string& password) {
    std::string hash;
    if (!password.empty() && !core::HashPassword(password, &hash)) return false;
    user_store.SetString("ShowAdultPassword", hash);
    return true;
}

bool HasShowAdultPassword(CLiveOption& user_store) {
    std::string stored;
    return user_store.GetString("ShowAdultPassword", &stored) && !stored.empty();
}

bool CheckShowAdultPassword(CLiveOption& user_store, const std::string& password) {
    std::string stored;
    if (!user_store.GetString("ShowAdultPassword", &stored) || stored.empty()) return true;
    if (!core::VerifyPassword(stored, password)) return false;
    // A plain value left by an older version, or a hash weaker than new ones, is replaced
    // while the password is at hand. Without a random source it stays as it was.
    std::string hash;
    if (core::PasswordNeedsRehash(stored) && core::HashPassword(password, &hash)) {
        user_store.SetString("ShowAdultPassword", hash);
    }
    return true;
}

}  // namespace settings
