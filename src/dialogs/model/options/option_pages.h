// The options dialog's pages and categories, without windows: which pages a page mask shows
// under which category, each page's binding table and combo lists, the Identity page's checks
// and what happens after the dialog closed with OK (the birthday flag, the autostart entry,
// the update sent to the service, the new password kept only once the service took it).
//
// Threading: UI thread. Ownership: nothing kept; the hosts' functions are called at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/time_format.h"
#include "dialogs/model/options/option_bindings.h"

class CLiveOption;

namespace dialogs {

// The page mask bits, also the first-page flags.
enum OptionsPageFlag : unsigned {
    kPageIdentity = 0x1,
    kPageChatPrivacy = 0x2,
    kPagePictures = 0x4,
    kPagePicturesCategory = 0x8,  // the Pictures category without its page
    kPageMoreAboutMe = 0x10,
    kPagePhysicalAddress = 0x20,
    kPageElectronicAddress = 0x40,
    kPageConnection = 0x80,
    kPageTraffic = 0x100,
    kPageStartup = 0x200,
};
inline constexpr unsigned kAllOptionsPages = 0x3FF;
inline constexpr unsigned kProfileOptionsPages = 0x70;  // the Extended Bio pages

inline constexpr int kOptionsCaptionStringId = 8208;      // "Configure Tarvo Settings"
inline constexpr int kIdentityTextStringId = 17000;
inline constexpr int kIdentityUpdateFailedStringId = 17023;

// Control ids the pages share with their tables.
enum OptionsControl : int {
    kCtlDescription = 11000,
    kCtlIdentityEmail = 11004,
    kCtlIdentityAlias = 11005,
    kCtlNewPassword = 11006,
    kCtlCurrentPassword = 11007,
    kCtlConfirmPassword = 11008,
    kCtlMinSize = 11011,
    kCtlMinColours = 11012,
    kCtlDownloadSize = 11025,
    kCtlShowAdult = 11030,
    kCtlSetAdultPassword = 11031,
    kCtlAllowOriginal = 11038,
    kCtlChatEveryone = 11012,
    kCtlChatContacts = 11013,
    kCtlIgnoredList = 11003,
    kCtlSetAutoAway = 11038,
    kCtlAutoAwayTime = 11004,
    kCtlAutoAwaySpin = 11039,
    kCtlFullName = 11004,
    kCtlBio = 11005,
    kCtlGender = 11018,
    kCtlBirthday = 11019,
    kCtlAvatarFrame = 11026,
    kCtlAvatarChoose = 11027,
    kCtlAvatarRemove = 11028,
    kCtlCity = 11008,
    kCtlCountry = 11010,
    kCtlUserEmail = 11004,
    kCtlUserUrl = 11005,
    kCtlLineSpeed = 11020,
    kCtlHttpPort = 11004,
    kCtlUseUpnp = 11038,
    kCtlSearchLocal = 11040,
    kCtlMaxDownloads = 11004,
    kCtlMaxDownloadsSpin = 11021,
    kCtlMaxUploads = 11005,
    kCtlMaxUploadsSpin = 11023,
    kCtlResetWarnings = 11003,
    kCtlStartWithSession = 11022,
    kCtlAutoLogin = 11023,
    kCtlExitToTray = 11024,
    kCtlResetCopyQuestion = 11041,
};

struct OptionsPageInfo {
    unsigned flag = 0;
    int template_id = 0;
    const char* caption = "";  // the tree's text
    std::vector<OptionBinding> rows;
};
// The nine pages, in the order the dialog adds them.
const std::vector<OptionsPageInfo>& OptionsPages();
const OptionsPageInfo* FindOptionsPage(unsigned flag);

struct OptionsCategory {
    int name_id = 0;
    int description_id = 0;
    std::vector<unsigned> pages;  // page flags, in order
};
// The categories a mask shows (a category with its pages), in order.
std::vector<OptionsCategory> OptionsLayout(unsigned mask);
// The page a first-page flag selects within `mask`; 0 when it names none there.
unsigned FirstOptionsPage(unsigned first, unsigned mask);

// A "value|label|value|label" list as (value, label) pairs; a pair whose value does not read
// as a number is skipped, and a value without its label ends the list.
std::vector<std::pair<std::uint32_t, std::string>> ParseValueLabelList(const std::string& text);
// The list of a combo box, sorted by label as the box shows it.
std::vector<std::pair<std::uint32_t, std::string>> ComboItems(int string_id);
// The combo boxes' lists by control: 17002 minimum size, 17003 minimum colours, 17019
// download size, 17004 gender, 17005 line speed.
int ComboListOf(unsigned page, int control);

// The Identity page's fields and its check at OK.
struct IdentityInput {
    std::string alias, email, current_password, new_password, confirmation;
};
struct IdentityVerdict {
    int string_id = 0;               // 0, 17020 or 17021
    bool identity_changed = false;   // something to send
    bool password_change = false;    // `new_password` is to be sent and, once taken, kept
};
IdentityVerdict CheckIdentity(CLiveOption& store, const IdentityInput& input);

// What the dialog remembers of the settings it is about to change.
struct OptionsBefore {
    std::uint32_t show_adult = 0;
    core::SystemTime birthday;
    std::uint32_t start_with_session = 0;
};
OptionsBefore ReadOptionsBefore(CLiveOption& store);

// What the dialog's OK asks to be sent.
struct OptionsChanges {
    bool identity = false;
    bool profile = false;
    bool picture = false;
    std::string new_password;  // "" for none
};

// The program's side of the steps after OK; tests give fakes.
struct OptionsAfterHost {
    std::function<bool()> is_online;
    std::function<void()> broadcast_album_info;
    std::function<void(bool on)> set_autostart;
    // Runs the update; true when every step reported success. `identity_accepted` is set when
    // the identity step was sent and the service accepted it.
    std::function<bool(const OptionsChanges& changes, bool* identity_accepted)> run_update;
    std::function<void(int string_id)> show_error;
    std::function<void()> profile_changed;  // tells the contacts and the program
};

// The steps after OK: the adult-content broadcast, the birthday flag (a date the user set
// marks the birthday as set; one the user removed clears the mark), the autostart entry, and
// while online the update; the new password replaces the stored one only when the service
// accepted it (a refusal shows 17023 and keeps the old one).
void ApplyOptionsAfterOk(CLiveOption& store, const OptionsBefore& before, const OptionsChanges& changes,
                         const OptionsAfterHost& host);

// The copy question's pair of settings (what CYesNoWarnDlg stores when given both): the
// question is asked again and the answer forgotten.
void ResetCopyQuestion(CLiveOption& store);
// Whether the copy question is silenced (answered once for all).
bool CopyQuestionSilenced(CLiveOption& store);

}  // namespace dialogs
