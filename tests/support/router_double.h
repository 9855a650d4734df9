// A stand-in for the routing server on 127.0.0.1, speaking its frames with a codec of its own
// (written from the frame layout, not shared with the client, so that a mistake made on both
// sides shows): it takes any number of client links (the latest is "the current link"),
// answers the negotiation with an acknowledgement (or a refusal), answers pings with
// acknowledgements, records every frame the client sends, and lets the test push frames
// (relayed requests, transfers, pings, raw bytes) and drop the link.
//
// Threading: an accept thread and one reading thread per link; every method may be called
// from the test thread while they run. Waits are bounded (they fail a test, they do not time
// it).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class RouterDouble {
  public:
    struct Frame {
        std::uint32_t kind = 0;
        std::string payload;
    };

    RouterDouble();
    ~RouterDouble();

    bool ok() const { return listen_fd_ >= 0; }
    int port() const { return port_; }

    // Answer negotiations with a refusal (and close) instead of an acknowledgement.
    void SetRefuseNegotiation(bool refuse);
    void SetAnswerPings(bool answer);
    // Leave negotiations unanswered (the link stays open; the test may push pings).
    void SetIgnoreNegotiation(bool ignore);

    // Links accepted so far, and the payloads of the negotiations they sent.
    int Connections();
    std::vector<std::string> Negotiations();
    // Waits until `count` links were negotiated (acknowledged) in all.
    bool WaitForNegotiations(std::size_t count, int timeout_seconds = 10);
    // Takes the first recorded frame of `kind` the client sent (negotiations excluded).
    bool WaitForFrame(std::uint32_t kind, Frame* frame, int timeout_seconds = 10);
    // Waits until no link is left (the client closed it or it was dropped).
    bool WaitForLinkClosed(int timeout_seconds = 10);

    // To the current link; false without one.
    bool Send(std::uint32_t kind, const std::string& payload);
    bool SendRaw(const std::string& bytes);
    // Ends the current link abruptly.
    void DropLink();

    static std::string Encode(std::uint32_t kind, const std::string& payload);

  private:
    void Run();
    void ServeLink(int fd);

    int listen_fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::vector<std::thread> link_threads_;  // accept thread only, joined at the end

    std::mutex mutex_;  // guards everything below
    std::condition_variable changed_;
    bool stopping_ = false;
    bool refuse_ = false;
    bool answer_pings_ = true;
    bool ignore_negotiation_ = false;
    int link_fd_ = -1;        // the latest link still open
    std::vector<int> links_;  // every open link
    int connections_ = 0;
    std::size_t negotiated_ = 0;
    std::vector<std::string> negotiations_;
    std::deque<Frame> received_;
};

}  // namespace testsupport
