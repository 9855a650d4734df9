// Feeds whole HTTP requests (one or several on a kept-alive connection) to the peer service's
// serve loop over a local socket pair: the request framer, the SOAP toolkit's HTTP, DIME and
// XML reading, the generated skeletons and the operation bodies' members. The bodies answer
// with small fixed documents and a picture, and incoming pictures are streamed to a sink that
// counts them, so both directions of the attachment hooks run.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/peer_soap.h"

namespace {

class Bodies : public IPeerSoapBodies {
  public:
    bool SendMessage(const PeerSoapRequest& request, PeerSoapMessage* reply) override {
        Check(request);
        *reply = {"<message/>", "", "0000"};
        return request.src_guid.size() % 2 == 0;  // some bodies refuse, which makes a fault
    }
    bool SendBinary(const PeerSoapRequest& request, PeerSoapMessage* reply) override {
        Check(request);
        for (const PeerSoapAttachment& picture : request.attachments)
            if (picture.data.size() > kMaxPeerMessageBytes) std::abort();  // bounded before the body runs
        *reply = {"<message/>", "", "0000"};
        return true;
    }
    bool RequestBinary(const PeerSoapRequest& request, PeerSoapBinaryReply* reply) override {
        Check(request);
        reply->message = PeerSoapMessage{"<message/>", "", "0000"};
        if (!request.dest_guid.empty()) reply->pictures.push_back({"application/octet-stream", "<d/>", "0001"});
        return true;
    }
    bool LocalQueryAnnounceNotify(const PeerSoapRequest& request) override {
        Check(request);
        return true;
    }

  private:
    static void Check(const PeerSoapRequest& request) {
        if (request.message.body.size() > kMaxPeerMessageBytes) std::abort();
    }
};

// Takes every incoming picture and throws its bytes away; serves no outgoing ones.
class Sinks : public IPeerSoapStreams {
  public:
    Sinks() { opened_.reserve(4096); }
    bool OpenSource(void*) override { return false; }
    std::size_t ReadSource(void*, char*, std::size_t) override { return 0; }
    bool CloseSource(void*) override { return true; }
    void* OpenSink(const std::string&) override {
        if (opened_.size() == opened_.capacity()) return &overflow_;
        opened_.push_back(0);
        return &opened_.back();
    }
    bool WriteSink(void* sink, const char*, std::size_t length) override {
        *static_cast<std::uint64_t*>(sink) += length;
        return true;
    }
    void CloseSink(void*, bool) override {}

  private:
    std::vector<std::uint64_t> opened_;  // reserved up front: the handles must stay put
    std::uint64_t overflow_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The whole input must fit in the pair's buffer, as the serve loop runs on this thread after
    // it was written.
    constexpr std::size_t kBuffer = 1 << 20;
    if (size > kBuffer / 2) return 0;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
    const int buffer = kBuffer;
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
    setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
    setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fds[0], data + written, size - written);
        if (n <= 0) std::abort();
        written += static_cast<std::size_t>(n);
    }
    shutdown(fds[0], SHUT_WR);
    Bodies bodies;
    Sinks sinks;
    ServePeerSoap(fds[1], bodies, &sinks);  // closes fds[1]
    close(fds[0]);
    return 0;
}
