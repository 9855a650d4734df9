// Single-instance presence: the first Tarvo of a desktop user holds a lock and listens on a
// Unix-domain socket in a private folder of the user's runtime directory; a later start
// finds it, hands over its whole command line (or a close request) and quits.
//
// Hand-over record (little-endian): tag (u32), length (u32), then `length` bytes. Tag
// kTagCommandLine carries the command-line text and its terminating NUL; kTagCloseRequest
// carries nothing that is read. The listener answers with a u32: 1 handled, 0 dropped.
// Only a peer of the same user id is served (SO_PEERCRED).
//
// Threading: the listener runs on a thread of its own ("PresenceListen"); each hand-over is
// delivered to the handler on the UI thread through RunOnUiThread when a UI dispatcher is
// installed (the sender waits meanwhile, as with a sent message), else on the listener
// thread. The handler must not block on the sending process.
#pragma once

#include <atomic>
#include <cstdint>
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

    // False when another instance holds the slot. True when this process now holds it, and
    // also when the slot could not be set up at all (the program then runs unguarded).
    bool Create();
    // Hands `text` to the running instance; false when none answers.
    bool SendCommandLine(const std::string& text);
    bool SendCloseRequest();
    void SetHandler(platform::IPresenceEventHandler* handler);
    // Stops listening and gives the slot up (also done by the destructor).
    void Destroy();

    // Sends any record (for tests of foreign senders). Returns the listener's answer, or -1.
    int TEST_Send(uint32_t tag, const std::string& payload) { return Send(tag, payload); }

private:
    int Send(uint32_t tag, const std::string& payload);
    void Listen();
    uint32_t Serve(int fd);
    std::string Folder() const;

    std::string class_name_;
    std::string runtime_dir_;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    int wake_pipe_[2] = {-1, -1};
    std::thread listener_;
    std::recursive_mutex handler_mutex_;  // guards handler_ and each call of it
    platform::IPresenceEventHandler* handler_ = nullptr;
};
