// What the tests and benchmarks of the peer edge send as other clients would: a connection to
// a peer server from a loopback address of the caller's choosing (so that each caller counts as
// an address of its own), and the texts of a few peer requests.
//
// Threading: no shared state.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "messages/peermsg_action.h"
#include "messages/peermsg_envelope.h"
#include "messages/peermsg_picture.h"
#include "messages/xml_binding.h"

namespace testsupport {

// A connection to 127.0.0.1:`port` from the loopback address `from` (dotted); -1 when it
// could not be made.
inline int ConnectFromLoopback(const std::string& from, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The text of a comment `comment_guid` on the picture `picture`.
inline std::string CommentText(const std::string& comment_guid, const std::string& picture) {
    peermsg::Message message;
    message.request = std::make_unique<peermsg::Request>();
    message.request->SendComment = std::make_unique<peermsg::SendComment>();
    message.request->SendComment->CommentGUID = comment_guid;
    message.request->SendComment->ToFileGuid = picture;
    message.request->SendComment->Message = "lovely light";
    return SerializeToString(message);
}

// The text of a question for the online status.
inline std::string StatusQuestionText() {
    peermsg::Message message;
    message.request = std::make_unique<peermsg::Request>();
    message.request->GetOnlineStatus = std::make_unique<peermsg::GetOnlineStatus>();
    return SerializeToString(message);
}

// The text of a request for the picture `picture` at its full size.
inline std::string PictureRequestText(const std::string& picture) {
    peermsg::Message message;
    message.request = std::make_unique<peermsg::Request>();
    message.request->RequestImage = std::make_unique<peermsg::RequestImage>();
    peermsg::RequestImageInfo info;
    info.FileGUID = picture;
    info.Token = "t";
    message.request->RequestImage->RequestImageInfo.push_back(info);
    return SerializeToString(message);
}

}  // namespace testsupport
