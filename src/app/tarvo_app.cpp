#include "app/tarvo_app.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/guid_key.h"
#include "core/log_window.h"
#include "core/secret_vaults.h"
#include "core/string_table.h"
#include "net/peer_replay.h"
#include "platform/ascii.h"
#include "platform/random.h"
#include "platform/registry.h"
#include "platform/signal_watch.h"
#include "platform/ui_dispatch.h"
#include "platform/xdg.h"

namespace {

constexpr char kPresenceName[] = "Tarvo2";
constexpr char kVersionKey[] = "1.5";
constexpr char kLayout[] = "02";

using platform::AsciiLower;
using platform::AsciiUpper;
using platform::EndsWithNoCase;

std::string GlobalKeyPath(const std::string& maker) {
    return "Software\\" + maker + "\\Tarvo\\" + kVersionKey;
}

// The settings folder must take new files: without that nothing the user does is kept, and
// every start would make a new profile and a new database folder.
bool SettingsFolderWritable(const std::string& folder, std::string* why) {
    auto fail = [why] {
        *why = errno == EEXIST ? "a file of that name is in the way" : std::strerror(errno);
        return false;
    };
    errno = 0;
    if (!platform::MakeDirs(folder, 0700)) return fail();
    std::string probe = folder + "/.write-probe-XXXXXX";
    const int fd = mkstemp(probe.data());
    if (fd < 0) return fail();
    close(fd);
    unlink(probe.c_str());
    return true;
}

// "/RegServer", "-regserver", "--RegServer" and the like.
bool IsSwitch(const std::string& arg, const char* a, const char* b) {
    std::size_t i = 0;
    while (i < arg.size() && i < 2 && (arg[i] == '/' || arg[i] == '-')) ++i;
    if (i == 0) return false;
    std::string word = AsciiLower(arg.substr(i));
    return word == a || word == b;
}

}  // namespace

CTarvoApp::CTarvoApp(const AppSeams& seams, const settings::Environment& env, platform::ISecretStore* secrets)
    : seams_(seams), env_(env), secrets_(secrets), m_presence(kPresenceName) {}

CTarvoApp::~CTarvoApp() {
    platform::SetSignalLastSave(nullptr);
    platform::SetProblemReporter(nullptr);
    m_presence.SetHandler(nullptr);
    m_presence.Destroy();
    std::lock_guard<std::mutex> lock(settings_mutex_);
    if (m_options.IsOpen()) m_options.Close();
}

// ---------------------------------------------------------------------------------------
// Start-up

bool CTarvoApp::InitInstance(const std::string& command_line) {
    return InitInstance(command_line.empty() ? std::vector<std::string>{} : std::vector<std::string>{command_line});
}

bool CTarvoApp::InitInstance(const std::vector<std::string>& args) {
    args_ = args;
    std::string command_line;
    for (std::size_t i = 0; i < args.size(); ++i) command_line += (i ? " " : "") + args[i];
    command_line_ = command_line;
    if (!m_presence.Create()) {
        if (!m_presence.Problem().empty()) {
            // Unguarded, a second start would run on the same profile and spoil its files.
            const std::string text = "Tarvo cannot make sure that it runs only once, so it does not start: " +
                                     m_presence.Problem() + ".";
            LogPrintf("%s\n", text.c_str());
            seams_.ui->ShowErrorBox(text);
            return false;
        }
        // Another instance runs: it gets our command line (an empty one raises its window).
        m_presence.SendCommandLine(command_line);
        return false;
    }
    if (!StartGlobal()) return false;
    MigrateOldUserData();

    std::string invite_location;
    m_options.GetString("InitialInviteLocation", &invite_location);
    if (!invite_location.empty()) seams_.services->ReadPendingInviteDocument(invite_location);

    std::string id;
    if (!seams_.ui->ChooseUserProfile(false, &id)) return false;
    if (!StartUser(id)) return false;

    const bool hidden = command_line == "/startup";
    if (!CreateMainFrame(hidden)) return false;

    if (CheckCommandLine(command_line)) OnCommandLine(command_line);
    // A folder on the first start's command line is scanned into albums, as one handed over
    // by a second start is.
    if (const std::string folder = CommandLinePath(command_line); !folder.empty() && platform::IsDirectory(folder))
        seams_.ui->OpenInstantAlbumBuilder(folder);
    if (!invite_location.empty()) {
        OpenPackageLater(invite_location);  // after the command line's document
        m_options.SetString("InitialInviteLocation", "");
    }
    return true;
}

