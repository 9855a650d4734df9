// What hostile replies of the service cost the client: for each kind of reply, one POST of a
// sign-in request in a process of its own, with the result, the time it took and the
// process's peak resident memory. The service double runs in another process, so its memory
// is not counted. Run by hand: bench_hostile_replies [case ...] (every case by default).
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "messages/srvmsg.h"
#include "net/http_pool.h"
#include "net/net_core.h"
#include "net/net_result.h"
#include "service_double.h"
#include "test_support.h"

namespace {

class QuietLog : public ILogMessageHandler {
  public:
    void OnLogMessage(const char*, int) override {}
};

struct Case {
    const char* name;
    const char* path;
};

const Case kCases[] = {
    {"normal sign-in reply", "/msh"},
    {"endless reply", "/hostile/endless"},
    {"2 GiB announced reply", "/download/2147483648"},
    {"gzip bomb (4 GiB unpacked)", "/hostile/gzip/4294967296"},
    {"redirect to another host", "/hostile/redirect-other-host"},
    {"redirect loop", "/hostile/redirect-loop"},
    {"no answer (stall)", "/hostile/stall"},
    {"one byte per 200 ms (drip)", "/hostile/drip"},
};

struct Outcome {
    int result = 0;
    double seconds = 0;
};

// In the client's own process: one post, timed.
Outcome PostOnce(const std::string& base, const std::string& ca_file, const char* path) {
    QuietLog log;
    TarvoNetCore::Startup(nullptr, nullptr, &log);
    TarvoNetCore* core = TarvoNetCore::Instance();
    core->SetProperty("CertificatePath", ca_file);
    core->SetProperty("Version", "1.5.0.7");
    srvmsg::Message request;
    request.request = std::make_unique<srvmsg::Request>();
    request.request->ClientLogin = std::make_unique<srvmsg::ClientLogin>();
    request.request->ClientLogin->Username = "ann";
    request.request->ClientLogin->Password = "secret pw";
    srvmsg::Message reply;
    const auto start = std::chrono::steady_clock::now();
    Outcome outcome;
    outcome.result = PostServerMessage(base + path, request, &reply);
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    TarvoNetCore::Shutdown();
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<const Case*> chosen;
    for (const Case& c : kCases) {
        bool wanted = argc < 2;
        for (int i = 1; i < argc; ++i) wanted |= std::strcmp(argv[i], c.path) == 0;
        if (wanted) chosen.push_back(&c);
    }
    testsupport::TempDir dir;
    // The double in a child of its own, made before this process starts any thread, so that
    // every client below is forked from a process with one thread.
    int port_pipe[2], stop_pipe[2];
    if (pipe(port_pipe) != 0 || pipe(stop_pipe) != 0) return 1;
    const pid_t service_pid = fork();
    if (service_pid == 0) {
        close(stop_pipe[1]);
        testsupport::ServiceDouble service(dir.path());
        const int port = service.ok() ? service.server().port() : 0;
        if (write(port_pipe[1], &port, sizeof(port)) != sizeof(port)) _exit(1);
        char byte;
        while (read(stop_pipe[0], &byte, 1) > 0) {
        }
        service.server().Stop();
        _exit(0);
    }
    close(stop_pipe[0]);
    int port = 0;
    if (read(port_pipe[0], &port, sizeof(port)) != sizeof(port) || port == 0) return 1;
    const std::string base = "https://127.0.0.1:" + std::to_string(port);
    const std::string ca_file = dir.File("ca.pem");

    std::printf("| reply | result | time (s) | client peak RSS (MiB) |\n|---|---|---|---|\n");
    for (const Case* c : chosen) {
        int result_pipe[2];
        if (pipe(result_pipe) != 0) return 1;
        const pid_t client = fork();
        if (client == 0) {
            const Outcome outcome = PostOnce(base, ca_file, c->path);
            if (write(result_pipe[1], &outcome, sizeof(outcome)) != sizeof(outcome)) _exit(1);
            _exit(0);
        }
        close(result_pipe[1]);
        Outcome outcome;
        const bool got = read(result_pipe[0], &outcome, sizeof(outcome)) == sizeof(outcome);
        close(result_pipe[0]);
        int status = 0;
        rusage usage{};
        wait4(client, &status, 0, &usage);
        std::printf("| %s | %s | %.2f | %.1f |\n", c->name, got ? GetResultName(outcome.result) : "(crashed)",
                    outcome.seconds, static_cast<double>(usage.ru_maxrss) / 1024.0);
        std::fflush(stdout);
    }
    close(stop_pipe[1]);
    waitpid(service_pid, nullptr, 0);
    return 0;
}
