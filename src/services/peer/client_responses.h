// CClientResponseHandler: merges the answers of other clients on one worker: a contact's
// album list into AlbumInfo rows and the remote-album collection, an album's file list into
// FileInfo rows and the album's own collection. Windows that sent requests with an event of
// their own hand their answer lists to Post (this worker's queue) instead of merging on the
// user-interface thread, so two merges never run on one collection at once. Lists still
// queued when the worker stops are released unmerged.
//
// A relationship answer changes how a listed contact (the contacts of contacts.h) holds the
// user; an online-status answer stores the contact's status.
//
// An answer whose signature failed to verify (value 1) is logged and not merged. Answers of
// contacts whose key is not known (2) are merged as before.
//
// Answer lists: [0 result code, 1 peer id (owned text), 2 request (peermsg::Message*),
// 3 reply (peermsg::Message*, may be null), 4 the peer's standing (PeerStanding)]; the list owns the
// documents.
//
// Threading: Start and Stop on the user-interface thread (Stop never on the worker); the
// merges run on the worker and wait for the database thread.
// Ownership: the collections are not owned and must outlive the handler.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "core/listener_queue.h"
#include "net/net_interfaces.h"

class CBaseCollection;
class CLiveEvent;
class CLiveCollection;
namespace peermsg {
struct GetAlbumInfoListResponse;
struct GetAlbumFileInfoListResponse;
struct InformPeerTypeResponse;
struct Message;
}  // namespace peermsg

namespace services {

// The collection of that 32-character name, or a new self-managed one registered under it;
// `existed` (may be null) says which.
CLiveCollection* FindOrCreateCollection(const std::string& name, bool* existed);

class CClientResponseHandler {
  public:
    // `remote_albums`: the collection of every contact's albums; `contacts`: the contacts.
    CClientResponseHandler(CBaseCollection* remote_albums, CBaseCollection* contacts);
    ~CClientResponseHandler();

    bool Start();
    void Stop();
    bool IsRunning() const { return running_.load(); }
    CLiveEvent* GetEvent() const { return event_; }
    // Hands a popped answer list (layout above) to the worker, which releases it once merged.
    void Post(ArgListRef answer);

    // One answer, as the worker handles it.
    void ProcessResponse(const ArgList& answer);
    void DispatchResponse(const std::string& peer, const peermsg::Message& request, const peermsg::Message& reply,
                          PeerStanding standing);
    void MergeAlbumList(const std::string& peer, const peermsg::GetAlbumInfoListResponse& list);
    void MergeFileList(const std::string& peer, const peermsg::GetAlbumFileInfoListResponse& list);
    // The access a listed contact gives the user ("0002" private, "0003" listed without);
    // when it changed, the contact's album list is asked for again.
    void ApplyRelationship(const std::string& peer, const peermsg::InformPeerTypeResponse& answer);

  private:
    void Run();
    void HandleClientError(int code, const std::string& peer, const peermsg::Message* request,
                           const peermsg::Message* reply);
    std::string MachineOf(const std::string& peer) const;

    CBaseCollection* remote_albums_;
    CBaseCollection* contacts_;
    CLiveEvent* event_ = nullptr;
    CLiveListenerQueue queue_;
    std::thread worker_;
    std::atomic<bool> running_{false};
};

}  // namespace services
