/*
 * Maps profile and avatar messages to XML and builds three ready-filled requests. Profile data
 * travels as pairs of field name and value, so another profile field means another name in the
 * builders rather than another XML element. SetAvatar is answered with the ticket of an upload
 * session.
 */
#include "messages/srvmsg_profile.h"

#include <cstdio>

#include "messages/xml_fields.h"

namespace srvmsg {

TARVO_XML_FIELDS(FieldList) {
    v(u"Field", Field);
}

TARVO_XML_FIELDS(GetPeerProfile) {
    v(u"PeerGUID", PeerGUID);
    v(u"FieldList", FieldList);
}

TARVO_XML_FIELDS(ProfileValue) {
    v(u"Field", Field);
    v(u"Value", Value);
}

TARVO_XML_FIELDS(GetPeerProfileResponse) {
    v(u"ProfileValue", ProfileValue);
}

TARVO_XML_FIELDS(SetProfileValue) {
    v(u"Field", Field);
    v(u"Value", Value);
}

TARVO_XML_FIELDS(SetProfile) {
    v(u"SetProfileValue", SetProfileValue);
}

TARVO_XML_FIELDS(SetProfileResponse) {}

TARVO_XML_FIELDS(GetPeerAvatarList) {
    v(u"PeerGUID", PeerGUID);
}

TARVO_XML_FIELDS(PeerAvatar) {
    v(u"Id", Id);
    v(u"MD5", MD5);
    v(u"Endpoint", Endpoint);
}

TARVO_XML_FIELDS(GetPeerAvatarListResponse) {
    v(u"PeerAvatar", PeerAvatar);
}

TARVO_XML_FIELDS(AvatarUploadInfo) {
    v(u"Id", Id);
    v(u"UploadToken", UploadToken);
}

TARVO_XML_FIELDS(SetAvatar) {
    v(u"AvatarUploadInfo", AvatarUploadInfo);
}

TARVO_XML_FIELDS(SetAvatarResponse) {
    v(u"UploadSessionTicket", UploadSessionTicket);
}

GetPeerProfile MakeGetPeerProfile(const std::string& peerGuid) {
    GetPeerProfile request;
    request.PeerGUID = peerGuid;
    // The list object must exist before Field is assigned through the pointer.
    request.FieldList = std::make_unique<srvmsg::FieldList>();
    request.FieldList->Field = {"Name", "City", "Country", "Birthdate", "Gender", "Bio", "Email", "Website"};
    return request;
}

SetProfile MakeSetProfile(const ProfileSettings& settings) {
    SetProfile request;
    // Takes value by copy, so moving it into the entry leaves settings untouched. An entry is
    // appended even when value is empty, so the finished request holds eight entries whatever is
    // set.
    auto add = [&](const char* field, std::optional<std::string> value) {
        srvmsg::SetProfileValue& entry = request.SetProfileValue.emplace_back();
        entry.Field = field;
        entry.Value = std::move(value);
    };
    add("Name", settings.UserFullName);
    add("City", settings.UserCity);
    add("Country", settings.UserCountry);
    add("Bio", settings.UserBio);
    add("Email", settings.UserEmail);
    add("Website", settings.UserURL);
    std::optional<std::string> birthdate;
    if (settings.UserBirthday) {
        const ProfileSettings::Birthday& b = *settings.UserBirthday;
        // Wide enough for any unsigned values, so nothing is cut.
        char buffer[80];
        // The widths are minimums padded with zeros: 7 March 1980 at midnight gives 19800307
        // 00:00:00. Six ten-digit numbers, three separators and the terminator need 64 bytes.
        std::snprintf(buffer, sizeof buffer, "%04u%02u%02u %02u:%02u:%02u", b.year, b.month, b.day, b.hour,
                      b.minute, b.second);
        birthdate = buffer;
    }
    add("Birthdate", birthdate);
    std::optional<std::string> gender;
    // Values other than 1 and 2 leave gender unset, and its entry is then added without a value.
    if (settings.UserGender == 1) gender = "F";
    if (settings.UserGender == 2) gender = "M";
    add("Gender", gender);
    return request;
}

SetAvatar MakeSetAvatar(bool hasPicture) {
    SetAvatar request;
    srvmsg::AvatarUploadInfo& entry = request.AvatarUploadInfo.emplace_back();
    entry.Id = "0";
    // The entry is present either way; without a picture only its Id is filled in.
    if (hasPicture) entry.UploadToken = "0";
    return request;
}

}  // namespace srvmsg
