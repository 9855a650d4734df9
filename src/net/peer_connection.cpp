/*
 * Carries a request to one peer over whichever of its addresses works, and brings back the answer.
 * PeerConnection gets the peer's record from the contact store or the service and walks the
 * endpoints in order: local network, external address, router. For each it makes a SoapCall, which
 * borrows a pooled client, makes up to three attempts, and reports whether trying elsewhere still
 * makes sense. One deadline, set when the connection is built, bounds the endpoints and attempts
 * together. The work items at the end run such calls as queued work and tell their handlers or the
 * event handler the outcome.
 */
#include "net/peer_connection.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>

#include "core/data_stream.h"
#include "messages/peermsg_action.h"
#include "messages/peermsg_album.h"
#include "messages/peermsg_envelope.h"
#include "messages/peermsg_listing.h"
#include "messages/srvmsg.h"
#include "messages/xml_binding.h"
#include "net/client_pool.h"
#include "net/http_pool.h"
#include "net/net_result.h"
#include "net/peer_internal.h"
#include "net/peer_signing.h"
#include "net/sender_lookups.h"
#include "net/stranger_budget.h"

namespace {

using Clock = std::chrono::steady_clock;
// The first try and at most two repeats, each repeat on a renewed client.
constexpr int kAttempts = 3;
// An attempt or an endpoint begun with less of the whole call's time left than this would only
// be cut off; and an attempt's own end, rounded to the millisecond, may come a moment before
// the call's.
constexpr std::chrono::seconds kTooLateToTry{1};
// With 0.8 seconds left this is true and nothing new is begun; with 5 seconds left it is false.
// The attempt loops ask it from the second attempt on, since PeerConnection has asked it before
// making the call.
bool TooLate(Clock::time_point deadline) {
    return Clock::now() + kTooLateToTry >= deadline;
}
// These codes arrive in the answer's ACK. The router's two turn a delivered answer into a failed
// endpoint in SendMessage; the other two are matched picture by picture in MapItemResults.
constexpr int kErrorRouterNoPeer = 1003;
constexpr int kErrorRouterFailed = 1004;
constexpr int kErrorInvalidId = 1006;
constexpr int kErrorSizeTooLarge = 1008;

std::string OwnGuid() {
    std::string guid;
    if (TarvoNetCore* core = TarvoNetCore::Instance())
        core->GetProperty("ClientGUID", &guid, /*required=*/true);
    return guid;
}

// Null when there is no core or no handler set, so callers test it before calling through it. The
// same holds for Contacts below.
ITarvoNetEventHandler* Events() {
    TarvoNetCore* core = TarvoNetCore::Instance();
    return core ? core->GetEventHandler() : nullptr;
}

ITarvoNetDatabase* Contacts() {
    TarvoNetCore* core = TarvoNetCore::Instance();
    return core ? core->GetDatabase() : nullptr;
}

// Each picture carries its token along with its id, because the pair is what an arriving picture
// is matched by: the same file may be asked for twice under different tokens. The direct and the
// routed request both use this document.
peermsg::Message RequestImageDocument(const std::vector<ImageTransferItem>& items) {
    peermsg::Message message;
    message.request = std::make_unique<peermsg::Request>();
    message.request->RequestImage = std::make_unique<peermsg::RequestImage>();
    for (const ImageTransferItem& item : items) {
        peermsg::RequestImageInfo info;
        info.FileGUID = item.file_id;
        info.ResX = item.width;
        info.ResY = item.height;
        info.Token = item.token;
        message.request->RequestImage->RequestImageInfo.push_back(std::move(info));
    }
    return message;
}

// The answer's text on the wire: the peer document travels escaped inside the envelope, where
// each markup character grows to at most four bytes.
constexpr std::uint64_t kEnvelopeBytes = 64 * 1024;
// A document of 1,000 bytes may take 4 * 1,000 + 65,536 = 69,536 bytes on the wire. The widening
// to 64 bits comes before the multiplication, so a large document cannot wrap where size_t is 32
// bits.
std::uint64_t WireBytesOf(std::size_t document_bytes) {
    return 4 * static_cast<std::uint64_t>(document_bytes) + kEnvelopeBytes;
}
// A DIME record's header, options, id and type around a picture's bytes.
constexpr std::uint64_t kDimeRecordOverhead = 12 + 3 * (64 * 1024 + 4);

// A listing's records are read as its text is parsed (peermsg_listing.h), never more of them
// than an answer may list.
void ReadAnswer(const peermsg::Message& request, const std::string& text, const XmlBudget& budget,
                peermsg::Message* answer) {
    using peermsg::Response;
    // The kind of the request, not the content of the answer, chooses how the text is read. A peer
    // therefore cannot get the streamed reading, with its long lists, by answering a small request
    // with a listing. GetAlbumFileList gets wider bounds in ReplyBoundsFor but is parsed by the
    // last branch.
    const peermsg::Request* r = request.request.get();
    if (r && r->GetAlbumFileInfoList) {
        peermsg::ReadStreamedListing(text, budget, &Response::GetAlbumFileInfoListResponse,
                                     &peermsg::GetAlbumFileInfoListResponse::FileInfo, kMaxListedPictures,
                                     answer);
    } else if (r && r->GetFileInfo) {
        // A request naming 3 files accepts at most 3 records, however many the answer holds.
        peermsg::ReadStreamedListing(text, budget, &Response::GetFileInfoResponse,
                                     &peermsg::GetFileInfoResponse::FileInfo,
                                     std::min(r->GetFileInfo->FileGUID.size(), kMaxListedPictures), answer);
    } else if (r && r->GetAlbumInfoList) {
        peermsg::ReadStreamedListing(text, budget, &Response::GetAlbumInfoListResponse,
                                     &peermsg::GetAlbumInfoListResponse::AlbumInfo, kMaxListedAlbums, answer);
    } else {
        ParseFromString(text, *answer, budget);
    }
}

// One endpoint's exchange on a pooled connection, with up to three attempts on fresh ones.
class SoapCall {
  public:
    // The client is taken in the body, once the members are set: Take reads url_, timeout_ and
    // deadline_.
    SoapCall(std::string url, std::string peer_id, std::string public_key, bool via_router, int timeout,
             bool resend_allowed, Clock::time_point deadline)
        : url_(std::move(url)),
          peer_id_(std::move(peer_id)),
          public_key_(std::move(public_key)),
          via_router_(via_router),
          timeout_(timeout),
          resend_allowed_(resend_allowed),
          deadline_(deadline) {
        Take();
    }
    // The client goes back to the pool whatever the outcome, also when an exception leaves the
    // call.
    ~SoapCall() { Give(); }

