// Single-instance presence: the first Tarvo of a desktop user holds a lock and listens on a
// Unix-domain socket in a private folder of the user's runtime directory; a later start
// finds it, hands over its whole command line (or a close request) and quits.
//
// Hand-over record (little-endian): tag (u32), length (u32), then `length` bytes. Tag
// kTagCommandLine carries the command-line text and its terminating NUL; kTagCloseRequest
// carries nothing that is read. The listener answers with a u32: 1 handled, 0 dropped.
// Only a peer of the same user id is served (SO_PEERCRED).
//
// Threading: the listener runs on a thread of its own ("PresenceListen"). It serves every
// waiting connection at once, each for at most a second, so idle or stuck peers cannot keep a
// later start waiting. Each hand-over is delivered to the handler on the UI thread when a UI
// dispatcher is installed (the sender waits meanwhile, as with a sent message), else on the
// listener thread. Without a handler (not set yet, or cleared because the program is ending)
// a hand-over is refused at once. Destroy() drops a hand-over still waiting for the UI thread
// instead of waiting for it, so it may be called on the UI thread at any time except from
// inside the handler. The handler must not block on the sending process.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

constexpr uint32_t kTagCommandLine = 0xd13c05e3;
constexpr uint32_t kTagCloseRequest = 0xa3b1c427;

class IPresenceEventHandler {
public:
    virtual ~IPresenceEventHandler() = default;
    virtual void OnCommandLine(const std::string& text) = 0;
    virtual void OnCloseRequest() = 0;
};

}  // namespace platform

class CSystemPresence {
public:
    // `class_name` names the instance slot ("Tarvo2"); `runtime_dir` defaults to
    // XdgRuntimeDir().
    explicit CSystemPresence(std::string class_name, std::string runtime_dir = "");
    ~CSystemPresence();
    CSystemPresence(const CSystemPresence&) = delete;
    CSystemPresence& operator=(const CSystemPresence&) = delete;

    // True when this process now holds the slot. False when another instance holds it, or
    // when the slot cannot be set up (then Problem() says why: the program must not run
    // unguarded, two instances on one profile would spoil each other's files).
    bool Create();
    // Why the last Create() could not set the slot up; empty when it could, or when another
    // instance holds it.
    const std::string& Problem() const { return problem_; }
    // Hands `text` to the running instance; false when none answers.
    bool SendCommandLine(const std::string& text);
    bool SendCloseRequest();
    void SetHandler(platform::IPresenceEventHandler* handler);
    // Stops listening and gives the slot up (also done by the destructor).
    void Destroy();

    // Sends any record (for tests of foreign senders). Returns the listener's answer, or -1.
    int TEST_Send(uint32_t tag, const std::string& payload) { return Send(tag, payload); }

private:
    struct HandOver;
    int Send(uint32_t tag, const std::string& payload);
    bool Fail(const std::string& problem);
    void Listen();
    uint32_t Deliver(uint32_t tag, const std::string& text);
    uint32_t CallHandler(uint32_t tag, const std::string& text);
    std::string Folder() const;

    std::string class_name_;
    std::string runtime_dir_;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    int wake_pipe_[2] = {-1, -1};
    std::thread listener_;
    std::string problem_;
    std::recursive_mutex handler_mutex_;  // guards handler_ and each call of it
    platform::IPresenceEventHandler* handler_ = nullptr;
    std::mutex state_mutex_;  // guards closing_ and pending_
    bool closing_ = false;
    std::shared_ptr<HandOver> pending_;  // the hand-over waiting for the UI thread, if any
};
