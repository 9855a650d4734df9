// Calls from this client to another: PeerConnection finds out how a peer can be reached and
// tries its endpoints in order (its local-network address, its external address, the routing
// server it keeps a connection to), each with up to three attempts on pooled connections,
// and a peer request may finally be relayed through the central service. The three work
// items run such calls on the core's client workers and report to the request's handler.
//
// A request that must not arrive twice (chat, comments, coupon claims) is sent again, on the
// same or another endpoint, only while no attempt can have reached the peer: only failed
// connects are retried. Pictures received from a peer count only when its reply verifies (or
// no key is known for it); each endpoint failure updates the contact's flags, so the next
// call starts further down the list. An attempt whose wait ran out is not repeated on its
// endpoint. An answer past the bounds of what was asked (ReplyBoundsFor, AskedPictureBytes) is
// not read further and one that does not parse is not asked for again: either ends the call
// with TNC_SerializationError and leaves the endpoint and the contact's flags as they are.
//
// Threading: a PeerConnection belongs to the worker that runs its work item. Ownership: the
// work items own their request, handler and item lists (see net_core.h for the documents).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "messages/xml_binding.h"
#include "net/net_core.h"
#include "net/net_interfaces.h"
#include "net/peer_request_reader.h"

enum EndpointState : int {
    ENDPOINT_LOCAL_NETWORK = 0,
    ENDPOINT_EXTERNAL_INTERFACE = 1,
    ENDPOINT_ROUTER = 2,
    ENDPOINT_NONE = 3,
};

// "(Local Network)", "(External Interface)", "(Tarvo Router)", "(None)"; "" for other values.
const char* GetEndpointTypeName(int state);
// "http://<address>:<port>".
std::string MakeEndpointURL(const std::string& address, int port);
// True for the requests a peer acts on each time it receives them (chat text and invitations,
// comments, coupon claims).
bool IsNonIdempotentRequest(const peermsg::Message& request);

// Whom a connection may look up at the central service when the contacts lack its addresses.
enum class PeerLookup {
    kAlways,
    // The call answers a peer's request: a peer without a contact row is only the id it claims,
    // so its look-up needs admission and the addresses found are kept for its next request
    // (sender_lookups.h). A contact is looked up as always.
    kAdmittedForStrangers,
};

// The request that made a call to a stranger: its caller's address and whether it was signed
// in the form that may verify.
struct PeerAsker {
    std::string address;
    bool signed_claim = false;
};

// Every call to a peer ends within kPeerCallIdleSeconds and kPeerCallSeconds (peer_limits.h).
// The relay through the service is started only with time left, and then runs within the
// service's own time-outs.
int PeerCallIdleSeconds(int timeout);
// Tests: another bound of a whole call (0: kPeerCallSeconds again).
void TEST_SetPeerCallSeconds(int seconds);

// What a peer's answer may hold, from what it was asked (the bounds of peer_limits.h).
struct PeerReplyBounds {
    XmlBudget xml;           // the peer document in the answer
    PeerFramerLimits wire;   // the answer as it arrives
};
PeerReplyBounds ReplyBoundsFor(const peermsg::Message& request);
// The most bytes a picture asked at width x height may take: a rendition is a JPEG of at most
// that many pixels; an original (0 x 0) as many as a picture record holds.
std::uint64_t AskedPictureBytes(int width, int height);

class PeerConnection {
  public:
    // Looks the peer up in the contacts, else at the central service (stored into the
    // contact), and picks the first endpoint. `timeout`: each wait in seconds, 0 for
    // kPeerCallIdleSeconds (PeerCallIdleSeconds).
    // `asker`: for kAdmittedForStrangers, the request that made the call, whose look-up share
    // it spends.
    PeerConnection(const std::string& peer_id, int timeout, PeerLookup lookup = PeerLookup::kAlways,
                   const PeerAsker& asker = PeerAsker());

    // False when no endpoint is left.
    bool GetEndpointURL(std::string* url, bool* via_router) const;
    // Records that the current endpoint failed (contact flags stored) and moves on.
    void NextEndpoint();
    int endpoint_state() const { return state_; }