    // True when a failed exchange may have reached the peer and must not be repeated.
    bool reached_peer() const { return reached_peer_; }
    // True when the peer answered with what cannot be read (too large, malformed): the endpoint
    // works, and asking again brings the same.
    bool answered_badly() const { return answered_badly_; }

    // Sends the request, judges the signature, then parses. The signature is judged on the body's
    // text as it was received, since writing the parsed message out again need not give the same
    // bytes. The verdict goes to the caller through standing and does not change the result
    // returned here.
    int SendMessage(const peermsg::Message& request, peermsg::Message* response, PeerStanding* standing) {
        const PeerReplyBounds bounds = ReplyBoundsFor(request);
        try {
            PeerSoapMessage reply;
            const int result =
                CallSendMessage(SerializeToString(request), bounds.wire, bounds.xml.max_bytes, &reply);
            if (result != TNC_OK) return result;
            const PeerStanding judged = VerifyMessageSignature(reply.body, public_key_, reply.signature);
            if (standing) *standing = judged;
            ReadAnswer(request, reply.body, bounds.xml, response);
        } catch (const XMLBindingException& error) {
            // SerializeToString stands inside the same try, so a request that cannot be written
            // ends here too. With answered_badly_ set, PeerConnection stops instead of marking the
            // endpoint as failed and going on.
            NetLog(kLogWarning, "%s: the answer could not be read: %s", peer_id_.c_str(), error.what());
            answered_badly_ = true;
            return TNC_SerializationError;
        }
        // An ACK with an error is still a delivered answer, and most codes are left in the
        // response for the caller under TNC_OK. The codes below say that the intended peer was not
        // reached, so they become failures; with both flags still false, PeerConnection moves on
        // to the next endpoint.
        if (response->response && response->response->ACK && !response->response->ACK->Error.empty()) {
            const int code = response->response->ACK->Error.front().ErrorCode;
            if (code == kErrorRouterNoPeer || code == kErrorRouterFailed) return TNC_NotConnectedToRouter;
            if (code == peermsg::kErrorWrongTarget) return TNC_WrongDestination;
        }
        return TNC_OK;
    }

    // Pushes pictures to the peer. The signed document holds an empty SendImage; the pictures
    // travel beside it as attachments, each with its id and token.
    int SendBinary(const std::vector<ImageTransferItem>& items, peermsg::Message* response) {
        peermsg::Message document;
        document.request = std::make_unique<peermsg::Request>();
        document.request->SendImage = std::make_unique<peermsg::SendImage>();
        std::string text;
        try {
            text = SerializeToString(document);
        } catch (const XMLBindingException&) {
            return TNC_SerializationError;
        }
        // Signed once before the loop, so that each attempt sends the very same message.
        const PeerSoapMessage message = FillSignedMessage(text);
        const std::string own = OwnGuid();
        ITarvoNetEventHandler* events = Events();
        int result = TNC_Error;
        PeerSoapMessage reply;
        // The answer to pictures pushed is an acknowledgement: no pictures come back.
        PeerFramerLimits limits;
        limits.message_bytes = WireBytesOf(kPeerXmlBudget.max_bytes);
        limits.attachment_bytes = 0;
        limits.dime_body_bytes = limits.message_bytes;
        // The pictures are made once (a size not kept is a decode of its original) and sent
        // again from the start on each attempt. Each send gives one reference of a source back
        // (AttachmentStreams::ReleaseSource); this call holds one of its own until it is done.
        std::vector<PeerSoapAttachment> pictures;
        for (const ImageTransferItem& item : items) {
            FileSourceInfo info;
            // A picture for which the handler does not return TNC_OK is left out, and the rest are
            // still sent. No result of its own is reported for it.
            if (events && events->OnFileRequest(peer_id_, item.file_id, item.width, item.height,
                                                PeerStanding::kVerified, &info) == TNC_OK)
                pictures.push_back(BuildImageAttachment(peer_id_, item.file_id, item.token, info));
        }
        // Take a source that comes with one reference. This makes it 2, the first send brings it
        // to 1, a second attempt adds one and its send takes it off again, and the Release after
        // the loop drops the last. Without the extra reference the source could be gone before a
        // repeat.
        for (const PeerSoapAttachment& picture : pictures)
            if (picture.source) static_cast<CLiveDataSource*>(picture.source)->AddRef();
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            // Leaving the loop here keeps the result of the attempt before, which says more than a
            // bare lack of time.
            if (attempt > 0 && TooLate(deadline_)) break;
            if (attempt > 0) {
                Renew();
                for (const PeerSoapAttachment& picture : pictures) {
                    if (!picture.source) continue;
                    auto* source = static_cast<CLiveDataSource*>(picture.source);
                    // Pays for the reference that the coming send gives back. It must come after
                    // the time check above, or an attempt that is not made would leave a reference
                    // nobody releases.
                    source->AddRef();
                    // The failed attempt may have read part of the picture, so reading starts over
                    // from its first byte. A source that reports no size is left where it stands.
                    if (source->GetSize() > 0) source->Seek(0);
                }
            }
            // Set inside the loop because Renew may have put another client in place, which knows
            // nothing of this call's limits.
            client_->SetReplyLimits(limits);
            client_->SetReplyTextLimit(kPeerXmlBudget.max_bytes);
            AttachmentStreams streams(events, nullptr);
            client_->SetStreams(&streams);
            result = client_->SendBinary(url_, own, peer_id_, message, pictures, &reply);
            // The streams object lives for one turn of the loop. The client outlives it and may go
            // back to the pool, so it must not keep the pointer.
            client_->SetStreams(nullptr);
            // The order matters: a success asks nothing further, Unrepeatable may replace the
            // result, and MayTryAgain is asked only about a failure that could be repeated.
            if (result == TNC_OK || Unrepeatable(&result) || !MayTryAgain()) break;
        }
        for (const PeerSoapAttachment& picture : pictures)
            if (picture.source) static_cast<CLiveDataSource*>(picture.source)->Release();
        if (result != TNC_OK) return result;
        // An empty body is accepted as success and leaves the response as the caller passed it.
        if (!reply.body.empty()) {
            try {
                ParseFromString(reply.body, *response, kPeerXmlBudget);
            } catch (const XMLBindingException&) {
                answered_badly_ = true;
                return TNC_SerializationError;
            }
        }
        return TNC_OK;
    }

