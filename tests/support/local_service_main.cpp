// tarvo-local-service: the test double of the central service as a program, so that two
// profiles of tarvo on one machine can sign in against it. A trial stand-in only: it accepts
// any password and keeps everything in memory.
//
// Usage: tarvo-local-service [--port N] [--folder DIR]
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "router_double.h"
#include "service_double.h"

namespace {
volatile sig_atomic_t g_stop = 0;
void OnSignal(int) {
    g_stop = 1;
}
}  // namespace

int main(int argc, char** argv) {
    int port = 8443;
    std::string folder;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--port") == 0) port = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--folder") == 0) folder = argv[i + 1];
    }
    if (folder.empty()) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        folder = std::string(runtime ? runtime : "/tmp") + "/tarvo-local-service";
    }
    std::string mkdir = "mkdir -p -m 700 '" + folder + "'";
    if (folder.find('\'') != std::string::npos || std::system(mkdir.c_str()) != 0) {
        std::fprintf(stderr, "Cannot make the folder %s\n", folder.c_str());
        return 1;
    }
    testsupport::ServiceDouble service(folder, port);
    if (!service.ok()) {
        std::fprintf(stderr, "Cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    // Sign-in names a routing server; this one acknowledges the client and answers its pings.
    testsupport::RouterDouble router;
    if (router.ok()) service.SetRouterPort(router.port());
    std::printf("Local service on %s\n", service.server().BaseUrl().c_str());
    std::printf("  NetworkDirectoryURL = %s\n", service.DirectoryUrl().c_str());
    std::printf("  ServerURL           = %s\n", service.ServerUrl().c_str());
    std::printf("  CA certificate      = %s\n", service.CaFile().c_str());
    std::printf("  routing server      = 127.0.0.1:%d\n", router.port());
    std::printf("Stop with Ctrl+C.\n");
    std::fflush(stdout);
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);
    while (!g_stop) pause();
    return 0;
}
