// Network core figures: signing and verifying 1,000 peer documents, and posting 1,000 small
// messages to the service double over one pooled HTTPS connection.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "messages/srvmsg.h"
#include "net/crypto.h"
#include "net/http_pool.h"
#include "net/net_core.h"
#include "service_double.h"
#include "test_support.h"

namespace {

// Drops the core's log lines, so that writing them adds nothing to the timed loops.
class QuietLog : public ILogMessageHandler {
  public:
    void OnLogMessage(const char*, int) override {}
};

// The index makes each text differ, so 1,000 documents mean 1,000 different inputs to sign.
std::string PeerDocument(int i) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><message><request><SendChatMessage>"
           "<Text>message number " +
           std::to_string(i) +
           " with a few words of chat in it</Text><From>ann</From></SendChatMessage></request></message>";
}

// Key generation and the building of the texts come before the timed loop; only signing and
// verifying count.
void BM_SignAndVerify1000PeerDocuments(benchmark::State& state) {
    std::string priv, pub;
    GenerateKeyPair(1024, &priv, &pub);
    std::vector<std::string> docs;
    for (int i = 0; i < 1000; ++i) docs.push_back(PeerDocument(i));
    for (auto _ : state) {
        int verified = 0;
        for (const std::string& doc : docs) {
            std::string sig;
            RsaSignText(priv, doc, &sig);
            verified += RsaVerifyText(pub, doc, sig) ? 1 : 0;
        }
        // Counted once per pass, so a run with even one failed check is reported as an error and
        // not as a speed.
        if (verified != 1000) state.SkipWithError("a signature did not verify");
    }
    // kIsRate divides the total by the elapsed time: 3 passes make 3,000 documents, which over 1.5
    // s gives 2,000 docs/s.
    state.counters["docs/s"] =
        benchmark::Counter(1000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SignAndVerify1000PeerDocuments)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Post1000SmallMessages(benchmark::State& state) {
    testsupport::TempDir dir;
    testsupport::ServiceDouble service(dir.path());
    // The core is handed a pointer to this log, so it has to outlive the Shutdown call below.
    QuietLog log;
    TarvoNetCore::Startup(nullptr, nullptr, &log);
    TarvoNetCore* core = TarvoNetCore::Instance();
    core->SetProperty("CertificatePath", service.CaFile());
    core->SetProperty("Version", "1.5.0.7");
    srvmsg::Message request;
    request.request = std::make_unique<srvmsg::Request>();
    request.request->GetPendingActions = std::make_unique<srvmsg::GetPendingActions>();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            // A new reply for each post, so nothing parsed from the one before is left in it.
            srvmsg::Message reply;
            if (PostServerMessage(service.ServerUrl(), request, &reply) != TNC_OK) {
                state.SkipWithError("a post failed");
                // Leaves only the inner loop; the function still reaches Shutdown.
                break;
            }
        }
    }
    state.counters["posts/s"] =
        benchmark::Counter(1000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // No rate flag here: the count is reported as it stands.
    state.counters["connections"] = service.server().ConnectionCount();
    TarvoNetCore::Shutdown();
}
// Wall time, because the thread's CPU time would leave out its waiting for replies.
BENCHMARK(BM_Post1000SmallMessages)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
