// Peer messages with which a client browses another client's shared albums: the list of
// albums, the pictures of one album (bare GUIDs or full descriptions), the descriptions of given
// pictures, and the notice that the albums have changed. AlbumInfo and FileInfo describe one
// album and one picture file.
//
// Each class is one element of the peer envelope (messages/peermsg_envelope.h); public fields
// are named after their elements. Lists are written one element per entry and read from every
// element of their name below the message element, in document order. Reading refuses an
// AlbumGUID or FileGUID that is not 32 hexadecimal digits. Names, descriptions and comments are
// the sender's text, unchecked here: escape them before they reach markup.
//
// Threading: plain values; a message belongs to the thread that builds or reads it.
#pragma once

#include <string>
#include <vector>

#include "messages/xml_binding.h"

namespace peermsg {

// One shared album as the answering client describes it. Every field is required on the wire.
struct AlbumInfo : SerializableXMLNode {
    std::string AlbumGUID;
    std::string Name;
    std::string Description;
    std::string Rating;
    std::string Type;  // "0009" a private shared album, "0010" any other
    int FileCount = 0;
    std::string ModifiedDate;
    // Required on the wire, so it is always written; whoever fills the record decides what an
    // album's password shows to a peer.
    std::string Password;
    std::string ViewType;
    std::string ImageTypesMap;
    TARVO_XML_NODE(u"AlbumInfo");
};

// One picture file as the answering client describes it. Every field is required on the wire.
struct FileInfo : SerializableXMLNode {
    std::string FileGUID;
    std::string Name;
    int Size = 0;
    std::string DateTime;
    std::string Type;
    int ResX = 0;
    int ResY = 0;
    std::string MD5;
    std::string Rating;
    int ColorDepth = 0;
    std::string ContentTypeFlag;
    std::string TypeMap;
    std::string CategoryMap;
    std::string CurrencyFlag;
    int Price = 0;
    int CurrencyDecimals = 0;
    std::string RightsFlag;
    int Rotation = 0;
    std::string Description;
    std::string OwnerComment;
    int OwnerRating = 0;
    bool CanDownload = false;  // the answering client's "AllowOriginalDownload" setting
    TARVO_XML_NODE(u"FileInfo");
};

// Request 7: the descriptions of the pictures named.
struct GetFileInfo : SerializableXMLNode {
    std::vector<std::string> FileGUID;
    TARVO_XML_NODE(u"GetFileInfo");
};

// Response 7.
struct GetFileInfoResponse : SerializableXMLNode {
    std::vector<peermsg::FileInfo> FileInfo;
    TARVO_XML_NODE(u"GetFileInfoResponse");
};

// Request 8: the list of the receiver's albums the sender may see. No fields.
struct GetAlbumInfoList : SerializableXMLNode {
    TARVO_XML_NODE(u"GetAlbumInfoList");
};

// Response 9.
struct GetAlbumInfoListResponse : SerializableXMLNode {
    std::vector<peermsg::AlbumInfo> AlbumInfo;
    TARVO_XML_NODE(u"GetAlbumInfoListResponse");
};

// Request 9: the GUIDs of the pictures of one album.
struct GetAlbumFileList : SerializableXMLNode {
    std::string AlbumGUID;
    TARVO_XML_NODE(u"GetAlbumFileList");
};

// Response 10.
struct GetAlbumFileListResponse : SerializableXMLNode {
    std::string AlbumGUID;
    std::vector<std::string> FileGUID;
    TARVO_XML_NODE(u"GetAlbumFileListResponse");
};

// Request 10: the descriptions of the pictures of one album.
struct GetAlbumFileInfoList : SerializableXMLNode {
    std::string AlbumGUID;
    TARVO_XML_NODE(u"GetAlbumFileInfoList");
};

// Response 8.
struct GetAlbumFileInfoListResponse : SerializableXMLNode {
    std::string AlbumGUID;
    std::vector<peermsg::FileInfo> FileInfo;
    TARVO_XML_NODE(u"GetAlbumFileInfoListResponse");
};

// Request 12: the sender's shared albums have changed. No fields.
struct AlbumUpdate : SerializableXMLNode {
    TARVO_XML_NODE(u"AlbumUpdate");
};

// Response 12. No fields.
struct AlbumUpdateResponse : SerializableXMLNode {
    TARVO_XML_NODE(u"AlbumUpdateResponse");
};

}  // namespace peermsg
