// CTarvoApp: the program's one application object. It owns the order in which the system
// comes up and goes down: the process-wide start, the one-time migration, the choice of a
// profile, the per-user start, the main frame and the command line; switching to another
// profile without ending the process; the per-user shutdown and the exit.
//
// It is also the receiver of the single-instance hand-over (IPresenceEventHandler): a second
// start passes its command line, or a close request, to the running instance.
//
// Threading: everything runs on the UI thread. The hand-over arrives there too (the
// presence listener delivers through RunOnUiThread), never during start-up or shutdown.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/seams.h"
#include "core/live_option.h"
#include "core/settings_table.h"
#include "platform/presence.h"

namespace platform {
class ISecretStore;
}

class CTarvoApp : public platform::IPresenceEventHandler {
public:
    // `secrets` (may be null) keeps the remembered password; without it the password stays in
    // the profile's private settings file.
    CTarvoApp(const AppSeams& seams, const settings::Environment& env, platform::ISecretStore* secrets);
    ~CTarvoApp() override;

    // Start-up: true to run the event loop, false to end (ExitInstance still runs). `args` are
    // the program's arguments as given: bytes, not necessarily UTF-8 (file names are bytes).
    // A switch is a whole argument; the command line handed over and examined is the
    // arguments joined by blanks.
    bool InitInstance(const std::vector<std::string>& args);
    // The same with the command line as one argument (none when empty).
    bool InitInstance(const std::string& command_line);
    int ExitInstance();
    bool OnIdle(long idle_count);
    // The switch-user request (the frame posts it to the UI thread).
    void SwitchUser();

    // IPresenceEventHandler
    void OnCommandLine(const std::string& text) override;
    void OnCloseRequest() override;

    bool StartGlobal();
    bool RegisterServer();
    bool OpenGlobalSettings(const std::string& maker);
    void CopyProductCode();
    void MigrateOldUserData();
    void MigrateOldProfile(const std::string& key_path);
    void MigrateOldDatabase(const std::string& new_folder);
    void MigrateProductCode();
    bool StartUser(const std::string& profile_id);
    // "Software\Qarn\Tarvo\1.5" and a profile's key below it (the id in upper case).
    static std::string GetGlobalKeyPath();
    static std::string GetUserKeyPath(const std::string& profile_id);
    bool OpenUserSettings(const std::string& key_path);
    bool PrepareUserIdentity();
    // <data>/Qarn/Tarvo Database/<layout>[/<ACCOUNT>]; the folders are made when `create`.
    std::string GetDataFolder(const std::string& layout, const std::string& account, bool create);
    std::string GetUserDataFolder(const std::string& account);
    bool OpenUserDatabase(const std::string& account);
    bool ReopenUserDatabase();
    void CloseUserDatabase();
    // For database maintenance while signed out: drains and stops the database queue and
    // closes the database; and the way back. False when it cannot be done.
    bool PauseUserDatabase();
    bool ResumeUserDatabase();
    bool CreateImageCacheFolder(const std::string& account);
    bool ResetContactsOffline();
    void ScanShippingPackages();
    void PresetIgnoredFolders();
    bool AddIgnoredFolder(int string_id);
    bool CreateMainFrame(bool hidden);
    bool CheckCommandLine(const std::string& text);
    static std::string CommandLinePath(const std::string& text);
    bool StopUser();
    // Writes the global and the user's settings as they are now: the signal watch's last save
    // when a close never came to its end (any thread).
    void SaveSettingsNow();
    bool ReleaseUserCollections();
    void UpdateRunKey();

    CLiveOption& options() { return m_options; }
    bool user_open() const { return m_bUserOpen != 0; }
    CSystemPresence& presence() { return m_presence; }
    // The folder of the profile's private files (the private key).
    static std::string ProfileConfigFolder(const std::string& profile_id);

private:
    enum Started : uint32_t {
        kDatabaseOpen = 1u << 0,
        kDatabaseQueue = 1u << 1,
        kImageQueues = 1u << 2,
        kCollections = 1u << 3,
        kImageCaches = 1u << 4,
        kWatchedFolders = 1u << 5,
        kResponseHandlers = 1u << 6,
        kRemotePull = 1u << 7,
        kServiceWorkers = 1u << 8,
        kIdleTracking = 1u << 9,
        kUserSettings = 1u << 10,
    };
    bool Has(Started s) const { return (started_ & s) != 0; }
    // Stops what the per-user start started, in shutdown order. A failed start passes
    // `completed` false: the start-up entry is then left alone.
    void StopStarted(bool completed);
    // Shows `text`, or the string `string_id` when it is empty, and undoes this start.
    bool FailUser(int string_id, const std::string& text = "");
    void PrepareKeyPair();
    // Where a profile's private key file is, and the vault of its remembered password.
    static std::string PrivateKeyFile(const std::string& profile_id);
    std::shared_ptr<IOptionVault> PasswordVault(const std::string& key_path);
    void CopyMachineProductCode(const std::string& version_key);
    // Shows the problems the settings files reported since the last call (on the UI thread).
    void ShowReportedProblems();
    void HandleCommandLine(const std::string& text, bool from_check, bool* is_package);
    void OpenPackageLater(const std::string& path);

    AppSeams seams_;
    settings::Environment env_;
    platform::ISecretStore* secrets_;
    CLiveOption m_options;
    uint32_t m_bUserSettingsOpened = 0;
    CSystemPresence m_presence;
    uint32_t m_bUserOpen = 0;
    uint32_t started_ = 0;
    bool net_started_ = false;
    bool machine_guid_made_ = false;  // the global store had to make a new MachineGUID
    std::string command_line_;
    std::vector<std::string> args_;
    std::string profile_id_;
    // Held while the settings stores open or close (UI thread) and while SaveSettingsNow writes
    // them from another thread: a store is flushed only while it is open.
    std::mutex settings_mutex_;
    std::mutex problems_mutex_;  // guards problems_ (the registry reports from any thread)
    std::vector<std::string> problems_;
};