bool CTarvoApp::StartGlobal() {
    if (!RegisterServer()) return false;
    m_presence.SetHandler(this);
    // Writes to a peer that went away must fail with EPIPE, not end the program.
    signal(SIGPIPE, SIG_IGN);
    // A settings file that cannot be read is set aside; the user is told, not left guessing
    // why the settings are back to their defaults.
    platform::SetProblemReporter([this](const std::string& text, bool tell_user) {
        LogPrintf("%s\n", text.c_str());
        if (!tell_user) return;
        std::lock_guard<std::mutex> lock(problems_mutex_);
        problems_.push_back(text);
    });
    const std::string settings_file =
        platform::RegistryFileFor(platform::RegRoot::kCurrentUser, GlobalKeyPath(LoadTarvoString(8101)));
    const std::string settings_folder = settings_file.substr(0, settings_file.rfind('/'));
    std::string why;
    if (!SettingsFolderWritable(settings_folder, &why)) {
        const std::string text = "Tarvo cannot write its settings folder " + settings_folder + " (" + why +
                                 "), so it would keep nothing of this session. Make the folder writable and "
                                 "start Tarvo again.";
        LogPrintf("%s\n", text.c_str());
        seams_.ui->ShowErrorBox(text);
        return false;
    }
    OpenGlobalSettings(LoadTarvoString(8101));
    ShowReportedProblems();
    CopyProductCode();
    net_started_ = true;
    if (!seams_.net->StartNetCore(m_options)) {
        // Every message and stored document goes through the XML library, every request to the
        // service through the web library: without them nothing the program does would work.
        const std::string text =
            "Tarvo could not start its network core: the XML or web library it needs failed to start "
            "(the log says which). Tarvo cannot run without it; installing Tarvo again may help.";
        LogPrintf("%s\n", text.c_str());
        seams_.ui->ShowErrorBox(text);
        return false;
    }
    seams_.ui->MenuXPInstallHook();
    return true;
}

bool CTarvoApp::RegisterServer() {
    // A switch is a whole argument: a path that merely contains a switch word is a path.
    for (const auto& arg : args_) {
        if (IsSwitch(arg, "unregserver", "unregister")) {
            seams_.desktop->UnregisterFromDesktop();
            return false;
        }
        if (IsSwitch(arg, "regserver", "register")) {
            seams_.desktop->RegisterWithDesktop();
            return false;
        }
    }
    return true;
}

bool CTarvoApp::OpenGlobalSettings(const std::string& maker) {
    {
        std::lock_guard<std::mutex> lock(settings_mutex_);
        if (!m_options.Open(GlobalKeyPath(maker))) {
            LogPrintf("The global settings could not be opened.\n");
            return false;
        }
    }
    machine_guid_made_ = settings::DeclareGlobalOptions(m_options, env_);
    // A close that never comes to its end still leaves the settings written.
    platform::SetSignalLastSave([this] { SaveSettingsNow(); });
    return true;
}

void CTarvoApp::SaveSettingsNow() {
    std::lock_guard<std::mutex> lock(settings_mutex_);
    if (m_options.IsOpen()) m_options.Flush();
    if (g_userOptions.IsOpen()) g_userOptions.Flush();
}

void CTarvoApp::CopyProductCode() { CopyMachineProductCode(GetGlobalKeyPath()); }

// The machine-wide product code below `version_key` into the global store, when there is one.
void CTarvoApp::CopyMachineProductCode(const std::string& version_key) {
    platform::RegKey key;
    platform::RegValue v;
    if (platform::RegKey::Open(platform::RegRoot::kLocalMachine, version_key + "\\Application", false, &key) &&
        key.GetValue("ProductCode", &v) && v.type == platform::RegType::kString) {
        m_options.SetString("ProductCode", v.Text());
    }
}

// ---------------------------------------------------------------------------------------
// The previous version's profile, database and product code, taken over once

