// tarvo-local-service: the test double of the central service as a program, so that two
// profiles of tarvo on one machine can sign in against it. A trial stand-in only: it accepts
// any password and keeps everything in memory.
//
// Usage: tarvo-local-service [--port N] [--folder DIR] [--ping SECONDS] [--records FILE]
//   --ping     the ping period the network directory gives (60 s otherwise);
//   --records  keeps FILE holding what the double holds and heard (ServiceDouble::Records, one
//              line each), rewritten within a fifth of a second of a change, for a script
//              that checks from outside what the programs told the service.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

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
    std::string records;
    int ping = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--port") == 0) port = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--folder") == 0) folder = argv[i + 1];
        if (std::strcmp(argv[i], "--records") == 0) records = argv[i + 1];
        if (std::strcmp(argv[i], "--ping") == 0) ping = std::atoi(argv[i + 1]);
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
    if (ping > 0) {
        std::string directory = service.DefaultDirectory();
        const std::string standard = "<Ping>60</Ping>";
        const std::size_t at = directory.find(standard);
        if (at != std::string::npos) directory.replace(at, standard.size(), "<Ping>" + std::to_string(ping) + "</Ping>");
        service.SetDirectory(directory);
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
    std::vector<std::string> written;
    bool first = true;
    while (!g_stop) {
        if (records.empty()) {
            pause();
            continue;
        }
        const std::vector<std::string> now = service.Records();
        if (first || now != written) {
            // Written beside and renamed, so a reader never sees half a file.
            const std::string part = records + ".part";
            {
                std::ofstream out(part, std::ios::trunc);
                for (const std::string& line : now) out << line << '\n';
            }
            std::rename(part.c_str(), records.c_str());
            written = now;
            first = false;
        }
        usleep(200 * 1000);
    }
    return 0;
}
