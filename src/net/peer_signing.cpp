#include "net/peer_signing.h"

#include "net/crypto.h"
#include "net/net_core.h"
#include "net/net_result.h"

bool SignMessageText(const std::string& text, std::string* signature) {
    TarvoNetCore* core = TarvoNetCore::Instance();
    std::string private_key;
    if (!core || !core->GetProperty("PrivateKey", &private_key, /*required=*/true)) return false;
    signature->clear();
    return RsaSignText(private_key, text, signature);
}

int VerifyMessageSignature(const std::string& text, const std::string& public_key,
                           const std::string& signature) {
    if (public_key.empty()) return kNoPublicKey;
    return RsaVerifyText(public_key, text, signature) ? kSignatureVerified : kSignatureNotVerified;
}

int VerifyPeerSignature(ITarvoNetDatabase& contacts, const std::string& text, const std::string& sender_guid,
                        const std::string& signature) {
    ContactConnectionInfo info;
    if (contacts.GetContactConnection(sender_guid, kContactPublicKeyField, &info) != TNC_OK)
        return kNoPublicKey;
    return VerifyMessageSignature(text, info.public_key, signature);
}

PeerSoapMessage FillSignedMessage(const std::string& body) {
    PeerSoapMessage message;
    message.body = body;
    if (SignMessageText(body, &message.signature)) {
        message.signature_type = "0001";
    } else {
        message.signature.clear();
        message.signature_type = "0000";
    }
    return message;
}
