// Central-service messages that publish the user's public pictures to the service's index and
// search that index by words or by picture likeness. Each class is one element of the server
// envelope (messages/srvmsg.h); public fields are named after their elements.
//
// Threading: plain values; a message belongs to the thread that builds or reads it.
#pragma once

#include "messages/xml_binding.h"

namespace srvmsg {

// A likeness signature of a picture; the client sends TypeFlag "0001".
struct FindAlikeSignature : SerializableXMLNode {
    std::string TypeFlag;
    std::string Data;
    TARVO_XML_NODE(u"FindAlikeSignature");
};

// One shared picture. Only UpdateType and FileGUID are required.
struct SharedFile : SerializableXMLNode {
    std::string UpdateType;
    std::vector<std::string> AlbumDescription;
    std::string FileGUID;
    std::optional<std::string> Name;
    std::optional<std::string> MD5;
    std::optional<std::string> ContentTypeFlag;
    std::optional<std::string> TypeMap;
    std::optional<std::string> RatingFlag;
    std::optional<std::string> FileDescription;
    std::optional<bool> CanDownload;  // the client leaves it absent
    std::vector<srvmsg::FindAlikeSignature> FindAlikeSignature;
    TARVO_XML_NODE(u"SharedFile");
};

// Request 12: tells the service about shared pictures, at most kMaxSharedFilesPerNotify each.
struct PublicShareFileNotify : SerializableXMLNode {
    std::string ShareInfoVersion;
    std::string ClientGUID;
    std::string MachineGUID;
    std::vector<srvmsg::SharedFile> SharedFile;
    TARVO_XML_NODE(u"PublicShareFileNotify");
};

inline constexpr std::size_t kMaxSharedFilesPerNotify = 500;

// Response 13.
struct PublicShareFileNotifyResponse : SerializableXMLNode {
    TARVO_XML_NODE(u"PublicShareFileNotifyResponse");
};

// A search by words.
struct TextSearch : SerializableXMLNode {
    std::string Text;
    std::string ContentType;
    std::string TypeMap;
    TARVO_XML_NODE(u"TextSearch");
};

// Request 13: the records come first, then the three plain fields. RatingFlag is "9999" when
// adult content is shown, else "0001".
struct PublicSearch : SerializableXMLNode {
    std::unique_ptr<srvmsg::TextSearch> TextSearch;
    std::vector<srvmsg::FindAlikeSignature> FindAlikeSignature;
    std::string SearchVersion;
    bool IsFirewalled = false;
    std::string RatingFlag;
    TARVO_XML_NODE(u"PublicSearch");
};

// One hit: the picture with its owner and the owner's addresses. Everything but Ranking is
// required.
struct SearchResult : SerializableXMLNode {
    std::string PeerGUID;
    std::string Username;
    std::string Alias;
    std::string PeerMachineGUID;
    std::string ExternalIPAddress;
    int ExternalPort = 0;
    std::string InternalIPAddress;
    int InternalPort = 0;
    std::string RouterHostname;
    int RouterPort = 0;
    bool IsFirewalled = false;
    std::vector<std::string> AlbumDescription;
    std::string FileGUID;
    std::string Name;
    std::string MD5;
    std::string ContentTypeFlag;
    std::string TypeMap;
    std::string RatingFlag;
    std::string FileDescription;
    bool CanDownload = false;
    std::optional<double> Ranking;
    TARVO_XML_NODE(u"SearchResult");
};

// Response 14.
struct PublicSearchResponse : SerializableXMLNode {
    std::string SearchVersion;
    std::vector<srvmsg::SearchResult> SearchResult;
    TARVO_XML_NODE(u"PublicSearchResponse");
};

}  // namespace srvmsg
