/*
 * Turns a contact row into the texts the profile dialog shows. ProfileViewOf passes names, gender
 * and birthday through the helpers above it, which put string-table texts in place of missing or
 * coded values. The other fields are copied as stored, so they stay empty when the row has
 * nothing.
 */
#include "dialogs/model/contacts/profile_dlg_rules.h"

#include "core/string_table.h"
#include "core/time_format.h"
#include "database/db_tables.h"

namespace dialogs {

ProfileNameLabels ProfileNames(const std::string& alias, const std::string& user) {
    // A missing name is first filled from the other, and the last step blanks the second label
    // when both are equal: alias "" with user "ann" ends as "ann" and "". The comparison is exact,
    // so "Ann" and "ann" are both shown.
    ProfileNameLabels out{alias, user};
    if (out.alias.empty()) {
        if (out.user.empty()) {
            out.alias = out.user = LoadTarvoString(kNameUnavailableStringId);
        } else {
            out.alias = out.user;
        }
    } else if (out.user.empty()) {
        out.user = out.alias;
    }
    if (out.alias == out.user) out.user.clear();
    return out;
}

std::string ProfileGenderText(const std::string& code) {
    if (code == "1") return LoadTarvoString(6372);
    if (code == "2") return LoadTarvoString(6264);
    if (code == "3") return LoadTarvoString(6265);
    return LoadTarvoString(6266);
}

std::string ProfileBirthdayText(const std::string& date) {
    if (date.empty()) return LoadTarvoString(kNotAvailableStringId);
    return FormatBirthdate(date);
}

ProfileView ProfileViewOf(const CT_ContactBaseInfo& row) {
    ProfileView v;
    v.names = ProfileNames(row.CB_Alias.Value(), row.CB_Usernam.Value());
    v.full_name = row.CE_FullNam.Value();
    v.gender = ProfileGenderText(row.CB_GenderF.Value());
    v.birthday = ProfileBirthdayText(row.CB_Birthda.Value());
    v.bio = row.CB_Bio.Value();
    v.city = row.CE_City.Value();
    v.country = row.CE_Country.Value();
    v.email = row.CB_Email.Value();
    v.website = row.CE_Website.Value();
    v.local_alias = row.CB_LocalA.Value();
    v.avatar_guid = row.CB_AvatarF.Value();
    return v;
}

ProfileView UnavailableProfileView() {
    // full_name, local_alias and avatar_guid are left empty here.
    ProfileView v;
    const std::string na = LoadTarvoString(kNotAvailableStringId);
    v.names.alias = LoadTarvoString(kProfileNotYetStringId);
    v.names.user = na;
    v.birthday = v.gender = v.bio = v.city = v.country = v.email = v.website = na;
    return v;
}

bool LocalAliasChanged(const std::string& stored, const std::string& typed) { return stored != typed; }

}  // namespace dialogs