namespace {

struct OldOption {
    const char* name;
    const char* section;
    uint32_t type;
};

const OldOption kOldProfileOptions[] = {
    {"LocalClientGUID", "Network", CLiveOption::kTypeString},
    {"InitialContactAdded", "RunOnce", CLiveOption::kTypeDword},
    {"ClientGUID", "Network", CLiveOption::kTypeString},
    {"HTTPPort", "Network", CLiveOption::kTypeDword},
    {"IPAddress", "Network", CLiveOption::kTypeString},
    {"Username", "Profile", CLiveOption::kTypeString},
    {"Password", "Profile", CLiveOption::kTypeString},
    {"ISOLanguage", "Profile", CLiveOption::kTypeString},
    {"ISOCountry", "Profile", CLiveOption::kTypeString},
    {"AutoLogin", "Application", CLiveOption::kTypeDword},
    {"LastAlbumCounter", "Application", CLiveOption::kTypeDword},
    {"ScreenName", "Profile", CLiveOption::kTypeString},
    {"EmailAddress", "Profile", CLiveOption::kTypeString},
    {"ShowAdultContent", "Images", CLiveOption::kTypeDword},
    {"ConnectionSpeed", "Network", CLiveOption::kTypeDword},
    {"UseUPNPPortForwarding", "Network", CLiveOption::kTypeDword},
    {"ExitToTray", "Application", CLiveOption::kTypeDword},
};

std::string OldKeyPath() { return "Software\\" + std::string(LoadTarvoString(8101)) + "\\Tarvo\\1.0"; }

}  // namespace

void CTarvoApp::MigrateOldUserData() {
    uint32_t migrated = 0;
    if (m_options.GetInt("MigratedOldUserData", &migrated) && migrated != 0) return;
    m_options.SetInt("MigratedOldUserData", 1);

    CLiveOption old;
    if (old.Open(OldKeyPath())) {
        old.Register("ClientGUID", "Network", CLiveOption::kTypeString);
        std::string client_guid, err;
        if (old.GetString("ClientGUID", &client_guid) && !client_guid.empty()) {
            // It names a settings file and a folder: only an identifier may do that.
            if (CheckGuidText(client_guid, &err)) {
                MigrateOldProfile(GetUserKeyPath(client_guid));
                MigrateOldDatabase(GetUserDataFolder(client_guid));
            } else {
                LogPrintf("The previous version's profile is not taken over: its ClientGUID is not an "
                          "identifier (%s).\n",
                          err.c_str());
            }
        }
    }
    MigrateProductCode();
    old.Close();  // never flushed: the old settings stay as they were
}

void CTarvoApp::MigrateOldProfile(const std::string& key_path) {
    CLiveOption old, fresh;
    if (!old.Open(OldKeyPath()) || !fresh.Open(key_path)) return;
    old.Register("MachineGUID", "Network", CLiveOption::kTypeString);
    std::string text;
    if (old.GetString("MachineGUID", &text)) {
        m_options.SetString("MachineGUID", text);
        machine_guid_made_ = false;
    }
    for (const auto& o : kOldProfileOptions) {
        old.Register(o.name, o.section, o.type);
        fresh.Register(o.name, o.section, o.type);
        // The password goes where every password goes, never into the settings file when
        // a secret store runs.
        if (std::string(o.name) == "Password") fresh.BindVault(o.name, PasswordVault(key_path));
        if (o.type == CLiveOption::kTypeDword) {
            uint32_t n = 0;
            if (old.GetInt(o.name, &n)) fresh.SetInt(o.name, n);
        } else if (old.GetString(o.name, &text)) {
            fresh.SetString(o.name, text);
        }
    }
    fresh.Flush();
    fresh.Close();
    old.Close();
}

void CTarvoApp::MigrateOldDatabase(const std::string& new_folder) {
    if (!seams_.conversion) return;
    const std::string old_folder = GetDataFolder("01", "", false);
    if (seams_.conversion->IsOldDataFolderComplete(old_folder) && !seams_.conversion->IsDataFolderComplete(new_folder)) {
        seams_.conversion->RunDBConvertDlg(old_folder, new_folder);
    }
}

void CTarvoApp::MigrateProductCode() { CopyMachineProductCode(OldKeyPath()); }

std::string CTarvoApp::GetGlobalKeyPath() { return GlobalKeyPath(LoadTarvoString(8101)); }

std::string CTarvoApp::GetUserKeyPath(const std::string& profile_id) {
    return GetGlobalKeyPath() + "\\" + AsciiUpper(profile_id);
}