    // Asks for pictures and gives one code for each item. The pending set starts with all of them;
    // what is still in it after a good exchange has not arrived. Codes are filled on the failing
    // paths too, so that the caller has an answer for each picture.
    int RequestBinary(const std::vector<ImageTransferItem>& items, std::vector<int>* codes) {
        PendingAttachmentSet pending;
        for (const ImageTransferItem& item : items) pending.insert({item.file_id, item.token});
        codes->clear();
        peermsg::Message response;
        if (via_router_) {
            // Through the router only the acknowledgement comes back in this exchange. The
            // pictures stay in pending, and MapItemResults marks them as awaited, not as failed.
            const int result = SendMessage(RequestImageDocument(items), &response, nullptr);
            MapItemResults(items, codes, response, pending, result, /*direct=*/false);
            return result;
        }
        const int result = RequestBinaryDirect(items, &response, &pending);
        MapItemResults(items, codes, response, pending, result, /*direct=*/true);
        return result;
    }

  private:
    void Take() {
        ClientConnectionPool* pool = ClientConnectionPool::Instance();
        // Without a pool the call works on a client of its own, which Give then simply destroys.
        client_ = pool ? pool->Acquire(url_) : std::make_unique<PeerSoapClient>();
        // This bounds the silence on the line; SetCallSeconds below bounds the whole exchange, so
        // a peer that keeps sending slowly is cut off as well.
        client_->SetTimeouts(PeerCallIdleSeconds(timeout_));
        // What is left of the whole call's time, across its endpoints and attempts.
        const auto left =
            std::chrono::duration_cast<std::chrono::seconds>(deadline_ - Clock::now()).count() + 1;
        // The cast drops the fraction and the added 1 makes up for it: 12.4 seconds left give 13,
        // and a deadline already past is raised to 1. The bound above keeps the value within int
        // before the cast.
        client_->SetCallSeconds(static_cast<int>(std::clamp<long long>(left, 1, kPeerCallSeconds)));
    }
    // Ends the loan. After this client_ is empty until Take fills it, so nothing may use it in
    // between.
    void Give() {
        ClientConnectionPool* pool = ClientConnectionPool::Instance();
        if (pool) pool->Release(url_, std::move(client_));
        client_.reset();
    }
    // Besides changing the client this works out the time left anew, so a third attempt gets what
    // the first two have not used.
    void Renew() {
        Give();
        Take();
    }
    // After a failed attempt: an answer over its limits is not asked for again, and a peer that
    // let a wait run out is not waited for again on this endpoint. The first ends the call as an
    // unreadable answer.
    bool Unrepeatable(int* result) {
        // Asked before the timeout, because a refused answer proves that the endpoint works and
        // must be recorded as a bad answer, not as an unreachable peer.
        if (client_->LastReplyRefused()) {
            NetLog(kLogWarning, "%s: the answer was larger than what was asked for allows; not read.",
                   peer_id_.c_str());
            answered_badly_ = true;
            *result = TNC_SerializationError;
            return true;
        }
        if (client_->LastCallTimedOut()) {
            NetLog(kLogInfo, "%s: no answer in time.", peer_id_.c_str());
            // Ends the attempts on this endpoint in either case. The flag decides about the
            // others: a request that may be repeated goes on to the next endpoint, while a chat
            // message that may have arrived stops the whole call.
            reached_peer_ = reached_peer_ || (!resend_allowed_ && client_->LastCallMayHaveReachedPeer());
            return true;
        }
        return false;
    }

    // After a failed attempt: again, unless this request must not arrive twice and the
    // failed attempt may have delivered it.
    bool MayTryAgain() {
        // A chat message whose connection was never made may be tried again. Once it may have been
        // delivered, reached_peer_ is set, and PeerConnection then uses neither another endpoint
        // nor the relay.
        if (resend_allowed_ || !client_->LastCallMayHaveReachedPeer()) return true;
        reached_peer_ = true;
        return false;
    }