    int SendMessage(const peermsg::Message& request, peermsg::Message* response, bool relay_allowed,
                    PeerStanding* standing);
    int SendBinary(const std::vector<ImageTransferItem>& items, peermsg::Message* response);
    // One code per item in `codes` (0 delivered, TNC_Pending coming through the router).
    int RequestBinary(const std::vector<ImageTransferItem>& items, std::vector<int>* codes);
    int FetchNetworkIdentity();
    int RelayViaServer(const peermsg::Message& request, peermsg::Message* response);

  private:
    using Clock = std::chrono::steady_clock;
    bool Usable(int state) const;
    int FirstUsableFrom(int state) const;
    // Whether the call's time is spent (`*result` then says so).
    bool TimeIsUp(int* result) const;

    std::string peer_id_;
    int timeout_;
    Clock::time_point deadline_;
    ContactConnectionInfo record_;
    bool service_knew_none_ = false;  // the service answered a look-up without this peer
    int state_ = ENDPOINT_NONE;
};

// Whether the request asks for a listing (albums, an album's pictures, pictures' records):
// its answer is the largest a peer sends, and one such answer per peer is read at a time.
bool IsListRequest(const peermsg::Message& request);

// A call waiting in a peer's line (net_core.h). Refuse: the call is not made, another call of
// the line carrying what it asked (MergeInto); whoever waits for it hears TNC_Declined.
class PeerCallItem : public ThreadWorkItem {
  public:
    virtual void Refuse() = 0;
    // How this call, about to wait in its peer's line, merges with `waiting`, a call waiting
    // there: kTakenIn when `waiting` now carries what this one asks (this one is then not
    // made), kReplaces when this one asks all `waiting` asks and more lately (it takes that
    // one's place, which is then not made). Called with the line's lock held.
    enum class Merge { kNone, kTakenIn, kReplaces };
    virtual bool MayMerge() const { return false; }
    virtual Merge MergeInto(PeerCallItem& /*waiting*/) { return Merge::kNone; }
};

// Sends one peer request; the handler gets OnClientResponse or OnClientError.
class ClientMessageWorkItem : public PeerCallItem {
  public:
    ClientMessageWorkItem(peermsg::Message* request, std::string peer_id, bool relay_allowed, int timeout,
                          IClientMessageEventHandler* handler);
    ~ClientMessageWorkItem() override;
    bool Run() override;
    void Abandon() override;
    void Refuse() override;
    // A request that only says how things stand now (a status, a relationship, "my albums or
    // profile changed", "what is your status?", "fetch what waits for you") replaces a waiting
    // one of the same kind; a notice of what the user did (NotifyUserAction,
    // NotifyContactAction) is taken into a waiting one of its kind while that has room for its
    // actions (kMaxActionsPerNotice). Only calls with the same relay and time-out merge.
    bool MayMerge() const override;
    Merge MergeInto(PeerCallItem& waiting) override;

  private:
    void Report(int result, std::unique_ptr<peermsg::Message> response, PeerStanding standing);

    peermsg::Message* request_;
    std::string peer_id_;
    bool relay_allowed_;
    int timeout_;
    IClientMessageEventHandler* handler_;
};

// Pushes pictures a peer asked for; the handler gets OnImagesSent or OnSendImagesError. A peer
// without a contact row is looked up only as PeerLookup::kAdmittedForStrangers allows.
class SendImagesWorkItem : public PeerCallItem {
  public:
    SendImagesWorkItem(std::string peer_id, std::vector<ImageTransferItem> items, int timeout,
                       IClientSendImageEventHandler* handler);
    ~SendImagesWorkItem() override;
    bool Run() override;
    void Abandon() override;
    void Refuse() override;
    // Gives the handler back unheard (a push its line refused is answered to its caller).
    IClientSendImageEventHandler* TakeHandler();

  private:
    std::string peer_id_;
    std::vector<ImageTransferItem> items_;
    int timeout_;
    IClientSendImageEventHandler* handler_;
    PeerAsker asker_;  // the request that asked for the pictures
};

// Asks for pictures; every item not pending through the router is reported to the core's
// event handler with OnAttachmentFailure (0 for a picture that arrived).
class RequestImagesWorkItem : public PeerCallItem {
  public:
    RequestImagesWorkItem(std::string peer_id, std::vector<ImageTransferItem> items, int timeout);
    bool Run() override;
    void Abandon() override;  // at the core's shutdown: nothing is reported
    void Refuse() override;

  private:
    std::string peer_id_;
    std::vector<ImageTransferItem> items_;
    int timeout_;
};
