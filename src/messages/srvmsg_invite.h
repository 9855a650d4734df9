// Central-service messages that host an album and send invitations to view it: InviteUpload
// describes the receivers, the album and each picture's renditions; the answer is the ticket of
// the upload session in which the renditions are sent (messages/srvmsg_upload.h). Each class is
// one element of the server envelope (messages/srvmsg.h); public fields are named after their
// elements.
//
// Threading: plain values; a message belongs to the thread that builds or reads it.
#pragma once

#include "messages/xml_binding.h"

namespace srvmsg {

// One receiver: PeerGUID for a member, Email for someone reached by e-mail.
struct InviteReceiverList : SerializableXMLNode {
    std::optional<std::string> PeerGUID;
    std::optional<std::string> Email;
    std::string Coupon;
    TARVO_XML_NODE(u"InviteReceiverList");
};

// The album being shared (the notification documents have their own class of that name).
struct InviteContentContainer : SerializableXMLNode {
    std::string GUID;
    std::string Name;
    std::string Description;
    std::string Rating;
    int NumImages = 0;
    TARVO_XML_NODE(u"InviteContentContainer");
};

// A rendition, named by the MD5 of data the service holds or by its Token (an ID of
// RequiredFiles) in the coming upload. Written as "ImageDetails" by itself, and as "Preview" /
// "Thumbnail" inside InviteContentList (WriteNamed).
struct ImageDetails : SerializableXMLNode {
    std::optional<std::string> MD5;
    std::optional<std::string> Token;
    TARVO_XML_NODE(u"ImageDetails");
};

// One picture of the album; the client sends MediaType "0001".
struct InviteContentList : SerializableXMLNode {
    std::string GUID;
    std::string Name;
    std::string Description;
    std::string MediaType;
    std::unique_ptr<ImageDetails> Preview;
    std::unique_ptr<ImageDetails> Thumbnail;
    TARVO_XML_NODE(u"InviteContentList");
};

// Request 17: receivers first, then the three texts, then the album and its pictures.
struct InviteUpload : SerializableXMLNode {
    std::vector<srvmsg::InviteReceiverList> InviteReceiverList;
    std::string PersonalMessage;
    std::string InviteType;
    std::string InviteCoupon;
    std::unique_ptr<srvmsg::InviteContentContainer> InviteContentContainer;
    std::vector<srvmsg::InviteContentList> InviteContentList;
    TARVO_XML_NODE(u"InviteUpload");
};

// Response 18.
struct InviteUploadResponse : SerializableXMLNode {
    std::string UploadSessionTicket;
    TARVO_XML_NODE(u"InviteUploadResponse");
};

}  // namespace srvmsg