    // The attempts of SendMessage. The message is signed once, and the limits are given to the
    // client anew on each attempt because Renew may have changed it.
    int CallSendMessage(const std::string& text, const PeerFramerLimits& limits, std::size_t text_limit,
                        PeerSoapMessage* reply) {
        const PeerSoapMessage message = FillSignedMessage(text);
        const std::string own = OwnGuid();
        int result = TNC_Error;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            if (attempt > 0 && TooLate(deadline_)) break;
            if (attempt > 0) Renew();
            client_->SetReplyLimits(limits);
            client_->SetReplyTextLimit(text_limit);
            result = client_->SendMessage(url_, own, peer_id_, message, reply);
            if (result == TNC_OK || Unrepeatable(&result) || !MayTryAgain()) break;
        }
        return result;
    }

    // Fetches pictures in the reply itself. They are written out while the reply is still being
    // read, before its signature can be judged, so each attempt ends in a Commit that keeps or
    // drops them.
    int RequestBinaryDirect(const std::vector<ImageTransferItem>& items, peermsg::Message* response,
                            PendingAttachmentSet* pending) {
        std::string text;
        try {
            text = SerializeToString(RequestImageDocument(items));
        } catch (const XMLBindingException&) {
            return TNC_SerializationError;
        }
        const PeerSoapMessage message = FillSignedMessage(text);
        const std::string own = OwnGuid();
        int result = TNC_Error;
        PeerSoapBinaryReply reply;
        // Each picture may take what its asked size allows; the answer as a whole that and the
        // acknowledgement.
        std::map<std::pair<std::string, std::string>, std::uint64_t> caps;
        PeerFramerLimits limits;
        // Limits for two pictures of 100 by 100, where kMaxPeerAttachmentBytes allows it: each may
        // take 302,144 bytes, so that is attachment_bytes, and dime_body_bytes grows by 2 *
        // (302,144 + 196,632) = 997,552 over the message's own share.
        limits.message_bytes = WireBytesOf(kPeerXmlBudget.max_bytes);
        limits.attachment_bytes = 0;
        limits.dime_body_bytes = limits.message_bytes;
        for (const ImageTransferItem& item : items) {
            const std::uint64_t cap = AskedPictureBytes(item.width, item.height);
            caps[{item.file_id, item.token}] = cap;
            // The framer has one limit for all attachments, so it must fit the largest picture
            // asked for. The caps given to the streams hold each picture to its own size.
            limits.attachment_bytes = std::max(limits.attachment_bytes, cap);
            limits.dime_body_bytes += cap + kDimeRecordOverhead;
        }
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            if (attempt > 0 && TooLate(deadline_)) break;
            if (attempt > 0) Renew();
            // Made anew for each attempt, so that pictures begun in a failed exchange do not mix
            // with those of the next.
            AttachmentStreams streams(Events(), pending);
            streams.SetAsked(caps);
            client_->SetReplyLimits(limits);
            client_->SetReplyTextLimit(kPeerXmlBudget.max_bytes);
            client_->SetStreams(&streams);
            result = client_->RequestBinary(url_, own, peer_id_, message, &reply);
            client_->SetStreams(nullptr);
            // Asked before the result and the signature, since an answer that broke its own
            // announced size is dropped even if the exchange ended well. Leaving by break skips
            // the second Commit below.
            if (streams.overran()) {
                NetLog(kLogWarning, "%s: a picture ran past the size it announced; the answer is dropped.",
                       peer_id_.c_str());
                streams.Commit(false);
                // The streams may have taken items off the set as the pictures came in. Putting
                // all of them back keeps a dropped picture from counting as delivered.
                for (const ImageTransferItem& item : items) pending->insert({item.file_id, item.token});
                answered_badly_ = true;
                result = TNC_SerializationError;
                break;
            }
            // The pictures were written while the reply was read; they count when the reply
            // comes from the peer we asked (or we hold no key to tell).
            const bool genuine = result == TNC_OK && reply.message &&
                                 VerifyMessageSignature(reply.message->body, public_key_,
                                                        reply.message->signature) != PeerStanding::kNotVerified;
            streams.Commit(genuine);
            if (result == TNC_OK && !genuine) {
                NetLog(kLogWarning, "%s: the pictures' reply does not carry the peer's signature; dropped.",
                       peer_id_.c_str());
                // The result stays TNC_OK, so there is no repeat and the endpoint is not marked as
                // failed. With the items pending again, MapItemResults turns each into
                // TNC_RemoteError, unless the acknowledgement gives it another code.
                for (const ImageTransferItem& item : items) pending->insert({item.file_id, item.token});
            }
            if (result == TNC_OK || Unrepeatable(&result) || !MayTryAgain()) break;
        }
        if (result != TNC_OK) return result;
        if (reply.message && !reply.message->body.empty()) {
            try {
                ParseFromString(reply.message->body, *response, kPeerXmlBudget);
            } catch (const XMLBindingException&) {
                answered_badly_ = true;
                return TNC_SerializationError;
            }
        }
        return TNC_OK;
    }

    // Gives one code for each item, in the items' order. Say the exchange went well, the ACK
    // refuses A, and B has not come: A gets TNC_Declined, while B gets TNC_RemoteError from a
    // direct call or TNC_Pending from a routed one. If the exchange failed and no error names the
    // item, it gets the exchange's result.
    static void MapItemResults(const std::vector<ImageTransferItem>& items, std::vector<int>* codes,
                               const peermsg::Message& response, const PendingAttachmentSet& pending,
                               int result, bool direct) {
        const peermsg::ACK* ack = response.response ? response.response->ACK.get() : nullptr;
        for (const ImageTransferItem& item : items) {
            int code = result;
            if (ack) {
                for (const peermsg::Error& error : ack->Error) {
                    // Errors name a file and no token, so two sizes of one file get the same code.
                    if (error.ErrorContext != item.file_id) continue;
                    switch (error.ErrorCode) {
                        case peermsg::kErrorNoRequest:
                        case kErrorInvalidId:
                            code = TNC_InvalidParameter;
                            break;
                        case peermsg::kErrorRefused:
                            code = TNC_Declined;
                            break;
                        case kErrorSizeTooLarge:
                            code = TNC_SizeTooLarge;
                            break;
                        default:
                            code = TNC_RemoteError;
                    }
                    // Leaves the loop over the errors, so the first error naming the file counts.
                    // The breaks inside the switch only leave the switch.
                    break;
                }
            }
            // An item the peer has named in an error keeps that code, although it is pending too.
            if (code == TNC_OK && pending.count({item.file_id, item.token}))
                code = direct ? TNC_RemoteError : TNC_Pending;
            codes->push_back(code);
        }
    }

    std::string url_;
    std::string peer_id_;
    std::string public_key_;
    bool via_router_;
    int timeout_;
    bool resend_allowed_;
    Clock::time_point deadline_;  // the whole call's
    // Both flags are read by PeerConnection after a failure, to choose between stopping and trying
    // the next endpoint.
    bool reached_peer_ = false;
    bool answered_badly_ = false;
    std::unique_ptr<PeerSoapClient> client_;
};

}  // namespace

// Zero or less stands for the usual idle wait. A larger wish is cut to kPeerCallSeconds, as
// waiting longer than a whole call may last would have no effect.
int PeerCallIdleSeconds(int timeout) {
    return timeout > 0 ? std::min(timeout, kPeerCallSeconds) : kPeerCallIdleSeconds;
}

// Works out how large an answer may be from what was asked, before anything is sent. The reading
// budget comes first and the wire limits follow from it, so the two cannot drift apart.
PeerReplyBounds ReplyBoundsFor(const peermsg::Message& request) {
    XmlBudget xml = kPeerXmlBudget;
    if (const peermsg::Request* r = request.request.get()) {
        std::size_t bytes = 0, nodes = 0;
        if (r->GetAlbumFileInfoList) {
            bytes = kMaxListedPictures * kListedPictureBytes;
            nodes = kMaxListedPictures * kListedPictureNodes;
        } else if (r->GetFileInfo) {
            // Asking for 3 files allows 3 times kListedPictureBytes and kListedPictureNodes;
            // asking for more than kMaxListedPictures allows no more than that many.
            const std::size_t asked = std::min(r->GetFileInfo->FileGUID.size(), kMaxListedPictures);
            bytes = asked * kListedPictureBytes;
            nodes = asked * kListedPictureNodes;
        } else if (r->GetAlbumFileList) {
            bytes = kMaxListedPictures * kListedGuidBytes;
            nodes = kMaxListedPictures;
        } else if (r->GetAlbumInfoList) {
            bytes = kMaxListedAlbums * kListedAlbumBytes;
            nodes = kMaxListedAlbums * kListedAlbumNodes;
        }
        // A listing is its list and an acknowledgement.
        if (nodes > 0) {
            // Nodes are 0 for a request that is no listing, and also for a GetFileInfo naming no
            // file; both keep the plain budget.
            xml.max_bytes = kListAnswerBytes + bytes;
            xml.max_nodes = kListAnswerNodes + nodes;
            xml.max_filler_nodes = kMaxListingFillerNodes;
        }
    }
    PeerReplyBounds bounds{xml, {}};
    bounds.wire.message_bytes = WireBytesOf(xml.max_bytes);
    // A peer request's answer carries no pictures.
    bounds.wire.attachment_bytes = 0;
    bounds.wire.dime_body_bytes = bounds.wire.message_bytes;
    return bounds;
}

