// Central-service messages that read a member's public profile, store the user's own profile,
// list a member's avatars and replace the user's avatar. Each class is one element of the server
// envelope (messages/srvmsg.h); public fields are named after their elements.
//
// Threading: plain values; a message belongs to the thread that builds or reads it.
#pragma once

#include "messages/xml_binding.h"

namespace srvmsg {

// The profile fields wanted.
struct FieldList : SerializableXMLNode {
    std::vector<std::string> Field;
    TARVO_XML_NODE(u"FieldList");
};

// Request 20.
struct GetPeerProfile : SerializableXMLNode {
    std::string PeerGUID;
    std::unique_ptr<srvmsg::FieldList> FieldList;
    TARVO_XML_NODE(u"GetPeerProfile");
};

// One value the service holds; Value is required here.
struct ProfileValue : SerializableXMLNode {
    std::string Field;
    std::string Value;
    TARVO_XML_NODE(u"ProfileValue");
};

// Response 21.
struct GetPeerProfileResponse : SerializableXMLNode {
    std::vector<srvmsg::ProfileValue> ProfileValue;
    TARVO_XML_NODE(u"GetPeerProfileResponse");
};

// One value to store; an absent Value clears the field.
struct SetProfileValue : SerializableXMLNode {
    std::string Field;
    std::optional<std::string> Value;
    TARVO_XML_NODE(u"SetProfileValue");
};

// Request 21.
struct SetProfile : SerializableXMLNode {
    std::vector<srvmsg::SetProfileValue> SetProfileValue;
    TARVO_XML_NODE(u"SetProfile");
};

// Response 22.
struct SetProfileResponse : SerializableXMLNode {
    TARVO_XML_NODE(u"SetProfileResponse");
};

// Request 22.
struct GetPeerAvatarList : SerializableXMLNode {
    std::string PeerGUID;
    TARVO_XML_NODE(u"GetPeerAvatarList");
};

// One avatar and the address its picture is fetched from.
struct PeerAvatar : SerializableXMLNode {
    std::string Id;
    std::string MD5;
    std::string Endpoint;
    TARVO_XML_NODE(u"PeerAvatar");
};

// Response 23.
struct GetPeerAvatarListResponse : SerializableXMLNode {
    std::vector<srvmsg::PeerAvatar> PeerAvatar;
    TARVO_XML_NODE(u"GetPeerAvatarListResponse");
};

// One avatar to replace; without UploadToken the avatar is removed.
struct AvatarUploadInfo : SerializableXMLNode {
    std::string Id;
    std::optional<std::string> UploadToken;
    TARVO_XML_NODE(u"AvatarUploadInfo");
};

// Request 23.
struct SetAvatar : SerializableXMLNode {
    std::vector<srvmsg::AvatarUploadInfo> AvatarUploadInfo;
    TARVO_XML_NODE(u"SetAvatar");
};

// Response 24: the ticket of the upload session for the picture, when one is to be sent.
struct SetAvatarResponse : SerializableXMLNode {
    std::optional<std::string> UploadSessionTicket;
    TARVO_XML_NODE(u"SetAvatarResponse");
};

// The request for a member's whole profile: PeerGUID, then the eight fields "Name", "City",
// "Country", "Birthdate", "Gender", "Bio", "Email", "Website".
GetPeerProfile MakeGetPeerProfile(const std::string& peerGuid);

// The user's profile settings as SetProfile sends them.
struct ProfileSettings {
    std::string UserFullName;
    std::string UserCity;
    std::string UserCountry;
    std::string UserBio;
    std::string UserEmail;
    std::string UserURL;
    struct Birthday {
        unsigned year, month, day, hour, minute, second;
    };
    std::optional<Birthday> UserBirthday;  // absent when not set
    int UserGender = 0;                    // 1 female, 2 male, other: not given
};
// The eight entries "Name", "City", "Country", "Bio", "Email", "Website", "Birthdate"
// ("%04u%02u%02u %02u:%02u:%02u") and "Gender" ("F" / "M"); the last two without a Value when
// not set.
SetProfile MakeSetProfile(const ProfileSettings& settings);

// One entry with Id "0", and UploadToken "0" when the user has an avatar picture.
SetAvatar MakeSetAvatar(bool hasPicture);

}  // namespace srvmsg