std::string CTarvoApp::ProfileConfigFolder(const std::string& profile_id) {
    std::string file = platform::RegistryFileFor(platform::RegRoot::kCurrentUser, GetUserKeyPath(profile_id));
    if (EndsWithNoCase(file, ".reg")) file.resize(file.size() - 4);
    return file;
}

std::string CTarvoApp::PrivateKeyFile(const std::string& profile_id) {
    return ProfileConfigFolder(profile_id) + "/private-key.pem";
}

std::shared_ptr<IOptionVault> CTarvoApp::PasswordVault(const std::string& key_path) {
    platform::RegKey profile_section;
    if (!platform::RegKey::Open(platform::RegRoot::kCurrentUser, key_path + "\\Profile", true, &profile_section)) {
        return nullptr;
    }
    const std::string id = key_path.substr(key_path.rfind('\\') + 1);
    return std::make_shared<SecretStoreVault>(secrets_, AsciiUpper(id), profile_section, "Password");
}

bool CTarvoApp::OpenUserSettings(const std::string& key_path) {
    {
        std::lock_guard<std::mutex> lock(settings_mutex_);
        if (!g_userOptions.Open(key_path)) return false;
    }
    settings::UserVaults vaults;
    const std::string id = key_path.substr(key_path.rfind('\\') + 1);
    vaults.private_key = std::make_shared<KeyFileVault>(PrivateKeyFile(id));
    vaults.password = PasswordVault(key_path);
    settings::DeclareUserOptions(g_userOptions, env_, vaults);
    CopyProductCode();
    m_bUserSettingsOpened = 1;
    ShowReportedProblems();
    return true;
}

bool CTarvoApp::PrepareUserIdentity() {
    std::string text;
    // A machine identity made new this run (the global store was lost or damaged) yields to
    // the one this profile already holds, which goes back into the global store.
    std::string own_machine;
    if (machine_guid_made_ && g_userOptions.GetString("MachineGUID", &own_machine) && IsGuidText(own_machine)) {
        LogPrintf("The machine identity is taken back from the profile's settings.\n");
        m_options.SetString("MachineGUID", own_machine);
        m_options.Flush();
        machine_guid_made_ = false;
    }
    for (const char* name : {"MachineGUID", "NetworkDirectoryURL", "ServerURL"}) {
        if (m_options.GetString(name, &text)) g_userOptions.SetString(name, text);
    }
    if (!g_userOptions.GetString("LocalClientGUID", &text)) {
        g_userOptions.SetString("LocalClientGUID", platform::NewGuidString());
        g_userOptions.Flush();
    }
    g_userOptions.SetString("OnlineStatus", "0000");
    PrepareKeyPair();
    return true;
}

// The key file is the truth: the public key is derived from it, whatever the settings file
// says; a new pair is made only where no key file exists at all.
void CTarvoApp::PrepareKeyPair() {
    std::string private_key, public_key, stored;
    if (g_userOptions.GetString("PrivateKey", &private_key) && !private_key.empty()) {
        if (!seams_.net->DerivePublicKey(private_key, &public_key)) {
            LogPrintf("The private key of this profile cannot be used; it is kept as it is.\n");
            return;
        }
        if (!g_userOptions.GetString("PublicKey", &stored) || stored != public_key) {
            g_userOptions.SetString("PublicKey", public_key);
        }
        return;
    }
    const std::string key_file = PrivateKeyFile(profile_id_);
    if (KeyFileVault::Exists(key_file)) {
        LogPrintf("The private key file %s cannot be read; it is kept as it is and no new key is made.\n",
                  key_file.c_str());
        return;
    }
    if (!seams_.net->GenerateKeyPair(1024, &private_key, &public_key)) {
        LogPrintf("No key pair could be made for this profile.\n");
        return;
    }
    g_userOptions.SetString("PrivateKey", private_key);
    g_userOptions.SetString("PublicKey", public_key);
}

std::string CTarvoApp::GetDataFolder(const std::string& layout, const std::string& account, bool create) {
    std::string path = platform::XdgDataHome();
    for (const std::string& part :
         {std::string(LoadTarvoString(8101)), std::string(LoadTarvoString(8119)), layout, AsciiUpper(account)}) {
        if (part.empty()) continue;
        path += "/" + part;
        if (create) platform::MakeDirs(path, 0700);
    }
    LogPrintf("Database version %s established at %s\n", layout.c_str(), path.c_str());
    return path;
}

