// The user profiles stored on this desktop account, and the rule that picks the one to start.
//
// A profile is a key below the program's settings key whose name is exactly 32 characters:
// the account's client id in upper case (names compare without regard to case in the
// settings store, but ids are upper-cased everywhere so that one account never becomes two
// profiles). Its "Profile" section holds Username, Password, ScreenName and EmailAddress,
// its "Network" section ClientGUID. The password goes through the desktop's secret store
// when one runs (SecretStoreVault), never into the settings file beside it.
//
// Threading: UI thread (the store reads and writes settings files). Ownership: the secret
// store is not owned and must outlive the profile store.
#pragma once

#include <string>
#include <vector>

namespace platform {
class ISecretStore;
}

namespace dialogs {

// What account creation fills and WriteUserProfile stores; every string starts empty.
struct UserProfileRecord {
    std::string client_guid;
    std::string username;
    std::string password;
    std::string email_address;
    std::string screen_name;
};

class ProfileStore {
  public:
    // `root_key_path`: the settings key holding the profiles ("Software\Qarn\Tarvo\1.5");
    // `secrets` may be null (the password then stays in the private settings file).
    ProfileStore(std::string root_key_path, platform::ISecretStore* secrets);

    // The ids of the stored profiles (upper-cased), in the store's order; empty when the key
    // cannot be opened.
    std::vector<std::string> EnumUserProfiles() const;
    // Writes the five values under the record's client id (upper-cased); false (nothing
    // written) when the key can neither be opened nor created or the id is empty.
    bool WriteUserProfile(const UserProfileRecord& record) const;
    // A profile's user and screen names; false unless both values are present.
    bool ReadProfileNames(const std::string& id, std::string* username, std::string* screen_name) const;
    // The global DefaultUser: the profile start-up opens without asking ("" none).
    std::string DefaultUser() const;
    void SetDefaultUser(const std::string& id) const;

    const std::string& root() const { return root_; }
    std::string ProfileKeyPath(const std::string& id) const;

  private:
    std::string root_;
    platform::ISecretStore* secrets_;
};

// The questions the choice rule may ask.
class IProfileChoiceUi {
  public:
    virtual ~IProfileChoiceUi() = default;
    // Account creation; true with the new profile's id. `giving_up_ends_program`: no profile
    // is left to start when it fails (the program then ends), so closing the form says so.
    virtual bool CreateNewAccount(std::string* profile_id, bool giving_up_ends_program) = 0;
    // The chooser: 1 (OK, with the chosen id), 2 (cancel), 101 (create or add an account).
    virtual int RunChooser(std::string* profile_id) = 0;
};

inline constexpr int kChooserCreateAccount = 101;

// Picks the profile to start among `ids`: unless forced, `default_user` when it names one of
// them; none at all, or exactly one when forced: account creation; exactly one: that one;
// several: the chooser (its link runs account creation, a failed creation shows the chooser
// again). False when the user gave up.
bool ChooseUserProfile(const std::vector<std::string>& ids, const std::string& default_user, bool force,
                       IProfileChoiceUi& ui, std::string* profile_id);

}  // namespace dialogs
