// CServerResponseHandler: applies the central service's answers on a worker of its own. The
// send operations name its event; each answer arrives as the list [0 result code, 1 request
// (srvmsg::Message*), 2 reply (srvmsg::Message*, may be null), 3 context] that owns both
// documents. It applies the sign-in, the pending actions (through PendingActions), the
// purge, the identity update, peers' identities (contact rows, addresses, status), the
// pre-populated roster, general errors, profiles and avatars (through profiles.h, which
// bounds and decodes an avatar before storing it), and hands search results to the search
// window's filler. A public search's context is its pictures::SearchRequestContext (the
// result collection's id, the kind of search and the query picture), owned by the answer.
//
// Peer requests the service relays as pending actions are run through the peer request
// server as coming from a peer whose key is not known: the relay carries no signature, so
// they get what a stranger may have, never a private album.
//
// Roster files are downloaded into the per-user DownloadedPackages folder, only from http
// and https addresses and only under a plain file name; they are handed to the host, which
// runs them only through the package manager's checks. A general error 1000 or 9999 fires
// CO_SERVER_MESSAGE_FAIL with [code, owned text].
//
// Threading: Start and Stop on the user-interface thread (Stop never on the worker). The
// sign-in worker calls ProcessResponse on its own thread with the ClientLogin answer; all
// other answers are applied on the worker, one at a time in arrival order.
// Ownership: the host is not owned and must outlive the handler.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/listener_queue.h"
#include "messages/srvmsg.h"
#include "services/server/pending_actions.h"

class CLiveEvent;
namespace pictures {
struct SearchRequestContext;
}

namespace services {

class IServerResponseHost : public IServerRequestSender {
  public:
    virtual bool IsOnline() = 0;
    virtual void SetMyOnlineStatus(const std::string& code) = 0;
    virtual void ConnectToRouter(const std::string& host, int port) = 0;
    virtual void SetNetProperty(const std::string& name, const std::string& value) = 0;
    // Downloads `url` into the file `path`; false (leaving no file) when it failed.
    virtual bool DownloadRosterFile(const std::string& url, const std::string& path) = 0;
    // A roster entry whose file is at `path`: the album pane's pre-populated item.
    virtual void AddRosterItem(const std::string& name, bool is_default, const std::string& path) = 0;
    // Before a new roster: the album pane drops its content albums (the content album
    // remover) and the pre-populated items go. Done on the UI thread in the order of the
    // calls, so the new roster's items come after.
    virtual void ClearRoster() = 0;
};

// What a new roster does first, on the UI thread, before its items arrive: the album pane
// registers its RemoveAllContentAlbums (which also empties the pre-populated collection); null
// unregisters it. Set and called on the UI thread only.
void SetContentAlbumRemover(std::function<void()> remove);
std::function<void()> GetContentAlbumRemover();

// The plain name of a roster file: the text after the last "/" of its address; "" when the
// address is not http or https, has no "/", or the name is "", "." or "..", or holds "\" or
// a control character.
std::string RosterFileName(const std::string& url);

// Downloads an http or https `url` into `path` (through a side file renamed at the end);
// false, leaving no file, for another address or a failed download. What a host's
// DownloadRosterFile is meant to call.
bool DownloadRosterFileOverHttp(const std::string& url, const std::string& path);

// Fills the search-result collection the search names (its collection_id) with an answer's
// results, the query picture of an alike search first (the main window registers it); how
// many results were added, or -1 when the collection no longer exists. Called on the
// server-response worker.
using PublicSearchFiller =
    std::function<int(const pictures::SearchRequestContext& search, const srvmsg::PublicSearchResponse&)>;
// Null unregisters. Set at start-up, read on the worker.
void SetPublicSearchFiller(PublicSearchFiller filler);
// The search id (result collection) of a public search's context ("" for none).
std::string SearchIdOfContext(std::intptr_t context);

// Runs a relayed peer request for `sender` (first 32 characters) through the peer request
// server with the access of `standing`; the reply goes into `scratch` (or is dropped when null)
// and is never sent.
void RunRelayedPeerRequest(const std::string& sender, const peermsg::Message& request, PeerStanding standing,
                           peermsg::Message* scratch);

class CServerResponseHandler {
  public:
    // `packages_folder`: the per-user DownloadedPackages folder (made when needed).
    CServerResponseHandler(IServerResponseHost* host, std::string packages_folder);
    ~CServerResponseHandler();

    bool Start();
    void Stop();
    bool IsRunning() const { return running_.load(); }
    // The event the send operations name (null until started).
    CLiveEvent* GetEvent() const { return event_; }

    void ProcessResponse(const srvmsg::Request& request, const srvmsg::Response& reply, std::intptr_t context);
    // Handles one answer list as the worker does (result code, documents, context).
    void HandleAnswer(int result, const srvmsg::Message* request, const srvmsg::Message* reply, std::intptr_t context);
    bool PollServerActions() { return pending_.Poll(); }
    PendingActions& Pending() { return pending_; }
    bool RequestPrePopulatedRoster();
    const std::string& PackagesFolder() const { return packages_folder_; }

  private:
    void Run();
    void ApplySignIn(const srvmsg::Request& request, const srvmsg::ClientLoginResponse& answer);
    void ApplyIdentityUpdate(const srvmsg::Request& request);
    // Fills the rows of the members named; with `add_rows` (a question the user asked, see
    // RequestPeerIdentity) also makes a row for one that has none.
    void ApplyPeerIdentities(const srvmsg::GetPeerNetworkIdentityResponse& answer, bool add_rows);
    void ApplySearchResults(const srvmsg::PublicSearchResponse& answer, std::intptr_t context);
    void ApplyRoster(const srvmsg::GetPrePopulatedRosterResponse& roster);
    void ApplyGeneralError(const srvmsg::Response& reply);

    IServerResponseHost* host_;
    std::string packages_folder_;
    PendingActions pending_;
    CLiveEvent* event_ = nullptr;
    CLiveListenerQueue queue_;
    std::thread worker_;
    std::atomic<bool> running_{false};
};

}  // namespace services
