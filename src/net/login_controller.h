// The sign-in worker: fetches the network directory (while the router that may forward the
// peer port is looked for), applies it (settings, the first contact, the version check),
// chooses a port and starts the peer server, sends ClientLogin and hands the reply on. It runs on a thread of its own and reports each stage through
// ILoginControllerProgressCallback.
//
// What the sign-in needs of the sharing services (the peer server, the reply handler, the
// contact list, the error texts) comes through ILoginServices; DefaultLoginServices stands in
// until those services exist.
//
// Threading: Start, Cancel, SetCallback and Release from any thread (the UI thread); none of
// them waits for the sign-in thread. Callbacks run on the sign-in thread; the callback object
// must stay alive until OnLoginFinished (the frame clears it there). Ownership: reference
// counted; the creator holds one reference and the running thread another.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "net/net_interfaces.h"

class CLiveOption;
class IPortMapper;
namespace srvmsg {
struct ClientLogin;
}

class ILoginServices {
  public:
    virtual ~ILoginServices() = default;
    // Starts the peer server on `port` (a running one is stopped first).
    virtual bool StartPeerServer(int port) = 0;
    virtual void StopPeerServer() = 0;
    // Adds the directory's first contact; false when it could not be added.
    virtual bool AddInitialContact(const std::string& client_guid, const std::string& username,
                                   const std::string& alias) = 0;
    // Adds the environment report to the request (its last member).
    virtual void AttachEnvironmentReport(srvmsg::ClientLogin* login) = 0;
    // Sends the request and waits for the reply on this thread.
    virtual int SendServerMessageSync(const srvmsg::Message& request, srvmsg::Message* reply) = 0;
    // The user text for a failed exchange.
    virtual std::string GetServerErrorText(int result, const srvmsg::Message& reply) = 0;
    // The reply of the service goes on to the server-response handler.
    virtual void ProcessResponse(srvmsg::Message* request, srvmsg::Message* reply) = 0;
    // The router's port forwarding, or null.
    virtual IPortMapper* GetPortMapper() = 0;
};

// The sign-in's needs met by the network core alone: the core's peer server (nothing to start
// while the program has none), a direct POST, the result name as the error text; no contact
// list and no reply handling yet (the reply's identity is logged).
class DefaultLoginServices : public ILoginServices {
  public:
    bool StartPeerServer(int port) override;
    void StopPeerServer() override;
    bool AddInitialContact(const std::string&, const std::string&, const std::string&) override {
        return false;
    }
    void AttachEnvironmentReport(srvmsg::ClientLogin*) override {}
    int SendServerMessageSync(const srvmsg::Message& request, srvmsg::Message* reply) override;
    std::string GetServerErrorText(int result, const srvmsg::Message& reply) override;
    void ProcessResponse(srvmsg::Message* request, srvmsg::Message* reply) override;
    IPortMapper* GetPortMapper() override { return nullptr; }
};

// -1, 0 or 1 as `a` is older than, the same as or newer than `b`: dotted parts compared as
// numbers ("1.5.0.10" is newer than "1.5.0.7"); a missing part counts as 0.
int CompareVersions(const std::string& a, const std::string& b);

class LoginController {
  public:
    // `user` and `global` are the settings stores (either may be null or closed); none is owned.
    LoginController(CLiveOption* user, CLiveOption* global, ILoginServices* services);

    // False when a sign-in runs already.
    bool Start(bool interactive);
    void Cancel() { cancel_ = true; }
    void SetCallback(ILoginControllerProgressCallback* callback);
    void Release();
    bool IsRunning() const { return running_; }

    // The directory applied to the settings: the update level (0 none, 1 newer version, 2
    // required) and the update address.
    int ApplyDirectory(const NetworkDirectoryInfo& info, std::string* update_url);
    // The ClientLogin request for the port and address.
    srvmsg::Message* BuildClientLogin(int port, const std::string& address);

  private:
    ~LoginController() = default;
    void Run();
    void ThreadMain();
    ILoginControllerProgressCallback* Callback();
    void Status(int stage);

    CLiveOption* user_;
    CLiveOption* global_;
    ILoginServices* services_;
    std::mutex mutex_;  // guards callback_
    ILoginControllerProgressCallback* callback_ = nullptr;
    std::atomic<bool> running_{false};
    std::atomic<bool> cancel_{false};
    bool interactive_ = false;  // written by Start before the thread begins
    std::atomic<int> refs_{1};
};
