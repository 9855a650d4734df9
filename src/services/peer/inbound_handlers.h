// The application's side of the network core's inbound calls: the three long-lived handler
// objects given to TarvoNetCore::Startup (peer requests and transfers, contact addresses, log
// lines) and the hooks through which the transfer manager lends them its sources and sinks.
//
// Threading: any thread; the handler objects keep no state and reach shared state only through
// objects that lock themselves (settings, contacts, database queue, named events).
//
// Ownership: the handler objects are process-wide and never destroyed.
#pragma once

#include <functional>
#include <string>

#include "net/net_interfaces.h"

// What the transfer manager lends the handler objects. Each hook may be empty: the handler
// then answers as when nothing is waiting (no source, no sink).
struct TransferHooks {
    // A readable file of the picture at the requested size for this peer, with one reference
    // for the caller, and the delivered size; null when none can be made.
    std::function<CLiveFileSource*(const std::string& peer, const std::string& file_id, int width, int height,
                                   int* delivered_width, int* delivered_height)>
        open_upload_source;
    // The sink waiting for this picture, with one reference for the caller; null when none.
    std::function<CLiveDataSink*(const peermsg::SoapImageAttachmentDescriptor& descriptor)>
        open_download_sink;
    // The transfer whose id is `token` failed with `result`.
    std::function<void(const std::string& token, int result)> fail_transfer;
};
void SetTransferHooks(TransferHooks hooks);

// The long-lived handler objects (process-wide, never destroyed).
class TarvoNetEventHandlerImpl : public ITarvoNetEventHandler {
  public:
    int OnPeerRequest(const std::string& sender, peermsg::Message* request, PeerStanding standing,
                      peermsg::Message* reply) override;
    void OnRouterError(int result) override;
    void OnLocalPeerFound(const std::string& client_guid, const std::string& username,
                          const std::string& alias) override;
    int OnFileRequest(const std::string& peer, const std::string& file_id, int width, int height,
                      PeerStanding standing, FileSourceInfo* info) override;
    int OnAttachmentFailure(const std::string& peer, const std::string& file_id, const std::string& token,
                            int result) override;
    int OpenSink(const peermsg::SoapImageAttachmentDescriptor& descriptor, CLiveDataSink** sink) override;
    int WriteSink(CLiveDataSink* sink, const void* data, std::size_t length) override;
    int CloseSink(CLiveDataSink* sink, bool success) override;
    int ResetSink(CLiveDataSource* stream) override;
    int ReadSource(CLiveDataSource* source, void* buffer, std::size_t* length) override;
    int CloseSource(CLiveDataSource* source) override;
};

class TarvoDatabaseImpl : public ITarvoNetDatabase {
  public:
    int GetContactConnection(const std::string& client_guid, int mask, ContactConnectionInfo* info) override;
    int UpdateContactConnection(const std::string& client_guid, int mask,
                                const ContactConnectionInfo& info) override;
    int GetScreenName(std::string* name) override;
};

class TarvoLogHandlerImpl : public ILogMessageHandler {
  public:
    void OnLogMessage(const char* text, int level) override;
};

TarvoNetEventHandlerImpl& GetTarvoNetEventHandler();
TarvoDatabaseImpl& GetTarvoDatabase();
TarvoLogHandlerImpl& GetTarvoLogHandler();
