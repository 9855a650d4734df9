/*
 * Describes the options pages as fixed tables, turns a page mask into categories, reads the combo
 * boxes' lists and carries out what follows OK. The steps around OK depend on their order.
 * CheckIdentity compares the entered fields with the store and ReadOptionsBefore takes a snapshot
 * of three settings, so both have to run before the pages save. ApplyOptionsAfterOk then compares
 * the saved values with that snapshot, acts on the differences and, while online, has the update
 * sent.
 */
#include "dialogs/model/options/option_pages.h"

#include <algorithm>
#include <cstring>

#include "core/live_option.h"
#include "core/string_table.h"

namespace dialogs {

namespace {

// What `first` and `second` mean depends on `check`: ScreenName passes kCheckLength with 40 as its
// limit and leaves `second` at 0, while AutoAwayTime passes kCheckRange with 1 and 120 as its
// inclusive ends.
OptionBinding Edit(const char* setting, int control, std::uint16_t check = kCheckNone, int first = 0, int second = 0) {
    return {setting, kBindEdit, static_cast<std::uint16_t>(control), check, first, second};
}
OptionBinding Row(const char* setting, std::uint16_t kind, int control) {
    return {setting, kind, static_cast<std::uint16_t>(control), kCheckNone, 0, 0};
}

// Accepts plain digits only, so a sign or a blank fails, and `*value` is written only on success.
// The limit of nine digits keeps the result at or below 999999999, which cannot overflow 32 bits.
bool ParseNumber(const std::string& text, std::uint32_t* value) {
    if (text.empty() || text.size() > 9) return false;
    std::uint32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint32_t>(c - '0');
    }
    *value = v;
    return true;
}

}  // namespace

// Built once, on the first call, and never changed, so references and the pointers FindOptionsPage
// returns stay valid. Control ids are unique only within a page: 11004 is the e-mail edit on
// Identity and the port edit on Connection.
const std::vector<OptionsPageInfo>& OptionsPages() {
    static const std::vector<OptionsPageInfo> pages = {
        {kPageIdentity, 15000, "Tarvo Identity",
         {Edit("ScreenName", kCtlIdentityAlias, kCheckLength, 40),
          Edit("EmailAddress", kCtlIdentityEmail, kCheckLength, 80)}},
        {kPageChatPrivacy, 15004, "Chat and Privacy",
         {Row("ChatAvailability", kBindRadio, kCtlChatEveryone), Row("SetAutoAway", kBindCheck, kCtlSetAutoAway),
          Edit("AutoAwayTime", kCtlAutoAwayTime, kCheckRange, 1, 120)}},
        {kPagePictures, 15003, "Pictures",
         {Row("ImageSelectMinSize", kBindCombo, kCtlMinSize), Row("ImageSelectMinColours", kBindCombo, kCtlMinColours),
          Row("DefaultDownloadSize", kBindCombo, kCtlDownloadSize), Row("ShowAdultContent", kBindCheck, kCtlShowAdult),
          Row("AllowOriginalDownload", kBindCheck, kCtlAllowOriginal)}},
        {kPageMoreAboutMe, 15005, "More about Me",
         {Edit("UserFullName", kCtlFullName, kCheckLength, 40), Row("UserGender", kBindCombo, kCtlGender),
          Row("UserBirthday", kBindDate, kCtlBirthday), Edit("UserBio", kCtlBio, kCheckLength, 60)}},
        {kPagePhysicalAddress, 15006, "Physical Address",
         {Edit("UserCity", kCtlCity, kCheckLength, 30), Edit("UserCountry", kCtlCountry, kCheckLength, 30)}},
        {kPageElectronicAddress, 15007, "Electronic Address",
         {Edit("UserEmail", kCtlUserEmail, kCheckLength, 80), Edit("UserURL", kCtlUserUrl, kCheckLength, 80)}},
        {kPageConnection, 15008, "Connection",
         {Row("ConnectionSpeed", kBindCombo, kCtlLineSpeed), Edit("HTTPPort", kCtlHttpPort, kCheckRange, 1, 65000),
          Row("UseUPNPPortForwarding", kBindCheck, kCtlUseUpnp), Row("SearchLocalNetwork", kBindCheck, kCtlSearchLocal)}},
        {kPageTraffic, 15009, "Traffic Limits",
         {Edit("TrafficMaxDownloads", kCtlMaxDownloads, kCheckRange, 0, 32),
          Edit("TrafficMaxUploads", kCtlMaxUploads, kCheckRange, 0, 32)}},
        {kPageStartup, 15010, "Startup and Shutdown",
         {Row("StartWithWindows", kBindCheck, kCtlStartWithSession), Row("AutoLogin", kBindCheck, kCtlAutoLogin),
          Row("ExitToTray", kBindCheck, kCtlExitToTray)}},
    };
    return pages;
}

