// Signing every peer document sent and judging the signature of every one received. The signed
// text is the document's XML exactly as it travels in the message body, nothing else; the
// signature is RSA over it with the user's PrivateKey property (see crypto.h for the forms).
//
// Threading: stateless; callable from any worker (the crypto layer serialises its own work).
// SignMessageText and FillSignedMessage read the PrivateKey property of the running core
// (TarvoNetCore::Instance()); without a core or a key the message goes out unsigned.
#pragma once

#include <string>

#include "net/net_interfaces.h"
#include "net/peer_soap.h"

// The field mask of ITarvoNetDatabase::GetContactConnection asking for the public key.
inline constexpr int kContactPublicKeyField = 8;

// Signs text with the PrivateKey property; false when there is no key or it cannot sign.
bool SignMessageText(const std::string& text, std::string* signature);

// A VerificationValue: kNoPublicKey when the key is empty, else kSignatureVerified or
// kSignatureNotVerified (an empty or malformed signature included). Never fails otherwise.
int VerifyMessageSignature(const std::string& text, const std::string& public_key,
                           const std::string& signature);

// The same with the public key of the sender's contact record; an unknown sender gives
// kNoPublicKey. The signature type a sender claims is never consulted.
int VerifyPeerSignature(ITarvoNetDatabase& contacts, const std::string& text, const std::string& sender_guid,
                        const std::string& signature);

// The "message" of a call or answer: the body, its signature and "0001" when signing
// succeeded, else an empty signature and "0000".
PeerSoapMessage FillSignedMessage(const std::string& body);
