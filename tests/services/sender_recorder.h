// A service sender that records what the services send and answers synchronous requests
// from a queue of canned replies.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "messages/peermsg_envelope.h"
#include "messages/srvmsg.h"
#include "services/service_sender.h"

namespace testsupport {

struct SenderRecorder : services::IServiceSender {
    bool online = true;
    std::vector<std::unique_ptr<srvmsg::Message>> server_async;
    std::vector<std::pair<std::string, std::unique_ptr<peermsg::Message>>> peer;
    int sync_count = 0;
    // Answers one synchronous request: fills the reply, returns the result code.
    std::function<int(const srvmsg::Message& request, srvmsg::Message* reply)> answer;

    SenderRecorder() { services::SetServiceSender(this); }
    ~SenderRecorder() override { services::SetServiceSender(nullptr); }

    bool IsOnline() override { return online; }
    int SendServerMessageSync(const srvmsg::Message& request, srvmsg::Message* reply) override {
        ++sync_count;
        return answer ? answer(request, reply) : -1;
    }
    void SendServerRequestAsync(std::unique_ptr<srvmsg::Message> request) override {
        server_async.push_back(std::move(request));
    }
    bool accept_peer = true;  // what the core answers a peer send
    bool SendPeerMessageAsync(const std::string& to, std::unique_ptr<peermsg::Message> request, int,
                              int) override {
        peer.emplace_back(to, std::move(request));
        return accept_peer;
    }
};

}  // namespace testsupport