// Matches one whole flag: a combination such as 0x3 finds nothing, nor does kPagePicturesCategory,
// which has no page of its own.
const OptionsPageInfo* FindOptionsPage(unsigned flag) {
    for (const OptionsPageInfo& page : OptionsPages()) {
        if (page.flag == flag) return &page;
    }
    return nullptr;
}

std::vector<OptionsCategory> OptionsLayout(unsigned mask) {
    struct Group {
        unsigned bits;
        int name, description;
        std::vector<unsigned> pages;
    };
    // `bits` decides whether a category appears and `pages` what it lists. They differ for
    // Pictures: mask 0x8 shows that category with an empty page list, mask 0x4 shows it with its
    // page.
    static const Group groups[] = {
        {kPageIdentity | kPageChatPrivacy, 17008, 17009, {kPageIdentity, kPageChatPrivacy}},
        {kPagePictures | kPagePicturesCategory, 17017, 17018, {kPagePictures}},
        {kPageMoreAboutMe | kPagePhysicalAddress | kPageElectronicAddress, 17010, 17011,
         {kPageMoreAboutMe, kPagePhysicalAddress, kPageElectronicAddress}},
        {kPageConnection | kPageTraffic, 17012, 17013, {kPageConnection, kPageTraffic}},
        {kPageStartup, 17014, 17015, {kPageStartup}},
    };
    std::vector<OptionsCategory> out;
    for (const Group& g : groups) {
        if (!(mask & g.bits)) continue;
        OptionsCategory category{g.name, g.description, {}};
        for (unsigned page : g.pages) {
            if (mask & page) category.pages.push_back(page);
        }
        out.push_back(std::move(category));
    }
    return out;
}

unsigned FirstOptionsPage(unsigned first, unsigned mask) {
    // The lookup comes first because a bit in the mask need not be a page: 0x8 yields 0 even when
    // the mask contains it.
    if (!FindOptionsPage(first) || !(mask & first)) return 0;
    return first;
}

std::vector<std::pair<std::uint32_t, std::string>> ParseValueLabelList(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    // The `<=` lets a closing bar produce one last empty part, so "1|" becomes the pair (1, "").
    // An empty text produces no parts at all.
    while (from <= text.size() && !text.empty()) {
        const std::size_t bar = text.find('|', from);
        parts.push_back(text.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
        if (bar == std::string::npos) break;
        from = bar + 1;
    }
    std::vector<std::pair<std::uint32_t, std::string>> out;
    // Steps over value and label together, so a bad value drops its own label too: "1|Low|x|Mid|3"
    // gives only (1, "Low"), as "x" is no number and "3" has no label.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::uint32_t value = 0;
        if (ParseNumber(parts[i], &value)) out.emplace_back(value, parts[i + 1]);
    }
    return out;
}

std::vector<std::pair<std::uint32_t, std::string>> ComboItems(int string_id) {
    auto items = ParseValueLabelList(LoadTarvoString(string_id));
    // Labels compare byte by byte, so ASCII capitals come before small letters, and equal labels
    // keep their order in the list. After sorting, an item's position says nothing about its
    // value; the number in the pair must be used.
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return items;
}

// The page is needed because 11012 is the minimum colours box on Pictures but a radio on Chat and
// Privacy. 0 means the control has no list.
int ComboListOf(unsigned page, int control) {
    switch (page) {
        case kPagePictures:
            return control == kCtlMinSize ? 17002 : control == kCtlMinColours ? 17003 : control == kCtlDownloadSize ? 17019 : 0;
        case kPageMoreAboutMe:
            return control == kCtlGender ? 17004 : 0;
        case kPageConnection:
            return control == kCtlLineSpeed ? 17005 : 0;
        default:
            return 0;
    }
}

