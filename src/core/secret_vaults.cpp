#include "core/secret_vaults.h"

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace {

const char kBegin[] = "-----BEGIN PRIVATE KEY-----";
const char kEnd[] = "-----END PRIVATE KEY-----";

std::string AsText(const std::vector<uint8_t>& value) {
    std::string s(value.begin(), value.end());
    if (auto nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
    return s;
}

std::vector<uint8_t> AsValue(const std::string& text) {
    std::vector<uint8_t> v(text.begin(), text.end());
    v.push_back(0);
    return v;
}

}  // namespace

bool KeyFileVault::Read(std::vector<uint8_t>* value) {
    std::ifstream in(path_);
    if (!in) return false;
    std::string line, body;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == kBegin) {
            inside = true;
        } else if (line == kEnd) {
            if (body.empty()) return false;
            *value = AsValue(body);
            return true;
        } else if (inside) {
            body += line;
        }
    }
    return false;
}

bool KeyFileVault::Write(const std::vector<uint8_t>& value) {
    std::string body = AsText(value);
    if (body.empty()) return unlink(path_.c_str()) == 0 || errno == ENOENT;
    std::string text = std::string(kBegin) + "\n";
    for (std::size_t i = 0; i < body.size(); i += 64) text += body.substr(i, 64) + "\n";
    text += std::string(kEnd) + "\n";
    return platform::WriteFileAtomically(path_, text, 0600, nullptr);
}

SecretStoreVault::SecretStoreVault(platform::ISecretStore* store, std::string account, platform::RegKey fallback,
                                   std::string value_name)
    : store_(store), account_(std::move(account)), fallback_(std::move(fallback)), value_name_(std::move(value_name)) {}

bool SecretStoreVault::Read(std::vector<uint8_t>* value) {
    std::string secret;
    if (store_ && store_->Available() && store_->Lookup(account_, &secret)) {
        *value = AsValue(secret);
        return true;
    }
    platform::RegValue v;
    if (fallback_.GetValue(value_name_, &v)) {
        *value = v.data;
        return true;
    }
    return false;
}

bool SecretStoreVault::Write(const std::vector<uint8_t>& value) {
    const std::string secret = AsText(value);
    if (store_ && store_->Available()) {
        bool ok = secret.empty() ? store_->Clear(account_) : store_->Store(account_, "Tarvo password", secret);
        if (ok) {
            // Never leave a second copy in the settings file.
            if (fallback_.DeleteValue(value_name_)) fallback_.Save();
            return true;
        }
    }
    platform::RegValue v;
    v.type = platform::RegType::kString;
    v.data = AsValue(secret);
    return fallback_.SetValue(value_name_, v) && fallback_.Save();
}
