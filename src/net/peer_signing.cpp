/*
 * Signs outgoing peer documents and answers incoming ones. An incoming request is judged by its
 * signature first, then admitted or answered busy by the size of its body, and only after that
 * parsed, within a budget set by its standing. A verified request that must not be acted on twice
 * is then claimed in the shared replay memory under its signature, handed to the event handler,
 * and its reply text stored there. While a request is handled, a thread-local pointer gives the
 * handler the signed text. The order matters: each step relies on what the one before it settled.
 */
#include "net/peer_signing.h"

#include <optional>

#include "messages/peermsg_envelope.h"
#include "net/crypto.h"
#include "net/net_core.h"
#include "net/net_result.h"
#include "net/peer_admission.h"
#include "net/peer_budget.h"
#include "net/peer_replay.h"
#include "net/stranger_budget.h"

// The output is cleared only once a key has been found, so without a core or a key the caller's
// string keeps its old content.
bool SignMessageText(const std::string& text, std::string* signature) {
    TarvoNetCore* core = TarvoNetCore::Instance();
    std::string private_key;
    if (!core || !core->GetProperty("PrivateKey", &private_key, /*required=*/true)) return false;
    signature->clear();
    return RsaSignText(private_key, text, signature);
}

PeerStanding VerifyMessageSignature(const std::string& text, const std::string& public_key,
                                    const std::string& signature) {
    if (public_key.empty()) return PeerStanding::kNoPublicKey;
    return RsaVerifyText(public_key, text, signature) ? PeerStanding::kVerified : PeerStanding::kNotVerified;
}

PeerStanding VerifyPeerSignature(ITarvoNetDatabase& contacts, const std::string& text,
                                 const std::string& sender_guid, const std::string& signature) {
    // Only the key field is asked for. A failed lookup and a record with an empty key end in the
    // same standing.
    ContactConnectionInfo info;
    if (contacts.GetContactConnection(sender_guid, kContactPublicKeyField, &info) != TNC_OK)
        return PeerStanding::kNoPublicKey;
    return VerifyMessageSignature(text, info.public_key, signature);
}

// A failed signature and a missing key get the same budget; only kVerified gets the larger one.
const XmlBudget& PeerRequestBudget(PeerStanding standing) {
    return standing == PeerStanding::kVerified ? kPeerXmlBudget : kStrangerXmlBudget;
}

namespace {

// Hands a verified request to the replay memory for the time it is being answered: forgotten
// again unless an answer was made, so that a request that failed is acted on when retried.
class ReplayClaim {
  public:
    explicit ReplayClaim(const std::string& signature) : signature_(signature) {}
    // Also runs when the handler or the writing of the reply throws, so the signature does not
    // stay claimed.
    ~ReplayClaim() {
        if (!done_) PeerReplays().Abandon(signature_);
    }
    ReplayClaim(const ReplayClaim&) = delete;
    ReplayClaim& operator=(const ReplayClaim&) = delete;
    void Answered(const std::string& answer) {
        PeerReplays().Answered(signature_, answer);
        done_ = true;
    }

  private:
    // A reference, not a copy: the string given to the constructor must outlive the claim.
    const std::string& signature_;
    bool done_ = false;
};

}  // namespace

bool IsRepeatableRequest(const peermsg::Message& message) {
    const peermsg::Request* r = message.request.get();
    if (!r) return false;
    // The dispatcher acts on the first member present, in this order: what matters is the
    // member that is acted on.
    if (r->SendImage || r->RequestImage || r->SendChatMessage || r->SendChatInvite) return false;
    // Reached only when none of the members above is present: a request with both AlbumUpdate and
    // SendImage is not repeatable, because SendImage is the one acted on.
    if (r->NotifyPendingChatMessage || r->GetFileInfo || r->GetAlbumInfoList || r->GetAlbumFileList ||
        r->OnlineStatusUpdate || r->InformPeerType || r->GetAlbumFileInfoList || r->AlbumUpdate ||
        r->PermissionUpdate || r->ProfileChangeNotify || r->GetOnlineStatus || r->FetchPendingActions)
        return true;
    return false;
}

