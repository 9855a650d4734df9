// Inside the network library only: the HTTP handle shared by the POST, GET and PUT code.
#pragma once

#include <curl/curl.h>

#include "net/net_interfaces.h"

class ServerConnectionPool;

struct HttpHandle {
    CURL* curl = nullptr;
    ServerConnectionPool* pool = nullptr;
    // Set by a transfer that reports progress; cleared at Release.
    IDownloadProgressCallback* progress = nullptr;
    bool upload = false;
};