std::string CTarvoApp::GetUserDataFolder(const std::string& account) { return GetDataFolder(kLayout, account, true); }

bool CTarvoApp::OpenUserDatabase(const std::string& account) {
    return seams_.database->OpenDatabase(GetUserDataFolder(account));
}

bool CTarvoApp::ReopenUserDatabase() {
    // The account whose database this profile opened: the stored ClientGUID may have been
    // given by the service later and would name another folder.
    std::string id = profile_id_;
    if (id.empty()) g_userOptions.GetString("ClientGUID", &id);
    return OpenUserDatabase(id);
}

void CTarvoApp::CloseUserDatabase() { seams_.database->CloseDatabase(); }

bool CTarvoApp::PauseUserDatabase() {
    if (!m_bUserOpen || !Has(kDatabaseOpen)) return false;
    if (Has(kDatabaseQueue) && seams_.database->IsDispatchStarted()) {
        seams_.database->WaitForQueue();
        seams_.database->StopDBDispatchers();
    }
    CloseUserDatabase();
    return true;
}

bool CTarvoApp::ResumeUserDatabase() {
    if (!m_bUserOpen) return false;
    if (!ReopenUserDatabase()) return false;
    return !Has(kDatabaseQueue) || seams_.database->StartDBDispatchers();
}

bool CTarvoApp::FailUser(int string_id, const std::string& text) {
    seams_.ui->ShowErrorBox(text.empty() ? std::string(LoadTarvoString(string_id)) : text);
    // Undo what this start already did, so a failure leaves nothing half-started.
    StopStarted(false);
    return false;
}

bool CTarvoApp::StartUser(const std::string& profile_id) {
    profile_id_ = AsciiUpper(profile_id);
    if (!OpenUserSettings(GetUserKeyPath(profile_id))) return false;
    started_ |= kUserSettings;
    PrepareUserIdentity();
    seams_.net->PushUserNetConfig(g_userOptions);
    const std::string account = profile_id_;

    if (!OpenUserDatabase(account)) return FailUser(8116, seams_.database->OpenProblem());
    started_ |= kDatabaseOpen;
    // The signed peer requests this profile answered stay remembered across a restart.
    std::string replay_err;
    if (!PeerReplays().UseFile(GetUserDataFolder(account) + "/answered-peer-requests.txt", &replay_err))
        LogPrintf("%s\n", replay_err.c_str());
    if (!seams_.database->StartDBDispatchers()) return FailUser(8116);
    started_ |= kDatabaseQueue;
    if (!seams_.pictures->StartImageDispatchers()) return FailUser(8150);
    started_ |= kImageQueues;
    if (!seams_.collections->CreateGlobalCollections()) return FailUser(8099);
    started_ |= kCollections;
    if (!CreateImageCacheFolder(account)) return FailUser(8150);
    started_ |= kImageCaches;
    if (!seams_.pictures->StartWatchedFolderDispatch()) return FailUser(8322);
    started_ |= kWatchedFolders;

    seams_.ui->LoadThumbStyle();
    ResetContactsOffline();
    ScanShippingPackages();
    seams_.services->StartServerResponseHandler();
    seams_.services->StartClientResponseHandler();
    started_ |= kResponseHandlers;
    seams_.pictures->InitRemotePullRegistry();
    started_ |= kRemotePull;
    seams_.services->StartAppEventWorker();
    seams_.services->StartTransferManager();
    started_ |= kServiceWorkers;
    seams_.database->InitBlockedContactCache();
    PresetIgnoredFolders();
    seams_.services->StartIdleTracking();
    started_ |= kIdleTracking;
    m_bUserOpen = 1;
    return true;
}

bool CTarvoApp::CreateImageCacheFolder(const std::string& account) {
    const std::string folder = GetUserDataFolder(account) + "/iCache";
    platform::MakeDirs(folder, 0700);
    return seams_.pictures->CreateImageCaches(folder);
}

bool CTarvoApp::ResetContactsOffline() {
    seams_.database->ResetContactsOffline();
    seams_.services->CreateBuiltInAlbums();
    return true;
}