namespace {
thread_local const SignedPeerText* t_request_text = nullptr;
}  // namespace

const SignedPeerText* CurrentPeerRequestText() { return t_request_text; }

PeerRequestTextScope::PeerRequestTextScope(const std::string& body, const std::string& signature)
    : text_{body, signature}, outer_(t_request_text) {
    // The previous pointer was saved in the initialiser list, so scopes can nest and each restores
    // the one outside it.
    t_request_text = &text_;
}

PeerRequestTextScope::~PeerRequestTextScope() { t_request_text = outer_; }

std::string AnswerPeerRequest(TarvoNetCore& core, const std::string& sender, const std::string& body,
                              const std::string& signature, const std::string& address) {
    const PeerSender who = JudgePeerSender(core.GetDatabase(), sender, address, body, signature);
    const PeerStanding standing = who.standing;
    const PeerAdmission admission(who, body.size());
    if (!admission.admitted()) {
        int unwritten = 0;
        if (StrangerLogLine(&unwritten)) {
            if (admission.refusal() == PeerAdmission::Refusal::kShare) {
                core.Log(
                    kLogInfo,
                    "A request from contact %s was answered busy: he spent his share (%d more not logged).",
                    sender.substr(0, 32).c_str(), unwritten);
            } else if (admission.refusal() == PeerAdmission::Refusal::kLine) {
                core.Log(kLogInfo,
                         "A request from %s (%s) was answered busy: his earlier requests still took the room "
                         "for it (%d more not logged).",
                         sender.substr(0, 32).c_str(), address.empty() ? "router" : address.c_str(),
                         unwritten);
            } else {
                core.Log(kLogInfo,
                         "A request from %s (%s) was answered busy: its sender spent its budget (%d more not "
                         "logged).",
                         sender.substr(0, 32).c_str(), address.empty() ? "router" : address.c_str(),
                         unwritten);
            }
        }
        return SerializeToString(peermsg::MakeFailureReply(peermsg::kErrorRefused, std::string("busy")));
    }
    const PeerRequestTextScope signed_text(body, signature);
    peermsg::Message in;
    ParseFromString(body, in, PeerRequestBudget(standing));
    // Declared outside the block below so that the claim lives until the reply has been written.
    std::optional<ReplayClaim> claim;
    if (standing == PeerStanding::kVerified && !IsRepeatableRequest(in)) {
        std::string answer;
        switch (PeerReplays().Claim(signature, &answer)) {
            case PeerReplayGuard::Verdict::kRepeat:
                core.Log(kLogInfo, "A repeated request from %s was answered again without acting on it.",
                         sender.c_str());
                return answer;
            case PeerReplayGuard::Verdict::kBusy:
                core.Log(kLogWarning, "A copy of a request from %s still being answered was refused.",
                         sender.c_str());
                return SerializeToString(peermsg::MakeFailureReply(peermsg::kErrorRefused));
            case PeerReplayGuard::Verdict::kFirst:
                // Only the first arrival holds a claim. If a busy copy held one, its destructor
                // would abandon the claim of the request still being answered.
                claim.emplace(signature);
                break;
            case PeerReplayGuard::Verdict::kServeAfresh:
                // Served without a claim, so its answer is not stored.
                break;
        }
    }
    peermsg::Message out;
    // Without a handler the reply stays a default message, which is still written and, under a
    // claim, stored as the answer.
    if (ITarvoNetEventHandler* events = core.GetEventHandler()) events->OnPeerRequest(sender, &in, standing, &out);
    std::string text = SerializeToString(out);
    // Comes after the reply is written: if writing throws, the claim is abandoned and a retry is
    // acted on.
    if (claim) claim->Answered(text);
    return text;
}

PeerSoapMessage FillSignedMessage(const std::string& body) {
    PeerSoapMessage message;
    message.body = body;
    if (SignMessageText(body, &message.signature)) {
        message.signature_type = "0001";
    } else {
        // Signing can fail before or after it clears its output, so the signature is emptied here
        // to match the "0000" type.
        message.signature.clear();
        message.signature_type = "0000";
    }
    return message;
}