// The most bytes a picture of the asked size may take. At 100 by 100 that is 4 * 10,000 + 262,144
// = 302,144. A side of zero or less gives no pixel count to reckon with, so the general maximum
// applies.
std::uint64_t AskedPictureBytes(int width, int height) {
    if (width <= 0 || height <= 0) return kMaxPeerAttachmentBytes;
    // Four bytes a pixel is more than any JPEG of those pixels takes, and the headers, the
    // camera's tags and the tables come on top.
    constexpr std::uint64_t kHeaders = 256 * 1024;
    // Reckoned in 64 bits: 40,000 by 40,000 already gives 6.4 billion bytes, past 32 bits. Even
    // two sides of the largest 32-bit int stay below 2^64, so the sum cannot wrap and slip under
    // the maximum.
    const std::uint64_t bytes = std::uint64_t{4} * static_cast<std::uint64_t>(width) *
                                    static_cast<std::uint64_t>(height) + kHeaders;
    return std::min<std::uint64_t>(bytes, kMaxPeerAttachmentBytes);
}

// An unknown state gives an empty text and not null, because NextEndpoint joins the result to a
// string.
const char* GetEndpointTypeName(int state) {
    switch (state) {
        case ENDPOINT_LOCAL_NETWORK:
            return "(Local Network)";
        case ENDPOINT_EXTERNAL_INTERFACE:
            return "(External Interface)";
        case ENDPOINT_ROUTER:
            return "(Tarvo Router)";
        case ENDPOINT_NONE:
            return "(None)";
        default:
            return "";
    }
}

std::string MakeEndpointURL(const std::string& address, int port) {
    char url[1024];
    std::snprintf(url, sizeof(url), "http://%s:%d", address.c_str(), port);
    return url;
}

bool IsListRequest(const peermsg::Message& request) {
    const peermsg::Request* r = request.request.get();
    return r && (r->GetAlbumInfoList || r->GetAlbumFileInfoList || r->GetFileInfo || r->GetAlbumFileList);
}

// These requests would show or count twice if delivered twice. SendMessage forbids their
// repetition once an attempt may have arrived, so a new request with such an effect has to be
// added here.
bool IsNonIdempotentRequest(const peermsg::Message& request) {
    const peermsg::Request* r = request.request.get();
    return r && (r->SendChatMessage || r->SendChatInvite || r->SendComment || r->ClaimCoupon);
}

namespace {
// Read when a connection is built, so a change reaches later connections and leaves running ones
// alone. It is atomic because the two may happen on different threads.
std::atomic<int> g_call_seconds{kPeerCallSeconds};
}  // namespace

void TEST_SetPeerCallSeconds(int seconds) {
    g_call_seconds = seconds > 0 ? seconds : kPeerCallSeconds;
}

// Writes the result only when it returns true; otherwise the error of the last endpoint stands.
bool PeerConnection::TimeIsUp(int* result) const {
    if (!TooLate(deadline_)) return false;
    NetLog(kLogInfo, "%s: the call ran out of time.", peer_id_.c_str());
    *result = TNC_CommFailure;
    return true;
}

// Finds out where the peer can be reached: from the contact store, else from a lookup kept
// earlier, else from the service. The early returns leave the starting endpoint unset, as there is
// no address to try.
PeerConnection::PeerConnection(const std::string& peer_id, int timeout, PeerLookup lookup,
                               const PeerAsker& asker)
    : peer_id_(peer_id),
      timeout_(timeout),
      deadline_(Clock::now() + std::chrono::seconds(g_call_seconds.load())) {
    ITarvoNetDatabase* contacts = Contacts();
    const int found = contacts ? contacts->GetContactConnection(peer_id_, kCCI_All, &record_) : TNC_NoRecord;
    if (found != TNC_OK) {
        ContactConnectionInfo row;
        // A stranger is a peer the store has no row for. Asking with no fields tells a contact
        // whose connection details are missing from one that is not there, and a contact is looked
        // up without admission. With no store at hand, the peer counts as a stranger.
        const bool stranger = lookup == PeerLookup::kAdmittedForStrangers &&
                              !(contacts && contacts->GetContactConnection(peer_id_, 0, &row) == TNC_OK);
        if (!stranger) {
            if (FetchNetworkIdentity() != TNC_OK) return;
        } else if (!KeptSenderLookup(peer_id_, &record_)) {
            // Asked after the kept lookups, so an answer already at hand uses up no admission.
            if (!AdmitSenderLookup(peer_id_, asker.address, asker.signed_claim)) {
                NetLog(kLogInfo, "%s was not looked up: it was asked about lately or too many were.",
                       peer_id_.c_str());
                return;
            }
            const int looked_up = FetchNetworkIdentity();
            // Noted when the service has really answered, with the peer or without it. A failed
            // exchange says nothing about the peer and is not noted.
            if (looked_up == TNC_OK || service_knew_none_) NoteLookedUp(peer_id_, looked_up == TNC_OK);
            if (looked_up != TNC_OK) return;
            // Kept so that the next connection to this stranger finds the record without asking
            // the service again.
            KeepSenderLookup(peer_id_, record_);
        }
    }
    state_ = FirstUsableFrom(ENDPOINT_LOCAL_NETWORK);
}

// An endpoint is tried only with an address to go to; a peer without a router host is still
// tried at the addresses it has.
bool PeerConnection::Usable(int state) const {
    // FetchNetworkIdentity sets local_network to false, so a peer just looked up starts at its
    // external address or the router. NextEndpoint clears or sets the same flags when an endpoint
    // fails.
    switch (state) {
        case ENDPOINT_LOCAL_NETWORK:
            return record_.local_network && !record_.internal_address.empty();
        case ENDPOINT_EXTERNAL_INTERFACE:
            return !record_.firewalled && !record_.external_address.empty();
        case ENDPOINT_ROUTER:
            return !record_.router_host.empty();
        default:
            return false;
    }
}

