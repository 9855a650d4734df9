// What the contact profile dialog shows of a contact row, without windows: the two name
// labels, the gender and birthday texts and the other fields as stored.
//
// Threading: any thread. Ownership: values only.
#pragma once

#include <string>

class CT_ContactBaseInfo;

namespace dialogs {

inline constexpr int kProfileNotYetStringId = 6258;   // "Profile Not Yet Available"
inline constexpr int kNotAvailableStringId = 6259;    // "(Not available)"
inline constexpr int kNameUnavailableStringId = 6267; // "Name not currently available"
inline constexpr std::size_t kLocalAliasMaxLength = 40;

struct ProfileNameLabels {
    std::string alias;  // the first, larger label
    std::string user;   // the second; empty when it would repeat the first
};
ProfileNameLabels ProfileNames(const std::string& alias, const std::string& user);

// "1" Female, "2" Male, "3" Not Specified, anything else Unknown.
std::string ProfileGenderText(const std::string& code);
// "(Not available)" for an empty date, else core::FormatBirthdate's text.
std::string ProfileBirthdayText(const std::string& date);

struct ProfileView {
    ProfileNameLabels names;
    std::string full_name, gender, birthday, bio, city, country, email, website;
    std::string local_alias;
    std::string avatar_guid;  // the stored avatar's file; "" for none
};
ProfileView ProfileViewOf(const CT_ContactBaseInfo& row);
// What a dialog without a member shows: the "not available" texts.
ProfileView UnavailableProfileView();

// Whether storing `typed` as the local alias changes it (letter case counts).
bool LocalAliasChanged(const std::string& stored, const std::string& typed);

}  // namespace dialogs
