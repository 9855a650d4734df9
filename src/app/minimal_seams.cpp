#include "app/minimal_seams.h"

#include <cryptopp/base64.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>

#include "core/live_option.h"
#include "core/log_window.h"

bool MinimalNetCore::StartNetCore(CLiveOption& global) {
    LogPrintf("The network is not available in this build.\n");
    return true;
}

bool MinimalNetCore::GenerateKeyPair(int bits, std::string* private_key, std::string* public_key) {
    try {
        CryptoPP::AutoSeededRandomPool rng;
        CryptoPP::RSA::PrivateKey priv;
        priv.GenerateRandomWithKeySize(rng, static_cast<unsigned>(bits));
        CryptoPP::RSA::PublicKey pub(priv);
        std::string priv_b64, pub_b64;
        CryptoPP::Base64Encoder priv_enc(new CryptoPP::StringSink(priv_b64), false);
        priv.DEREncode(priv_enc);  // PKCS #8 PrivateKeyInfo
        priv_enc.MessageEnd();
        CryptoPP::Base64Encoder pub_enc(new CryptoPP::StringSink(pub_b64), false);
        pub.DEREncode(pub_enc);  // X.509 SubjectPublicKeyInfo
        pub_enc.MessageEnd();
        *private_key = priv_b64;
        *public_key = pub_b64;
        return true;
    } catch (const CryptoPP::Exception& e) {
        LogPrintf("Key generation failed: %s\n", e.what());
        return false;
    }
}

bool MinimalNetCore::DerivePublicKey(const std::string& private_key, std::string* public_key) {
    try {
        CryptoPP::StringSource source(private_key, true, new CryptoPP::Base64Decoder);
        CryptoPP::RSA::PrivateKey priv;
        priv.BERDecode(source);
        CryptoPP::RSA::PublicKey pub(priv);
        std::string pub_b64;
        CryptoPP::Base64Encoder pub_enc(new CryptoPP::StringSink(pub_b64), false);
        pub.DEREncode(pub_enc);
        pub_enc.MessageEnd();
        *public_key = pub_b64;
        return true;
    } catch (const CryptoPP::Exception& e) {
        LogPrintf("The private key cannot be decoded: %s\n", e.what());
        return false;
    }
}

void MinimalServices::OpenInvitePackage(const std::string& path) {
    LogPrintf("Packages cannot be opened in this build: %s\n", path.c_str());
}

int MinimalServices::InstallPackage(const std::string& path, const std::string& client_guid) { return -5; }