// Relies on the endpoint values rising from local network through external to router, with
// ENDPOINT_NONE after them. For a firewalled peer with a router host, starting at the external
// address gives the router.
int PeerConnection::FirstUsableFrom(int state) const {
    for (int s = state; s < ENDPOINT_NONE; ++s) {
        if (Usable(s)) return s;
    }
    return ENDPOINT_NONE;
}

// False in ENDPOINT_NONE, which is what ends the loops over the endpoints; the outputs are then
// left as they were.
bool PeerConnection::GetEndpointURL(std::string* url, bool* via_router) const {
    switch (state_) {
        case ENDPOINT_LOCAL_NETWORK:
            *url = MakeEndpointURL(record_.internal_address, record_.internal_port);
            *via_router = false;
            return true;
        case ENDPOINT_EXTERNAL_INTERFACE:
            *url = MakeEndpointURL(record_.external_address, record_.external_port);
            *via_router = false;
            return true;
        case ENDPOINT_ROUTER:
            *url = MakeEndpointURL(record_.router_host, record_.router_port);
            *via_router = true;
            return true;
        default:
            return false;
    }
}

// Gives up the current endpoint and moves to the next usable one. The state only moves forward, so
// the loops calling this come to an end.
void PeerConnection::NextEndpoint() {
    // Put together before the state changes, so that it names the endpoint that failed.
    std::string line =
        peer_id_ + " (" + record_.alias + "): connection type: " + GetEndpointTypeName(state_) + " failed - ";
    ITarvoNetDatabase* contacts = Contacts();
    switch (state_) {
        case ENDPOINT_LOCAL_NETWORK:
            // Written to the contact store as well, so that a later connection reading the record
            // does not start with the address that just failed. The external address is treated
            // alike through the firewalled flag; a failed router is not recorded.
            record_.local_network = false;
            if (contacts) contacts->UpdateContactConnection(peer_id_, kCCI_LocalNetwork, record_);
            state_ = FirstUsableFrom(ENDPOINT_EXTERNAL_INTERFACE);
            break;
        case ENDPOINT_EXTERNAL_INTERFACE:
            record_.firewalled = true;
            if (contacts) contacts->UpdateContactConnection(peer_id_, kCCI_Firewalled, record_);
            state_ = FirstUsableFrom(ENDPOINT_ROUTER);
            break;
        default:
            state_ = ENDPOINT_NONE;
    }
    line += state_ == ENDPOINT_NONE ? std::string("giving up.. cannot reach any endpoints")
                                    : std::string("now trying: ") + GetEndpointTypeName(state_);
    NetLog(kLogInfo, "%s", line.c_str());
}

// Tries each endpoint and then, if allowed, the service's relay. TNC_CannotResolvePeer is returned
// when no endpoint was there to try and no relay was made.
int PeerConnection::SendMessage(const peermsg::Message& request, peermsg::Message* response,
                                bool relay_allowed, PeerStanding* standing) {
    int result = TNC_CannotResolvePeer;
    const bool resend_allowed = !IsNonIdempotentRequest(request);
    std::string url;
    bool via_router = false;
    while (GetEndpointURL(&url, &via_router)) {
        if (TimeIsUp(&result)) break;
        // Made for one endpoint and destroyed at the end of the turn, which returns its client to
        // the pool before the next endpoint is tried.
        SoapCall call(url, peer_id_, record_.public_key, via_router, timeout_, resend_allowed, deadline_);
        *response = peermsg::Message();
        result = call.SendMessage(request, response, standing);
        if (result == TNC_OK) return TNC_OK;
        // The peer may hold the request already: neither another endpoint nor the relay. An
        // answer that cannot be read came from a working endpoint, which stays as it is.
        if (call.reached_peer() || call.answered_badly()) return result;
        NextEndpoint();
    }
    // Reached with no usable endpoint too, so a peer known to have no address can still be sent a
    // relayed message. When the time has run out, TimeIsUp turns the result into TNC_CommFailure.
    if (relay_allowed && !TimeIsUp(&result)) return RelayViaServer(request, response);
    return result;
}

// Like SendMessage but without the relay, and with repeats allowed even when an attempt may have
// arrived. A bad answer ends it, since the endpoint works.
int PeerConnection::SendBinary(const std::vector<ImageTransferItem>& items, peermsg::Message* response) {
    int result = TNC_CannotResolvePeer;
    std::string url;
    bool via_router = false;
    while (GetEndpointURL(&url, &via_router)) {
        if (TimeIsUp(&result)) break;
        SoapCall call(url, peer_id_, record_.public_key, via_router, timeout_, /*resend_allowed=*/true,
                      deadline_);
        result = call.SendBinary(items, response);
        if (result == TNC_OK || call.answered_badly()) return result;
        NextEndpoint();
    }
    return result;
}

int PeerConnection::RequestBinary(const std::vector<ImageTransferItem>& items, std::vector<int>* codes) {
    int result = TNC_CannotResolvePeer;
    codes->clear();
    std::string url;
    bool via_router = false;
    while (GetEndpointURL(&url, &via_router)) {
        if (TimeIsUp(&result)) break;
        SoapCall call(url, peer_id_, record_.public_key, via_router, timeout_, /*resend_allowed=*/true,
                      deadline_);
        // Clears the codes at its start, so after several endpoints they tell of the last one
        // tried.
        result = call.RequestBinary(items, codes);
        if (result == TNC_OK) return TNC_OK;
        // Breaks and does not return, so that the line after the loop still sees to the codes.
        if (call.answered_badly()) break;
        NextEndpoint();
    }
    // Empty codes mean that no endpoint was tried. Three items then get three times
    // TNC_CannotResolvePeer, so the caller can report each picture.
    if (codes->empty()) codes->assign(items.size(), TNC_CannotResolvePeer);
    return result;
}

