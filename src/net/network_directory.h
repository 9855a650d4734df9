// The network directory: the small document fetched before every sign-in that says where
// the central service is, which client versions are current and required, how often to ping,
// and which member every new user gets as a first contact; the work item that fetches it.
//
// Threading: the work item runs on a server-pool worker or, for the sign-in, on the sign-in
// thread. Ownership: the work item owns its handler and deletes it with itself.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "messages/xml_binding.h"
#include "net/net_core.h"

namespace netdir {

struct ServerLocation : SerializableXMLNode {
    std::string Business;
    std::string Search;
    TARVO_XML_NODE(u"ServerLocation");
};
struct ClientVersion : SerializableXMLNode {
    std::string Required;
    std::string Current;
    std::string UpdateURL;
    TARVO_XML_NODE(u"ClientVersion");
};
struct UpdateFrequency : SerializableXMLNode {
    int Ping = 0;
    int PublicAlbum = 0;
    int RoutingServerPing = 0;
    TARVO_XML_NODE(u"UpdateFrequency");
};
struct InitialContact : SerializableXMLNode {
    std::string ClientGUID;
    std::string Username;
    std::string Alias;
    TARVO_XML_NODE(u"InitialContact");
};
struct NetworkDirectory : SerializableXMLNode {
    std::unique_ptr<netdir::ServerLocation> ServerLocation;
    std::unique_ptr<netdir::ClientVersion> ClientVersion;
    std::unique_ptr<netdir::UpdateFrequency> UpdateFrequency;
    std::unique_ptr<netdir::InitialContact> InitialContact;
    std::string RequiredFindAlikeSignatureType;
    int MaxPublicUpload = 0;
    bool PublicSearchEnabled = false;
    TARVO_XML_NODE(u"NetworkDirectory");
};

}  // namespace netdir

// The largest directory reply read (bytes, without the terminator).
constexpr std::size_t kMaxNetworkDirectoryBytes = 32767;

class NetworkDirectoryWorkItem : public ThreadWorkItem {
  public:
    explicit NetworkDirectoryWorkItem(INetworkDirectoryEventHandler* handler) : handler_(handler) {}
    ~NetworkDirectoryWorkItem() override { delete handler_; }
    bool Run() override;
    void Abandon() override;

  private:
    INetworkDirectoryEventHandler* handler_;
};

// Keeps what the directory fetch gave: the info, or the error code.
class LC_NetworkDirectoryEvHandler : public INetworkDirectoryEventHandler {
  public:
    void OnNetworkDirectory(const NetworkDirectoryInfo& info) override { info_ = info; }
    void OnNetworkDirectoryError(int result) override { result_ = result; }
    const NetworkDirectoryInfo& GetInfo() const { return info_; }
    int GetResult() const { return result_; }

  private:
    NetworkDirectoryInfo info_;
    int result_ = TNC_OK;
};
