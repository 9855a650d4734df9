// A stand-in for the central service, for tests and for trying two profiles on one machine:
// HTTPS on 127.0.0.1 (see https_test_server.h), the network directory by GET at "/nd", and
// the service's messages by POST at "/msh" (both also under "/Qarn", where the program's
// default addresses point), answered from XML texts written by hand (never
// by the program's own writer, so that a mistake made on both sides shows).
//
// Answered: ClientLogin (any user, except one refused by RefuseUser), GetPendingActions and
// PurgeActions (actions stay until purged), GetPeerNetworkIdentity (users known here, with the
// screen name given at account creation or by UpdateNetworkIdentity, and a status: "0001" while
// the user is signed in and its program answers on its peer port, else "0000", as the service
// sees a program that signed off or vanished), UpdateNetworkIdentity (its screen name kept),
// ClientRelay (becomes a pending action of type 3 for the peer), ClientLogoff, the public
// picture index and its searches (service_double_public.cpp); every other request gets an
// empty response. A signed-in user is known by the session cookie its sign-in reply sets, on
// the connection it signed in on, and (as a fallback) as the last user who signed in.
//
// Also, for transfer tests: GET "/download/<n>" streams n bytes of a fixed pattern; PUT
// "/upload" stores the body's size and answers 201; "/status/<code>" answers that status;
// "/garbage" answers 200 with text that is not XML; "/redirect-http" answers 307 to the same
// server over http. Routes can be replaced with SetRoute.
//
// Hostile replies, made as they are sent (never held whole): "/hostile/endless" a 200 body
// without length or end; "/hostile/gzip/<n>" a gzip body that unpacks to n zero bytes
// (about n/1000 bytes on the wire); "/hostile/redirect-loop" a 307 to itself;
// "/hostile/redirect-other-host" a 307 to "/msh" of the same server named "localhost";
// "/hostile/stall" no answer for ten minutes; "/hostile/drip" a body of one byte every 200 ms.
// "/download/<n>" serves a body of any announced length.
//
// Threading: safe to call from the test while the server runs.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "https_test_server.h"

namespace testsupport {

class ServiceDouble {
  public:
    explicit ServiceDouble(const std::string& folder, int port = 0);
    ~ServiceDouble();

    bool ok() const { return server_->ok(); }
    HttpsTestServer& server() { return *server_; }
    std::string DirectoryUrl() const { return server_->BaseUrl() + "/nd"; }
    std::string ServerUrl() const { return server_->BaseUrl() + "/msh"; }
    const std::string& CaFile() const { return server_->CaFile(); }
    // The requests received so far whose body holds the element `name` (its tag, not a longer
    // name that starts with it).
    int CountRequests(const std::string& name);