// Asks the service for the peer's addresses and public key, fills record_ and stores it. On
// failure record_ is left untouched.
int PeerConnection::FetchNetworkIdentity() {
    srvmsg::Message request;
    request.request = std::make_unique<srvmsg::Request>();
    request.request->GetPeerNetworkIdentity = std::make_unique<srvmsg::GetPeerNetworkIdentity>();
    request.request->GetPeerNetworkIdentity->PeerGUID.push_back(peer_id_);
    srvmsg::Message reply;
    if (PostServerMessage(GetServerURL(), request, &reply) != TNC_OK) return TNC_CannotResolvePeer;
    if (!reply.response || !reply.response->GetPeerNetworkIdentityResponse) return TNC_CannotResolvePeer;
    for (const srvmsg::PeerNetworkIdentity& identity :
         reply.response->GetPeerNetworkIdentityResponse->PeerNetworkIdentity) {
        // The id is compared exactly, letter case included. An entry without network details is
        // passed over, as it gives no address to try.
        if (identity.PeerGUID != peer_id_ || !identity.NetworkInfo) continue;
        const srvmsg::NetworkInfo& info = *identity.NetworkInfo;
        record_.status = identity.Status;
        record_.public_key = identity.PublicKey;
        record_.firewalled = info.IsFirewalled;
        record_.local_network = false;
        record_.internal_address = info.InternalIPAddress;
        record_.internal_port = info.InternalPort;
        record_.external_address = info.ExternalIPAddress;
        record_.external_port = info.ExternalPort;
        record_.router_host = info.RouterHostname;
        record_.router_port = info.RouterPort;
        if (ITarvoNetDatabase* contacts = Contacts())
            contacts->UpdateContactConnection(peer_id_, kCCI_All, record_);
        return TNC_OK;
    }
    // Reached only when the service answered properly without usable details for this peer. The
    // constructor uses it to tell "unknown" from "not asked successfully".
    service_knew_none_ = true;
    return TNC_CannotResolvePeer;
}

// Success means that the service took the message, not that the peer has answered. The response
// made here holds a MessageRelayedResponse, by which the caller can tell the two apart.
int PeerConnection::RelayViaServer(const peermsg::Message& request, peermsg::Message* response) {
    srvmsg::Message relay;
    relay.request = std::make_unique<srvmsg::Request>();
    relay.request->ClientRelay = std::make_unique<srvmsg::ClientRelay>();
    relay.request->ClientRelay->PeerGUID = peer_id_;
    try {
        relay.request->ClientRelay->Data = SerializeToString(request);
    } catch (const XMLBindingException&) {
        return TNC_SerializationError;
    }
    srvmsg::Message reply;
    if (PostServerMessage(GetServerURL(), relay, &reply) != TNC_OK) return TNC_RelayFailed;
    *response = peermsg::MakeSuccessReply();
    response->response->MessageRelayedResponse = std::make_unique<peermsg::MessageRelayedResponse>();
    return TNC_OK;
}

ClientMessageWorkItem::ClientMessageWorkItem(peermsg::Message* request, std::string peer_id,
                                             bool relay_allowed, int timeout,
                                             IClientMessageEventHandler* handler)
    : request_(request),
      peer_id_(std::move(peer_id)),
      relay_allowed_(relay_allowed),
      timeout_(timeout),
      handler_(handler) {}

// Frees both objects handed to the constructor. The request is null here once Report has given it
// to the handler.
ClientMessageWorkItem::~ClientMessageWorkItem() {
    delete request_;
    delete handler_;
}

// Without a request nothing is sent and the handler hears TNC_InvalidParameter. The standing
// remains kNoPublicKey unless an answer's signature was judged.
bool ClientMessageWorkItem::Run() {
    auto response = std::make_unique<peermsg::Message>();
    PeerStanding standing = PeerStanding::kNoPublicKey;
    int result = TNC_InvalidParameter;
    if (request_) {
        PeerConnection connection(peer_id_, timeout_);
        result = connection.SendMessage(*request_, response.get(), relay_allowed_, &standing);
    }
    Report(result, std::move(response), standing);
    return true;
}

// Touches no network, but still reports: the handler may wait for an outcome, and under policy 0
// it takes over the request here as well.
void ClientMessageWorkItem::Abandon() {
    Report(TNC_Aborted, nullptr, PeerStanding::kNoPublicKey);
}

void ClientMessageWorkItem::Refuse() {
    Report(TNC_Declined, nullptr, PeerStanding::kNoPublicKey);
}

namespace {

// Which request only says how things stand now (1 and onwards), or is a notice of what the user
// did (kNoticeOfUser, kNoticeOfContact); 0 for any other, or for a request of more than one kind.
constexpr int kNoticeOfUser = 100;
// Kept apart from the status classes 1 to 7 because the two merge differently: notices are added
// together, while a newer status replaces the older one.
constexpr int kNoticeOfContact = 101;
int MergeClassOf(const peermsg::Message* message) {
    const peermsg::Request* r = message ? message->request.get() : nullptr;
    if (!r) return 0;
    const bool kinds[] = {r->SendImage != nullptr,          r->RequestImage != nullptr,
                          r->ProfileChangeNotify != nullptr, r->SendChatMessage != nullptr,
                          r->SendChatInvite != nullptr,      r->NotifyPendingChatMessage != nullptr,
                          r->GetFileInfo != nullptr,         r->GetAlbumInfoList != nullptr,
                          r->GetAlbumFileList != nullptr,    r->GetAlbumFileInfoList != nullptr,
                          r->OnlineStatusUpdate != nullptr,  r->AlbumUpdate != nullptr,
                          r->PermissionUpdate != nullptr,    r->InformPeerType != nullptr,
                          r->GetOnlineStatus != nullptr,     r->FetchPendingActions != nullptr,
                          r->NotifyUserAction != nullptr,    r->NotifyContactAction != nullptr,
                          r->ClaimCoupon != nullptr,         r->SendComment != nullptr};
    // A request of two kinds must not merge, since replacing it would lose its second half. A new
    // request kind belongs in the list above, or a request carrying it beside a status would count
    // as pure status.
    if (std::count(std::begin(kinds), std::end(kinds), true) != 1) return 0;
    if (r->ProfileChangeNotify) return 1;
    if (r->OnlineStatusUpdate) return 2;
    if (r->AlbumUpdate) return 3;
    if (r->PermissionUpdate) return 4;
    if (r->InformPeerType) return 5;
    if (r->GetOnlineStatus) return 6;
    if (r->FetchPendingActions) return 7;
    if (r->NotifyUserAction) return kNoticeOfUser;
    if (r->NotifyContactAction) return kNoticeOfContact;
    return 0;
}

// Moves the actions of `from` to the end of `into` when all of them fit; false otherwise.
template <class Action>
bool TakeActions(std::vector<Action>* into, std::vector<Action>* from) {
    // All or nothing: with room for one more action, a notice of two stays whole and waits by
    // itself. Nothing has been moved when this returns false.
    if (from->empty() || into->size() + from->size() > kMaxActionsPerNotice) return false;
    for (Action& action : *from) into->push_back(std::move(action));
    from->clear();
    return true;
}

}  // namespace

