// Signing every peer document sent and judging the signature of every one received. The signed
// text is the document's XML exactly as it travels in the message body, nothing else; the
// signature is RSA over it with the user's PrivateKey property (see crypto.h for the forms).
//
// Threading: callable from any worker (the crypto layer serialises its own work, the memory of
// answered requests, peer_replay.h, its own state).
// SignMessageText and FillSignedMessage read the PrivateKey property of the running core
// (TarvoNetCore::Instance()); without a core or a key the message goes out unsigned.
#pragma once

#include <string>

#include "messages/xml_binding.h"
#include "net/net_interfaces.h"
#include "net/peer_soap.h"

namespace peermsg {
struct Message;
}

class TarvoNetCore;

// The field mask of ITarvoNetDatabase::GetContactConnection asking for the public key.
inline constexpr int kContactPublicKeyField = 8;

// Signs text with the PrivateKey property; false when there is no key or it cannot sign.
bool SignMessageText(const std::string& text, std::string* signature);

// kNoPublicKey when the key is empty, else kVerified or kNotVerified (an empty or malformed
// signature included). Never fails otherwise.
PeerStanding VerifyMessageSignature(const std::string& text, const std::string& public_key,
                                    const std::string& signature);

// The same with the public key of the sender's contact record; an unknown sender gives
// kNoPublicKey. The signature type a sender claims is never consulted.
PeerStanding VerifyPeerSignature(ITarvoNetDatabase& contacts, const std::string& text,
                                 const std::string& sender_guid, const std::string& signature);

// What reading a peer request may cost, by its sender's standing: the signature is judged
// before the body is parsed, and a body that no known key vouches for gets the stranger's
// (small) budget, so a huge unsigned or forged body is refused before any tree is built.
const XmlBudget& PeerRequestBudget(PeerStanding standing);

// Whether a request is acted on each time it arrives, also as an exact copy of an earlier one: a
// question (album lists, file lists, a status) and a notice of a state (the sender's status, its
// albums changed, its relationship, its profile). Their bodies carry nothing that changes from
// one sending to the next ("AlbumUpdate" has no field at all), so a member's second notice is a
// byte-for-byte copy of the first and must still be heard, and a question must get today's
// answer; acting on a copy again only sets the state its sender keeps telling. Everything else
// (chat lines, invitations, comments, coupon claims, view and contact notices, picture
// requests) records or shows something once, and a copy of it is answered without acting.
bool IsRepeatableRequest(const peermsg::Message& message);

// The answer text to one peer request, as the peer server and the routing-server link give it:
// judges the signature, admits the request (peer_admission.h: past its sender's budget or share,
// or kept waiting in his line, it is answered "busy" unread), parses the body within
// PeerRequestBudget, hands the request to the core's event handler (inside the sender's work
// scopes, which charge the work it asks to the same sender) and writes its reply. A verified
// request that is not repeatable and was answered before (the same signature, within a day: see
// peer_replay.h) is not handed on again; the first answer is given again. Throws
// XMLBindingException when the body or the reply cannot be read or written.
std::string AnswerPeerRequest(TarvoNetCore& core, const std::string& sender, const std::string& body,
                              const std::string& signature, const std::string& address = std::string());

// The text of the peer request being answered on this thread, exactly as it was signed, and
// its signature (null outside AnswerPeerRequest). A request whose sender's key is not known yet
// is kept by this so it can be verified once the service has told the key.
struct SignedPeerText {
    std::string body;
    std::string signature;
};
const SignedPeerText* CurrentPeerRequestText();

// Sets CurrentPeerRequestText for the scope's life (AnswerPeerRequest; tests).
class PeerRequestTextScope {
  public:
    PeerRequestTextScope(const std::string& body, const std::string& signature);
    ~PeerRequestTextScope();
    PeerRequestTextScope(const PeerRequestTextScope&) = delete;
    PeerRequestTextScope& operator=(const PeerRequestTextScope&) = delete;

  private:
    SignedPeerText text_;
    const SignedPeerText* outer_;
};

// The "message" of a call or answer: the body, its signature and "0001" when signing
// succeeded, else an empty signature and "0000".
PeerSoapMessage FillSignedMessage(const std::string& body);