    // The directory served; by default every group, versions "1.5.0.7", ServerURL = ServerUrl().
    void SetDirectory(const std::string& xml);
    std::string DefaultDirectory() const;
    void RefuseUser(const std::string& username);
    // The routing server a sign-in names (RouterHostname 127.0.0.1); 0, the default, names none
    // that listens. Point it at a RouterDouble's port.
    void SetRouterPort(int port);
    void SetRoute(const std::string& path, HttpsTestServer::Handler handler);
    // Queues a pending action for a user (by client GUID): ActionType and the Data text
    // (escaped here).
    void AddPendingAction(const std::string& client_guid, int type, const std::string& peer_guid,
                          const std::string& data);
    // While held, a user's pending actions stay queued and GetPendingActions answers none, so a
    // test decides when a program hears of them.
    void HoldActions(const std::string& username, bool hold);
    // While held, a sign-off (ClientLogoff) is answered only once the hold ends (or the double
    // goes), so that a test decides how long a program's sign-out waits for the service.
    void HoldLogoffs(bool hold);
    std::string GuidOf(const std::string& username);
    // A member signed in elsewhere with `public_key` (as its ClientLogin would make it, without a
    // peer address), for tests that play that member's program; its client GUID.
    std::string AddSignedInMember(const std::string& username, const std::string& public_key);
    // The client GUID this user name gets at its first sign-in (a fresh one otherwise), so a
    // profile seeded before the start carries the id its peers already hold.
    void PresetGuid(const std::string& username, const std::string& guid);
    // The Data of every ClientRelay addressed to this peer that is still pending, oldest first.
    std::vector<std::string> RelayedData(const std::string& peer_guid);
    std::int64_t LastUploadSize();
    // What the double holds and heard, one line each, for checks made from outside a program:
    // "user <name> <client GUID>" for every account, "identity <name> <address>:<port>" for every
    // one whose sign-in gave an address, a port and a public key, "session <name>" for every signed-in connection,
    // "<Request> <name>" for each request of the kinds in kRecordedRequests, in the order they came
    // (the name of the sender, or of the account a creation asked for),
    // "GetPeerNetworkIdentity <name> <asked>" for each identity question (the names, or the ids
    // the double does not know, asked about, joined by commas), "PeerInvite <name>" for
    // each invitation queued for a member, "EmailInvite <name> <address>" for each e-mail
    // address an invitation of that member names, "alias <name> <screen name>" for every
    // account with a screen name, "PublicShareFileNotify <name> <pictures>" and
    // "PublicSearch <name> <results>" for the public index, and
    // "pending <name> <ActionType>" for every action still queued for a user.
    std::vector<std::string> Records();

  private:
    HttpResponse Handle(const HttpRequest& request);
    HttpResponse Post(const HttpRequest& request);
    // The user a request comes from: by the session cookie the sign-in set, else by the
    // connection it signed in on, else the last user who signed in.
    std::string Sender(const HttpRequest& request);
    // The answers to the requests the dialogs send, by family, each in its own file
    // (service_double_<family>.cpp); true when the body was theirs and `response` is set.
    // Called with mutex_ held.
    bool AnswerAccount(const HttpRequest& request, HttpResponse* response);
    bool AnswerContacts(const HttpRequest& request, HttpResponse* response);
    bool AnswerSharing(const HttpRequest& request, HttpResponse* response);
    bool AnswerPublic(const HttpRequest& request, HttpResponse* response);
    // "0001" while the user is signed in and its program takes connections on its peer port.
    std::string StatusOf(const std::string& guid);

    struct User {
        std::string guid, machine, username, public_key, address;
        std::string alias;  // the screen name ("" for none given)
        int port = 0;
        bool signed_in = false;
    };
    // A picture a member offered for public search.
    struct SharedPicture {
        std::string owner, file, name, description, md5, rating, type_map, content, signature;
        std::vector<std::string> albums;
    };
    struct Action {
        std::string id, peer_guid, data;
        int type = 0;
    };
    std::mutex mutex_;  // guards everything below
    std::string directory_;
    std::string refused_;
    std::map<std::string, std::string> preset_guids_;  // by user name
    int router_port_ = 0;
    std::map<std::string, HttpsTestServer::Handler> routes_;
    std::map<std::string, User> users_;    // by GUID
    std::map<int, std::string> sessions_;  // connection -> GUID
    std::string last_guid_;
    std::map<std::string, std::deque<Action>> actions_;  // by GUID
    std::set<std::string> held_;                         // user names whose actions wait
    int next_action_ = 1;
    std::int64_t last_upload_ = -1;
    std::vector<std::string> heard_;  // "<Request> <name>", see Records()
    std::map<std::string, SharedPicture> shared_;  // by owner GUID + file GUID
    std::mutex logoff_mutex_;                      // guards the one below
    std::condition_variable logoff_released_;
    bool logoffs_held_ = false;
    std::unique_ptr<HttpsTestServer> server_;
};

// The element text of the first <name>...</name> in `xml` ("" when absent).
std::string XmlElementText(const std::string& xml, const std::string& name);

}  // namespace testsupport
