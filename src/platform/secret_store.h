// The desktop's secret store (the Secret Service, through libsecret), for secrets such as
// a remembered password. Secrets are kept under a Tarvo schema with one attribute, the
// account they belong to. When no Secret Service runs (no session bus, or nobody owns the
// service name), Available() answers false at once and callers keep the secret elsewhere.
//
// Threading: calls block on D-Bus for at most a few seconds; never call from the UI thread
// in a loop. Each call is independent and thread-safe.
#pragma once

#include <memory>
#include <string>

namespace platform {

class ISecretStore {
public:
    virtual ~ISecretStore() = default;
    virtual bool Available() = 0;
    // False when there is no secret for `account` (or the store failed).
    virtual bool Lookup(const std::string& account, std::string* secret) = 0;
    virtual bool Store(const std::string& account, const std::string& label, const std::string& secret) = 0;
    virtual bool Clear(const std::string& account) = 0;
};

// The process's store on the desktop's Secret Service.
std::unique_ptr<ISecretStore> MakeDesktopSecretStore();

}  // namespace platform