void CTarvoApp::ScanShippingPackages() {
    std::string client_guid;
    g_userOptions.GetString("ClientGUID", &client_guid);
    seams_.services->ScanShippingPackages(platform::ProgramDir() + "/ShippingPackages", client_guid);
}

void CTarvoApp::PresetIgnoredFolders() {
    g_userOptions.Register("IgnoredPresetDone", "Application", CLiveOption::kTypeDword);
    uint32_t done = 0;
    if (g_userOptions.GetInt("IgnoredPresetDone", &done)) return;
    // Recorded as done only once it is: a database that refused the write tries again next start.
    if (AddIgnoredFolder(6311)) g_userOptions.SetInt("IgnoredPresetDone", 1);
}

bool CTarvoApp::AddIgnoredFolder(int string_id) {
    std::string folder = LoadTarvoString(string_id);
    if (folder.empty()) return true;
    if (folder.back() != '/') folder.push_back('/');
    return seams_.database->AddIgnoredFolder(folder);
}

bool CTarvoApp::CreateMainFrame(bool hidden) {
    std::vector<uint8_t> placement;
    if (!hidden) g_userOptions.GetBinary("WindowPosition", &placement);
    return seams_.ui->CreateMainFrame(hidden, placement);
}

void CTarvoApp::ShowReportedProblems() {
    std::vector<std::string> problems;
    {
        std::lock_guard<std::mutex> lock(problems_mutex_);
        problems.swap(problems_);
    }
    for (const auto& text : problems) seams_.ui->ShowErrorBox(text);
}

// ---------------------------------------------------------------------------------------
// Command line and hand-over

// The command line's path without its quotes.
std::string CTarvoApp::CommandLinePath(const std::string& text) {
    std::string path = text;
    while (!path.empty() && path.front() == '"') path.erase(path.begin());
    while (!path.empty() && path.back() == '"') path.pop_back();
    return path;
}

void CTarvoApp::HandleCommandLine(const std::string& text, bool from_check, bool* is_package) {
    *is_package = false;
    const bool has_frame = seams_.ui->HasMainFrame();
    if (!from_check && text != "/startup" && has_frame) seams_.ui->BringMainFrameToFront();

    const std::string path = CommandLinePath(text);
    if (path.empty()) return;

    if (platform::IsDirectory(path)) {
        if (!from_check && has_frame) seams_.ui->OpenInstantAlbumBuilder(path);
        return;
    }
    const std::size_t slash = path.rfind('/');
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = file.rfind('.');
    if (dot != std::string::npos && AsciiLower(file.substr(dot)) == ".tro") {
        *is_package = true;
        if (!from_check) OpenPackageLater(path);
    }
}

// Opening a document may show a box, whose modal loop would hold up the caller until the user
// closes it: a second start waiting for its hand-over to be answered, or the start before its
// main loop runs. The document is opened from the UI thread's queue once the caller returned,
// and not when the main window or the user went meanwhile.
void CTarvoApp::OpenPackageLater(const std::string& path) {
    auto open = [this, path] {
        if (m_bUserOpen && seams_.ui->HasMainFrame()) seams_.services->OpenInvitePackage(path);
    };
    if (!platform::PostToUiThread(open)) open();
}

bool CTarvoApp::CheckCommandLine(const std::string& text) {
    bool is_package = false;
    HandleCommandLine(text, true, &is_package);
    return is_package;
}

void CTarvoApp::OnCommandLine(const std::string& text) {
    bool is_package = false;
    HandleCommandLine(text, false, &is_package);
}

void CTarvoApp::OnCloseRequest() {
    if (!seams_.ui->HasMainFrame()) {
        seams_.ui->QuitMainLoop();
        return;
    }
    seams_.ui->ExitNow();
}

bool CTarvoApp::OnIdle(long idle_count) { return seams_.ui->OnIdleUpdate(idle_count); }

// ---------------------------------------------------------------------------------------
// Switch and shutdown

void CTarvoApp::SwitchUser() {
    if (seams_.ui->HasMainFrame() && !seams_.ui->CloseMainFrameForSwitch()) return;
    if (m_bUserOpen) StopUser();
    std::string id;
    if (!seams_.ui->ChooseUserProfile(true, &id) || !StartUser(id) || !CreateMainFrame(false)) {
        seams_.ui->QuitMainLoop();
    }
}

bool CTarvoApp::StopUser() {
    StopStarted(true);
    m_bUserOpen = 0;
    return true;
}

