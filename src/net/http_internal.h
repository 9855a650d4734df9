// Inside the network library only: the HTTP handle shared by the POST, GET and PUT code.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <string>

#include "net/net_interfaces.h"

class ServerConnectionPool;

struct HttpHandle {
    CURL* curl = nullptr;
    ServerConnectionPool* pool = nullptr;
    // Set by a transfer that reports progress; cleared at Release.
    IDownloadProgressCallback* progress = nullptr;
    bool upload = false;
};

// A reply kept in memory up to `limit` bytes. The write callback sees the bytes after any
// content decoding, so a small packed reply that unpacks without end is stopped here too.
struct ReplyBuffer {
    explicit ReplyBuffer(std::size_t limit_bytes) : limit(limit_bytes) {}
    // `length`, or 0 (which ends the transfer with a write error) when the limit would be passed.
    std::size_t Append(const void* data, std::size_t length);

    std::string text;
    std::size_t limit;
    bool refused = false;
};

// Refuses a reply that announces more than `limit` bytes before any of its body is read
// (the ReplyBuffer still stops one that announces nothing or less than it sends).
void LimitReplySize(CURL* curl, std::size_t limit);
