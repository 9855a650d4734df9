// Central-service messages that claim an invitation coupon, ask for the user's hosting
// allowance, find out which renditions the service still needs, and open and close an upload
// session (the data itself goes to the session's endpoint through the network core). Each class
// is one element of the server envelope (messages/srvmsg.h); public fields are named after their
// elements.
//
// Threading: plain values; a message belongs to the thread that builds or reads it.
#pragma once

#include "messages/xml_binding.h"

namespace srvmsg {

// Request 14 ("ClaimCoupon"; the peer messages have their own class of that name).
struct ClaimCoupon : SerializableXMLNode {
    std::string Coupon;
    TARVO_XML_NODE(u"ClaimCoupon");
};

// Response 15.
struct ClaimCouponResponse : SerializableXMLNode {
    TARVO_XML_NODE(u"ClaimCouponResponse");
};

// Request 15: asks for the user's hosting allowance.
struct GetUploadCapacity : SerializableXMLNode {
    TARVO_XML_NODE(u"GetUploadCapacity");
};

// A size in pixels.
struct Size : SerializableXMLNode {
    int x = 0;
    int y = 0;
    TARVO_XML_NODE(u"Size");
};

// Largest size of an uploaded preview.
struct MaxPreviewRes : SerializableXMLNode {
    std::unique_ptr<srvmsg::Size> Size;
    TARVO_XML_NODE(u"MaxPreviewRes");
};

// Size of the thumbnails the service wants.
struct DesiredThumbnailRes : SerializableXMLNode {
    std::unique_ptr<srvmsg::Size> Size;
    TARVO_XML_NODE(u"DesiredThumbnailRes");
};

// Response 16.
struct GetUploadCapacityResponse : SerializableXMLNode {
    int PrivateAlbumsUsed = 0;
    int PrivateAlbumsRemaining = 0;
    int PublicAlbumsUsed = 0;
    int PublicAlbumsRemaining = 0;
    int AllowedImagesPerAlbum = 0;
    int NumDaysHosted = 0;
    std::unique_ptr<srvmsg::MaxPreviewRes> MaxPreviewRes;
    std::unique_ptr<srvmsg::DesiredThumbnailRes> DesiredThumbnailRes;
    TARVO_XML_NODE(u"GetUploadCapacityResponse");
};

// One rendition the client intends to upload; ID is PreviewItemId / ThumbnailItemId.
struct UploadInquiryFile : SerializableXMLNode {
    std::string ID;
    std::string FileGUID;
    std::string MD5;
    TARVO_XML_NODE(u"UploadInquiryFile");
};

// Request 16.
struct UploadInquiryRequest : SerializableXMLNode {
    std::vector<srvmsg::UploadInquiryFile> UploadInquiryFile;
    TARVO_XML_NODE(u"UploadInquiryRequest");
};

// The renditions still to be uploaded.
struct RequiredFiles : SerializableXMLNode {
    std::vector<std::string> ID;
    TARVO_XML_NODE(u"RequiredFiles");
};

// Response 17.
struct UploadInquiryResponse : SerializableXMLNode {
    std::unique_ptr<srvmsg::RequiredFiles> RequiredFiles;
    TARVO_XML_NODE(u"UploadInquiryResponse");
};

// Request 18: opens an upload session with the ticket of InviteUploadResponse or
// SetAvatarResponse.
struct UploadSessionStart : SerializableXMLNode {
    std::optional<std::string> Ticket;
    TARVO_XML_NODE(u"UploadSessionStart");
};

// Response 19: where the session's data goes.
struct UploadSessionStartResponse : SerializableXMLNode {
    std::string Endpoint;
    TARVO_XML_NODE(u"UploadSessionStartResponse");
};

// CompletionCode values.
inline constexpr const char* kUploadCompleted = "0000";
inline constexpr const char* kUploadFailed = "0001";

// Request 19: closes the session.
struct UploadSessionEnd : SerializableXMLNode {
    std::string SessionToken;
    std::string CompletionCode;
    TARVO_XML_NODE(u"UploadSessionEnd");
};

// Response 20.
struct UploadSessionEndResponse : SerializableXMLNode {
    TARVO_XML_NODE(u"UploadSessionEndResponse");
};

// Identifiers of picture n's renditions in an upload ("I%d" and "T%d").
std::string PreviewItemId(int n);
std::string ThumbnailItemId(int n);

// The inquiry entries for the pictures of an upload, in order: each picture's preview, then its
// thumbnail when the service asked for thumbnails.
struct InquiryPicture {
    std::string FileGUID;
    std::string PreviewMD5;
    std::string ThumbnailMD5;
};
UploadInquiryRequest MakeUploadInquiry(const std::vector<InquiryPicture>& pictures, bool withThumbnails);

}  // namespace srvmsg