bool ClientMessageWorkItem::MayMerge() const {
    return MergeClassOf(request_) != 0;
}

// Tries to save a call by joining this item with one still waiting. Peer ids are not compared
// here, so both items must be for the same peer. Relay permission and timeout must agree, as the
// joined call can follow only one of each.
PeerCallItem::Merge ClientMessageWorkItem::MergeInto(PeerCallItem& waiting) {
    auto* other = dynamic_cast<ClientMessageWorkItem*>(&waiting);
    if (!other || other->relay_allowed_ != relay_allowed_ || other->timeout_ != timeout_) return Merge::kNone;
    const int kind = MergeClassOf(request_);
    if (kind == 0 || MergeClassOf(other->request_) != kind) return Merge::kNone;
    // A class other than 0 proves that both messages hold a request, and of the matching kind, so
    // the pointers followed here and below are set.
    peermsg::Request& mine = *request_->request;
    peermsg::Request& theirs = *other->request_->request;
    // The actions go to the end of the waiting notice, which keeps them in the order they were
    // made. If they do not fit, both notices are sent.
    if (kind == kNoticeOfUser)
        return TakeActions(&theirs.NotifyUserAction->UserAction, &mine.NotifyUserAction->UserAction)
                   ? Merge::kTakenIn
                   : Merge::kNone;
    if (kind == kNoticeOfContact)
        return TakeActions(&theirs.NotifyContactAction->ContactAction, &mine.NotifyContactAction->ContactAction)
                   ? Merge::kTakenIn
                   : Merge::kNone;
    // A status tells how things stand now, so the newer one makes the waiting one needless.
    return Merge::kReplaces;
}

// Every outcome hands the request over alike: with DeleteRequestResponseObjectPolicy 0 the
// handler owns it from its callback on (the application's handlers put it into the result
// event, whose clean-up frees it), so this item must neither free it nor touch it again.
void ClientMessageWorkItem::Report(int result, std::unique_ptr<peermsg::Message> response,
                                   PeerStanding standing) {
    // Nobody takes over the request in this case, so it stays with the item and the destructor
    // frees it.
    if (!handler_) return;
    int policy = 1;
    if (TarvoNetCore* core = TarvoNetCore::Instance())
        core->GetIntProperty("DeleteRequestResponseObjectPolicy", &policy, /*required=*/false);
    peermsg::Message* request = request_;
    // Let go before the callback, because the handler may free the request inside it and the
    // destructor would then free it again.
    if (policy == 0) request_ = nullptr;
    if (result != TNC_OK || !response) {
        handler_->OnClientError(peer_id_, request, result);
    } else {
        handler_->OnClientResponse(peer_id_, request, response.get(), standing);
        // Under policy 0 the handler owns the response from its callback on, so the pointer is let
        // go without freeing. Otherwise it is freed at the end of this method, and the handler may
        // not keep it.
        if (policy == 0) response.release();
    }
}

// Who asked is noted when the item is made, not when it runs, so that the lookup in Run is weighed
// by the request that led to it.
SendImagesWorkItem::SendImagesWorkItem(std::string peer_id, std::vector<ImageTransferItem> items, int timeout,
                                       IClientSendImageEventHandler* handler)
    : peer_id_(std::move(peer_id)),
      items_(std::move(items)),
      timeout_(timeout),
      handler_(handler),
      asker_{CurrentStrangerAddress(), CurrentRequestSignedUnverified()} {}

SendImagesWorkItem::~SendImagesWorkItem() {
    delete handler_;
}

// Unlike a message, a push may go to a peer the store does not know, so the lookup is made under
// the strangers' admission with the asker noted before.
bool SendImagesWorkItem::Run() {
    PeerConnection connection(peer_id_, timeout_, PeerLookup::kAdmittedForStrangers, asker_);
    peermsg::Message response;
    const int result = connection.SendBinary(items_, &response);
    // One report covers the whole push. The acknowledgement is not passed on, so TNC_OK tells that
    // the exchange went well and says nothing of single pictures.
    if (handler_) {
        if (result != TNC_OK) {
            handler_->OnSendImagesError(peer_id_, result);
        } else {
            handler_->OnImagesSent(peer_id_);
        }
    }
    return true;
}

void SendImagesWorkItem::Abandon() {
    if (handler_) handler_->OnSendImagesError(peer_id_, TNC_Aborted);
}

void SendImagesWorkItem::Refuse() {
    if (handler_) handler_->OnSendImagesError(peer_id_, TNC_Declined);
}

// The caller owns the handler from here on. The item then reports nothing, whether it runs, is
// abandoned or is refused, and its destructor deletes null.
IClientSendImageEventHandler* SendImagesWorkItem::TakeHandler() {
    IClientSendImageEventHandler* handler = handler_;
    handler_ = nullptr;
    return handler;
}

RequestImagesWorkItem::RequestImagesWorkItem(std::string peer_id, std::vector<ImageTransferItem> items,
                                             int timeout)
    : peer_id_(std::move(peer_id)), items_(std::move(items)), timeout_(timeout) {}

bool RequestImagesWorkItem::Run() {
    ITarvoNetEventHandler* events = Events();
    PeerConnection connection(peer_id_, timeout_);
    std::vector<int> codes;
    // The return value is not needed: each picture has its own code, also when no endpoint was
    // found.
    connection.RequestBinary(items_, &codes);
    for (std::size_t i = 0; i < items_.size() && i < codes.size(); ++i) {
        // A pending picture was asked for through the router and is still to come, so there is no
        // outcome to report yet.
        if (codes[i] == TNC_Pending || !events) continue;
        events->OnAttachmentFailure(peer_id_, items_[i].file_id, items_[i].token, codes[i]);
    }
    return true;
}

namespace {
// Gives the same code for each picture, by id and token, as the event handler follows them one by
// one.
void ReportEach(const std::string& peer, const std::vector<ImageTransferItem>& items, int code) {
    ITarvoNetEventHandler* events = Events();
    if (!events) return;
    for (const ImageTransferItem& item : items)
        events->OnAttachmentFailure(peer, item.file_id, item.token, code);
}
}  // namespace

// At the core's shutdown nobody waits for the pictures any more.
void RequestImagesWorkItem::Abandon() {}

// The pictures asked for wait for their answers: they hear that none comes.
void RequestImagesWorkItem::Refuse() {
    ReportEach(peer_id_, items_, TNC_Declined);
}
