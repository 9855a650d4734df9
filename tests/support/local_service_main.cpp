// tarvo-local-service: the test double of the central service as a program, so that Tarvo can be
// tried on one machine without the real service (scripts/run starts it by default). A trial
// stand-in only: it accepts any password and keeps everything in memory. `--help` lists the
// options; once it listens it prints the settings a profile needs to use it.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "router_double.h"
#include "service_double.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) {
    g_stop = 1;
}

constexpr char kUsage[] =
    "Usage: tarvo-local-service [options]\n"
    "A stand-in for the Tarvo service on 127.0.0.1, for trying Tarvo out on this machine: it makes\n"
    "any account, accepts any password and keeps everything in memory (nothing survives its end).\n"
    "\n"
    "Options:\n"
    "  --port N          the HTTPS port on 127.0.0.1 (8443; 0 takes a free one)\n"
    "  --folder DIR      where its CA certificate (ca.pem) and server key go, made mode 0700\n"
    "                    ($XDG_RUNTIME_DIR/tarvo-local-service)\n"
    "  --ping SECONDS    the ping period its network directory gives the programs (60)\n"
    "  --records FILE    keeps FILE holding what it holds and heard, one line each, rewritten\n"
    "                    within a fifth of a second of a change (for scripts checking from outside)\n"
    "  --hold FILE       holds the pending actions of each user named on a line of FILE until the\n"
    "                    line goes (for scripts deciding when a program hears of them)\n"
    "  -h, --help        shows this text\n"
    "\n"
    "Once listening it prints the settings a profile needs to use it. It ends on Ctrl+C or SIGTERM.\n";

struct Options {
    int port = 8443;
    std::string folder;
    std::string records;
    std::string hold;
    int ping = 0;
    bool help = false;
};

// A whole decimal number within [low, high].
bool ParseNumber(const char* text, int low, int high, int* out) {
    if (!*text || std::strlen(text) > 6) return false;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
    }
    const int value = std::atoi(text);
    if (value < low || value > high) return false;
    *out = value;
    return true;
}

// False with `error` set for an unknown option, a missing value or a value out of range.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "-h" || name == "--help") {
            options->help = true;
            continue;
        }
        const bool known = name == "--port" || name == "--folder" || name == "--ping" || name == "--records" ||
                           name == "--hold";
        if (!known) {
            *error = "unknown option " + name;
            return false;
        }
        if (i + 1 >= argc) {
            *error = name + " needs a value";
            return false;
        }
        const char* value = argv[++i];
        bool ok = true;
        if (name == "--port") ok = ParseNumber(value, 0, 65535, &options->port);
        if (name == "--ping") ok = ParseNumber(value, 1, 86400, &options->ping);
        if (name == "--folder") options->folder = value;
        if (name == "--records") options->records = value;
        if (name == "--hold") options->hold = value;
        if (!ok || !*value) {
            *error = "bad value for " + name + ": \"" + value + "\"";
            return false;
        }
    }
    return true;
}

bool MakePrivateFolder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder, ec)) return false;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    return !ec;
}

// The lines a person (or a script) needs to point a profile at this service.
void PrintSettings(testsupport::ServiceDouble& service, int router_port) {
    const std::string base = service.server().BaseUrl();
    const std::string host = base.substr(std::strlen("https://"));
    std::printf("Local service on %s\n", base.c_str());
    std::printf("Settings a profile needs to use it, in the global settings file "
                "($XDG_CONFIG_HOME/Qarn/Tarvo/1.5/global.reg):\n");
    std::printf("  [HKEY_CURRENT_USER\\Software\\Qarn\\Tarvo\\1.5\\Global]\n");
    std::printf("  \"NetworkDirectoryURL\"=\"%s/Qarn/nd\"\n", base.c_str());
    std::printf("  \"ServerURL\"=\"%s/Qarn/msh\"\n", base.c_str());
    std::printf("or, the same at each start: TARVO_SERVICE_HOST=%s tarvo\n", host.c_str());
    std::printf("and its CA certificate beside the program, as ca-bundle.crt: %s\n", service.CaFile().c_str());
    std::printf("Routing server on 127.0.0.1:%d\n", router_port);
    std::printf("Stop with Ctrl+C.\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "tarvo-local-service: %s\n\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.folder.empty()) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        options.folder = std::string(runtime && *runtime ? runtime : "/tmp") + "/tarvo-local-service";
    }
    if (!MakePrivateFolder(options.folder)) {
        std::fprintf(stderr, "tarvo-local-service: cannot make the folder %s\n", options.folder.c_str());
        return 1;
    }
    testsupport::ServiceDouble service(options.folder, options.port);
    if (!service.ok()) {
        std::fprintf(stderr, "tarvo-local-service: cannot listen on 127.0.0.1:%d\n", options.port);
        return 1;
    }
    if (options.ping > 0) {
        std::string directory = service.DefaultDirectory();
        const std::string standard = "<Ping>60</Ping>";
        const std::size_t at = directory.find(standard);
        if (at != std::string::npos)
            directory.replace(at, standard.size(), "<Ping>" + std::to_string(options.ping) + "</Ping>");
        service.SetDirectory(directory);
    }
    // Sign-in names a routing server; this one acknowledges the client and answers its pings.
    testsupport::RouterDouble router;
    if (router.ok()) service.SetRouterPort(router.port());
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);
    PrintSettings(service, router.port());
    const std::string& records = options.records;
    std::vector<std::string> written;
    std::set<std::string> held;
    bool first = true;
    while (!g_stop) {
        if (!options.hold.empty()) {
            std::set<std::string> now;
            std::ifstream in(options.hold);
            for (std::string line; std::getline(in, line);) {
                if (!line.empty()) now.insert(line);
            }
            for (const std::string& user : held) {
                if (!now.count(user)) service.HoldActions(user, false);
            }
            for (const std::string& user : now) {
                if (!held.count(user)) service.HoldActions(user, true);
            }
            held = now;
        }
        if (!records.empty()) {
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
        }
        // A short sleep rather than pause(): a signal between the test and the wait would
        // otherwise leave it waiting for a second one.
        usleep(200 * 1000);
    }
    return 0;
}
