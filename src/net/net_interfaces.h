// The interfaces through which the network core reaches the rest of the program, and the
// records they carry. The core never calls the application directly: the event handler, the
// contact database and the log handler are given at start and live as long as the core; one
// handler object travels with each request and is deleted by the work item that used it.
//
// Threading: the three long-lived objects are called from many network threads at once and
// must be safe for that; they reach windows only by posting (platform::PostToUiThread).
// Per-request handlers are called exactly once, on one worker, then deleted there. The
// sign-in callback runs on the sign-in thread; only OnVersionCheck may wait for the UI thread.
//
// Ownership: the core owns none of the long-lived objects; it owns (and deletes) every
// per-request handler given to it.
#pragma once

#include <cstdint>
#include <string>

class CLiveDataSink;
class CLiveDataSource;
class CLiveFileSource;
namespace peermsg {
struct Message;
struct SoapImageAttachmentDescriptor;
}  // namespace peermsg
namespace srvmsg {
struct Message;
}

// Mask bits of ContactConnectionInfo; -1 names every field.
enum ContactConnectionMask : int {
    kCCI_Addresses = 0x1,
    kCCI_Ports = 0x2,
    kCCI_Status = 0x4,
    kCCI_PublicKey = 0x8,
    kCCI_Firewalled = 0x10,
    kCCI_LocalNetwork = 0x20,
    kCCI_Alias = 0x40,
    kCCI_All = -1,
};

struct ContactConnectionInfo {
    std::string internal_address;
    std::string external_address;
    std::string router_host;
    int internal_port = 0;
    int external_port = 0;
    int router_port = 0;
    std::string status;
    std::string public_key;  // Base64 X.509
    bool firewalled = false;
    bool local_network = false;
    std::string alias;
};

struct FileSourceInfo {
    CLiveFileSource* stream = nullptr;
    int width = 0;
    int height = 0;
    std::int64_t size = 0;
    std::string signature;  // Base64 of the delivered bytes' signature; may be empty
};

// What the network directory tells the client (see network_directory.h).
struct NetworkDirectoryInfo {
    std::string current_version;
    std::string required_version;
    std::string update_url;
    std::string initial_contact_guid;
    std::string initial_contact_username;
    std::string initial_contact_alias;
    int server_ping_period = 0;
    std::string required_find_alike_type;
    int max_public_upload = 0;
    bool public_search_enabled = false;
};

// One picture of a push to a peer or of a request for pictures: the file, the token the
// request carries (echoed in the picture's descriptor) and the size wanted (0 x 0 full size).
struct ImageTransferItem {
    std::string file_id;
    std::string token;
    int width = 0;
    int height = 0;
};

// A peer's standing as the signature of its message shows it: the one verdict the core hands
// up with every incoming peer message and the access policy decides by. The values are those
// the event lists carry (0, 1, 2).
enum class PeerStanding : int {
    kVerified = 0,     // the signature verified with the key held for the sender
    kNotVerified = 1,  // it did not, or there was none although a key is held
    kNoPublicKey = 2,  // no key is held for the sender: a stranger, whatever id it claims
};

class ITarvoNetEventHandler {
  public:
    virtual ~ITarvoNetEventHandler() = default;
    virtual int OnPeerRequest(const std::string& sender, peermsg::Message* request, PeerStanding standing,
                              peermsg::Message* reply) = 0;
    virtual void OnRouterError(int result) = 0;
    virtual void OnLocalPeerFound(const std::string& client_guid, const std::string& username,
                                  const std::string& alias) = 0;
    // 0 with `info` filled; TNC_InvalidParameter unknown file, TNC_SizeTooLarge, TNC_Declined.
    virtual int OnFileRequest(const std::string& peer, const std::string& file_id, int width, int height,
                              PeerStanding standing, FileSourceInfo* info) = 0;
    virtual int OnAttachmentFailure(const std::string& peer, const std::string& file_id,
                                    const std::string& token, int result) = 0;
    virtual int OpenSink(const peermsg::SoapImageAttachmentDescriptor& descriptor, CLiveDataSink** sink) = 0;
    virtual int WriteSink(CLiveDataSink* sink, const void* data, std::size_t length) = 0;
    virtual int CloseSink(CLiveDataSink* sink, bool success) = 0;
    virtual int ResetSink(CLiveDataSource* stream) = 0;
    virtual int ReadSource(CLiveDataSource* source, void* buffer, std::size_t* length) = 0;
    virtual int CloseSource(CLiveDataSource* source) = 0;
};

