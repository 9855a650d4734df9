// Peer messages that move pictures between two clients, and the attachment descriptor.
//
// A client that wants pictures sends a RequestImage listing them; the owner answers with a
// RequestImageResponse (refused pictures are listed in the acknowledgement as errors 1005 whose
// context is the picture's GUID) and then delivers each picture as a binary attachment whose
// identifier is the XML text of a SoapImageAttachmentDescriptor, in a call whose request holds
// a SendImage. The descriptor is a document of its own: SerializeToString and ParseFromString
// turn it into text and back, with root element "SoapImageAttachmentDescriptor".
//
// Each class is one element of the peer envelope (messages/peermsg_envelope.h); public fields
// are named after their elements. Reading refuses a FileGUID, ClientGUID or PeerGUID that is not
// 32 hexadecimal digits. Tokens and signatures are the sender's text, unchecked here.
//
// Threading: plain values; a message belongs to the thread that builds or reads it.
#pragma once

#include <string>
#include <vector>

#include "messages/xml_binding.h"

namespace peermsg {

// Request 1: the call carries picture attachments. No fields.
struct SendImage : SerializableXMLNode {
    TARVO_XML_NODE(u"SendImage");
};

// Response 1. No fields.
struct SendImageResponse : SerializableXMLNode {
    TARVO_XML_NODE(u"SendImageResponse");
};

// One picture wanted, at the resolution wanted. The requester sends both offsets as 0.
struct RequestImageInfo : SerializableXMLNode {
    std::string FileGUID;
    int ResX = 0;
    int ResY = 0;
    int StartOffset = 0;
    int EndOffset = 0;
    std::string Token;  // copied by the owner into the descriptor of the picture it sends
    TARVO_XML_NODE(u"RequestImageInfo");
};

// Request 2: the pictures wanted, in request order.
struct RequestImage : SerializableXMLNode {
    std::vector<peermsg::RequestImageInfo> RequestImageInfo;
    TARVO_XML_NODE(u"RequestImage");
};

// Response 5. No fields.
struct RequestImageResponse : SerializableXMLNode {
    TARVO_XML_NODE(u"RequestImageResponse");
};

// "Status" of a descriptor: picture data attached, or none (the attachment then holds the four
// characters "0001").
inline constexpr char kImageStatusAttached[] = "0000";
inline constexpr char kImageStatusNoData[] = "0001";
inline constexpr char kImageSignatureType[] = "0001";

// The identifier of one picture attachment, and the opening of a picture transfer over the
// routing server. Every field is required and always written.
struct SoapImageAttachmentDescriptor : SerializableXMLNode {
    std::string ClientGUID;  // the sender's account
    std::string PeerGUID;    // the receiving client
    std::string FileGUID;
    int Size = 0;  // bytes of picture data attached; 0 when none
    int StartOffset = 0;
    int EndOffset = 0;  // equal to Size
    int ResX = 0;
    int ResY = 0;
    std::string Signature;
    std::string SignatureType;
    std::string Status;
    std::string Token;  // the token of the request being answered
    TARVO_XML_NODE(u"SoapImageAttachmentDescriptor");
};

}  // namespace peermsg