IdentityVerdict CheckIdentity(CLiveOption& store, const IdentityInput& input) {
    IdentityVerdict verdict;
    std::string alias, email, password;
    store.GetString("ScreenName", &alias);
    store.GetString("EmailAddress", &email);
    store.GetString("Password", &password);
    // Typing the stored password again is no change, so the current password and the confirmation
    // are then not compared.
    verdict.password_change = !input.new_password.empty() && input.new_password != password;
    if (input.alias == alias && input.email == email && !verdict.password_change) return verdict;
    if (verdict.password_change) {
        // The current password is checked first: when it is wrong and the confirmation differs
        // too, the user sees 17020.
        if (input.current_password != password) {
            verdict.string_id = 17020;
        } else if (input.new_password != input.confirmation) {
            verdict.string_id = 17021;
        }
        if (verdict.string_id) {
            // A refusal leaves both flags false, even if the alias or e-mail also changed, so
            // nothing is to be sent.
            verdict.password_change = false;
            return verdict;
        }
    }
    verdict.identity_changed = true;
    return verdict;
}

OptionsBefore ReadOptionsBefore(CLiveOption& store) {
    OptionsBefore before;
    store.GetInt("ShowAdultContent", &before.show_adult);
    store.GetBinary("UserBirthday", &before.birthday, sizeof before.birthday);
    store.GetInt("StartWithWindows", &before.start_with_session);
    return before;
}

void ApplyOptionsAfterOk(CLiveOption& store, const OptionsBefore& before, const OptionsChanges& changes,
                         const OptionsAfterHost& host) {
    std::uint32_t adult = 0;
    store.GetInt("ShowAdultContent", &adult);
    if (adult != before.show_adult && host.broadcast_album_info) host.broadcast_album_info();

    core::SystemTime birthday;
    // Compares the whole record, time of day included. When the store returns no record, the mark
    // stays as it was.
    if (store.GetBinary("UserBirthday", &birthday, sizeof birthday) &&
        std::memcmp(&birthday, &before.birthday, sizeof birthday) != 0) {
        // A date the user removed is no birthday: nothing to send or show for it any more.
        store.SetInt("UserBirthdaySet", IsZeroDate(birthday) ? 0 : 1);
    }

    std::uint32_t start = 0;
    store.GetInt("StartWithWindows", &start);
    if (start != before.start_with_session && host.set_autostart) host.set_autostart(start != 0);

    // What the pages stored is the profile's from now on: in its settings file at once, not
    // only at the next sign-out (a screen name changed offline, or one the service refused,
    // stayed the old one in the file).
    store.Flush();

    // Offline, the saved settings stay but a new password is dropped, since no service has
    // accepted it.
    if (!host.is_online || !host.is_online()) return;
    if (!changes.identity && !changes.profile && !changes.picture) return;
    bool identity_accepted = false;
    // `ok` covers every step and `identity_accepted` only the identity one. If the identity is
    // accepted but the picture fails, the new password is stored and the error is still shown.
    const bool ok = host.run_update && host.run_update(changes, &identity_accepted);
    if (!changes.new_password.empty() && identity_accepted) {
        store.SetString("Password", changes.new_password);
        // Kept at once: the service signs the user in with the new one from now on.
        store.Flush();
    }
    if (!ok && host.show_error) host.show_error(kIdentityUpdateFailedStringId);
    // Runs after a failed update too, as the local settings have changed either way.
    if (host.profile_changed) host.profile_changed();
}

void ResetCopyQuestion(CLiveOption& store) {
    store.SetInt("ConfirmImageCopy", 1);
    store.SetInt("DoImageCopy", 0);
}

// Looks only at ConfirmImageCopy; the remembered answer in DoImageCopy plays no part.
bool CopyQuestionSilenced(CLiveOption& store) {
    std::uint32_t confirm = 1;
    store.GetInt("ConfirmImageCopy", &confirm);
    return confirm == 0;
}

}  // namespace dialogs