class ITarvoNetDatabase {
  public:
    virtual ~ITarvoNetDatabase() = default;
    // 0, or TNC_NoRecord for an unknown contact or (mask bit 1) an empty address.
    virtual int GetContactConnection(const std::string& client_guid, int mask,
                                     ContactConnectionInfo* info) = 0;
    virtual int UpdateContactConnection(const std::string& client_guid, int mask,
                                        const ContactConnectionInfo& info) = 0;
    virtual int GetScreenName(std::string* name) = 0;
};

// Levels: 0 Debug, 1 Info, 2 Warning, 3 Error, 4 Critical. Called with the core lock held:
// an implementation only queues or posts the text, never waits for another thread.
class ILogMessageHandler {
  public:
    virtual ~ILogMessageHandler() = default;
    virtual void OnLogMessage(const char* text, int level) = 0;
};

class IServerRequestEventHandler {
  public:
    virtual ~IServerRequestEventHandler() = default;
    virtual void OnServerResponse(srvmsg::Message* request, srvmsg::Message* reply) = 0;
    virtual void OnServerError(srvmsg::Message* request, int result) = 0;
};

class IClientMessageEventHandler {
  public:
    virtual ~IClientMessageEventHandler() = default;
    virtual void OnClientResponse(const std::string& peer, peermsg::Message* request, peermsg::Message* reply,
                                  PeerStanding standing) = 0;
    virtual void OnClientError(const std::string& peer, peermsg::Message* request, int result) = 0;
};

class IClientSendImageEventHandler {
  public:
    virtual ~IClientSendImageEventHandler() = default;
    virtual void OnImagesSent(const std::string& peer) = 0;
    virtual void OnSendImagesError(const std::string& peer, int result) = 0;
};

class INetworkDirectoryEventHandler {
  public:
    virtual ~INetworkDirectoryEventHandler() = default;
    virtual void OnNetworkDirectory(const NetworkDirectoryInfo& info) = 0;
    virtual void OnNetworkDirectoryError(int result) = 0;
};

// Stages of OnLoginStatus.
enum LoginStage : int {
    kLoginOffline = 0,
    kLoginFetchingDirectory = 1,
    kLoginSigningIn = 2,
    kLoginSignedIn = 3
};

class ILoginControllerProgressCallback {
  public:
    virtual ~ILoginControllerProgressCallback() = default;
    virtual void OnLoginStatus(int stage) = 0;
    // Level 1 newer version available, 2 required; true: the user takes the update.
    virtual bool OnVersionCheck(const std::string& update_url, int level) = 0;
    virtual void OnLoginError(int service_code, bool interactive) = 0;
    virtual void OnLoginServerError(const std::string& text, bool interactive) = 0;
    virtual void OnLoginFinished() = 0;
};

// Progress of a transfer, on the thread that runs it. The counters are 64-bit: a file over
// 2 GiB reports true figures.
class IDownloadProgressCallback {
  public:
    virtual ~IDownloadProgressCallback() = default;
    virtual void OnProgress(std::int64_t done, std::int64_t total) = 0;
    // True aborts the transfer; it then ends with TNC_Aborted.
    virtual bool IsCancelled() = 0;
};

// Readable bytes for an upload.
class ITNCDataSource {
  public:
    virtual ~ITNCDataSource() = default;
    // Bytes copied; 0 at the end.
    virtual std::size_t Read(void* buffer, std::size_t length) = 0;
    // Total size in bytes; -1 when unknown.
    virtual std::int64_t GetSize() = 0;
};

// Writable bytes for a download. Taking fewer bytes than offered aborts the transfer.
class ITNCDataSink {
  public:
    virtual ~ITNCDataSink() = default;
    virtual std::size_t Write(const void* data, std::size_t length) = 0;
};
