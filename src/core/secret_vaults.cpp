#include "core/secret_vaults.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "core/log_window.h"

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

namespace {

// A key file is a few kilobytes; anything larger is not one.
constexpr std::size_t kMaxKeyFileSize = 64 * 1024;

// The Base64 body between the PEM markers; empty when there is none.
std::string PemBody(const std::string& text) {
    std::string body;
    bool inside = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == kBegin) {
            inside = true;
        } else if (line == kEnd) {
            return inside ? body : std::string();
        } else if (inside) {
            body += line;
        }
    }
    return std::string();
}

}  // namespace

bool KeyFileVault::Read(std::vector<uint8_t>* value) {
    std::string text, why;
    switch (platform::ReadBoundedFile(path_, kMaxKeyFileSize, &text, &why)) {
        case platform::BoundedRead::kMissing: return false;
        case platform::BoundedRead::kRefused:
            LogPrintf("The private key file %s cannot be read: %s.\n", path_.c_str(), why.c_str());
            return false;
        case platform::BoundedRead::kOk: break;
    }
    const std::string body = PemBody(text);
    if (body.empty()) {
        LogPrintf("The private key file %s holds no private key.\n", path_.c_str());
        return false;
    }
    *value = AsValue(body);
    return true;
}

bool KeyFileVault::Write(const std::vector<uint8_t>& value) {
    const std::string body = AsText(value);
    std::string text, why;
    if (platform::ReadBoundedFile(path_, kMaxKeyFileSize, &text, &why) != platform::BoundedRead::kMissing) {
        // The key file is the profile's identity: once there, it is never replaced or removed,
        // whatever the settings say. Writing back the key it holds is no change.
        if (!body.empty() && PemBody(text) == body) return true;
        LogPrintf("The private key file %s is kept as it is; a different key is not stored over it.\n",
                  path_.c_str());
        return false;
    }
    if (body.empty()) return true;
    text = std::string(kBegin) + "\n";
    for (std::size_t i = 0; i < body.size(); i += 64) text += body.substr(i, 64) + "\n";
    text += std::string(kEnd) + "\n";
    return platform::WriteFileAtomically(path_, text, 0600, nullptr);
}

bool KeyFileVault::Exists(const std::string& path) {
    struct stat st{};
    return lstat(path.c_str(), &st) == 0;
}

SecretStoreVault::SecretStoreVault(platform::ISecretStore* store, std::string account, platform::RegKey fallback,
                                   std::string value_name)
    : store_(store), account_(std::move(account)), fallback_(std::move(fallback)), value_name_(std::move(value_name)) {}

namespace {
std::atomic<bool> g_file_noted{false};  // the password-in-file notice went to the log
}

void SecretStoreVault::TEST_ResetFileNotice() { g_file_noted = false; }

void SecretStoreVault::NoteKeptInFile() {
    if (g_file_noted.exchange(true)) return;
    // Users without a keyring must still be able to sign in, so the password stays; they
    // are told where it is.
    LogPrintf("No secret store is running: the remembered password is kept in the settings file %s, "
              "readable only by you.\n",
              platform::RegistryFileFor(platform::RegRoot::kCurrentUser, fallback_.path()).c_str());
}

bool SecretStoreVault::Read(std::vector<uint8_t>* value) {
    std::string secret;
    const bool store_up = store_ && store_->Available();
    if (store_up && store_->Lookup(account_, &secret)) {
        *value = AsValue(secret);
        return true;
    }
    platform::RegValue v;
    if (!fallback_.GetValue(value_name_, &v)) return false;
    if (v.type != platform::RegType::kString) {
        LogPrintf("The setting %s in %s is not a text; it is read as absent.\n", value_name_.c_str(),
                  platform::RegistryFileFor(platform::RegRoot::kCurrentUser, fallback_.path()).c_str());
        return false;
    }
    if (!store_up && !v.Text().empty()) NoteKeptInFile();
    *value = v.data;
    return true;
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
    if (!secret.empty()) NoteKeptInFile();
    platform::RegValue v;
    v.type = platform::RegType::kString;
    v.data = AsValue(secret);
    return fallback_.SetValue(value_name_, v) && fallback_.Save();
}
