// Vaults for the secret user options (see CLiveOption::BindVault).
//
// KeyFileVault keeps the private key as a PKCS #8 file ("-----BEGIN PRIVATE KEY-----")
// readable only by the user; the option's value is the Base64 text of the key's DER bytes,
// which is exactly the file's body. The file is written once: an existing key file is never
// replaced or removed (a write of another key fails and is logged).
//
// SecretStoreVault keeps a text (the remembered password) in the desktop's secret store
// when one runs, and otherwise in the user's settings file (private to the user, mode 0600),
// which the log says once per run. A value found in the settings file is moved into the
// secret store at the next write.
//
// Both are used under the owning store's lock; they hold no lock of their own.
#pragma once

#include <memory>
#include <string>

#include "core/live_option.h"
#include "platform/registry.h"
#include "platform/secret_store.h"

class KeyFileVault : public IOptionVault {
public:
    explicit KeyFileVault(std::string path) : path_(std::move(path)) {}
    bool Read(std::vector<uint8_t>* value) override;
    bool Write(const std::vector<uint8_t>& value) override;
    const std::string& path() const { return path_; }
    // Whether anything (readable or not) stands at `path`.
    static bool Exists(const std::string& path);

private:
    std::string path_;
};

class SecretStoreVault : public IOptionVault {
public:
    // `fallback` is the option's section key in the settings store, `value_name` its name;
    // `store` may be null (no secret store at all).
    SecretStoreVault(platform::ISecretStore* store, std::string account, platform::RegKey fallback,
                     std::string value_name);
    bool Read(std::vector<uint8_t>* value) override;
    bool Write(const std::vector<uint8_t>& value) override;
    // Test hook: the next password kept in a settings file is logged again.
    static void TEST_ResetFileNotice();

private:
    void NoteKeptInFile();

    platform::ISecretStore* store_;
    std::string account_;
    platform::RegKey fallback_;
    std::string value_name_;
};