void CTarvoApp::StopStarted(bool completed) {
    // The stop joins threads that may be waiting for the window thread, which waits here: their
    // waits are cancelled first, so that no join can hang. A user switch takes them again
    // afterwards (the profile chooser's account forms ask through them); the exit does not.
    const bool refused_before = platform::RefuseUiThreadWaits();
    if (Has(kImageQueues)) seams_.pictures->WaitForPendingPictureWork();
    seams_.net->AbortNetConnections();
    // The threads that answer peers (the peer server's workers, the routing-server link's,
    // discovery's) read the user's collections: they end here, while the services they hand
    // work to still run, and none starts again for him (a sign-in answer still queued, say).
    seams_.net->StopPeerTransports();
    if (Has(kIdleTracking)) seams_.services->StopIdleTracking();
    if (Has(kServiceWorkers) || Has(kResponseHandlers)) seams_.services->StopServiceThreads();
    // The user is signed out by now; with the response worker stopped no new download starts,
    // and the running ones store what they bring before the database stops.
    if (Has(kResponseHandlers)) seams_.services->StopAvatarDownloads();
    if (Has(kRemotePull)) seams_.pictures->ShutdownRemotePullPools();
    if (Has(kDatabaseQueue) && seams_.database->IsDispatchStarted()) seams_.database->WaitForQueue();
    if (Has(kImageQueues)) seams_.pictures->FlushImageDispatch();
    if (Has(kWatchedFolders)) {
        // No change of this user's folders may be queued after the flush: the next user's
        // scans would file it into their database.
        seams_.pictures->DeregisterWatchedFolderNotifications();
        seams_.pictures->FlushWatchedFolderQueue();
    }
    if (Has(kImageQueues)) seams_.pictures->StopImageDispatchers();
    if (Has(kDatabaseQueue) || Has(kWatchedFolders)) {
        IDatabaseSeam* db = seams_.database;
        IPictureSeam* pictures = seams_.pictures;
        const bool stop_db = Has(kDatabaseQueue);
        const bool stop_wf = Has(kWatchedFolders);
        seams_.ui->RunWhileDispatching([=] {
            if (stop_db) db->StopDBDispatchers();
            if (stop_wf) pictures->StopWatchedFolderDispatch();
        });
    }
    if (Has(kCollections)) {
        ReleaseUserCollections();
        seams_.collections->DestroyGlobalCollections();
    }
    if (Has(kImageCaches)) seams_.pictures->DeleteImageCaches();
    if (completed && m_bUserSettingsOpened) UpdateRunKey();
    if (Has(kDatabaseOpen)) seams_.database->CloseDatabase();
    if (Has(kUserSettings)) {
        if (completed) seams_.net->SaveUserNetConfig(g_userOptions);
        std::lock_guard<std::mutex> lock(settings_mutex_);
        g_userOptions.Flush();
        g_userOptions.Close();
    }
    started_ = 0;
    if (!refused_before) platform::AcceptUiThreadWaits();
}

bool CTarvoApp::ReleaseUserCollections() {
    seams_.pictures->CloseAllOpenAlbums();
    seams_.collections->ReleaseUserCollections();
    return true;
}

void CTarvoApp::UpdateRunKey() {
    uint32_t on = 0;
    g_userOptions.GetInt("StartWithWindows", &on);
    seams_.desktop->SetAutostart(on != 0);
}

int CTarvoApp::ExitInstance() {
    // From here a second start's hand-over is refused at once: nothing here waits for it, and
    // it never waits for a program that is going away.
    m_presence.SetHandler(nullptr);
    // Nor does any thread wait for the window thread any more: the exit joins the network's
    // threads, and one of them may be waiting (a directory answer's question). Its wait ends
    // as cancelled before the first join.
    platform::RefuseUiThreadWaits();
    if (m_bUserOpen) StopUser();
    if (net_started_) {
        seams_.ui->MenuXPUninstall();
        // A running upload still talks to the service: it ends while the core runs.
        seams_.services->DeleteHostedUploadPool();
        seams_.net->StopNetCore();
        seams_.services->DeletePackageManager();
        net_started_ = false;
    }
    if (m_options.IsOpen()) m_options.Flush();
    platform::SetProblemReporter(nullptr);
    return 0;
}
