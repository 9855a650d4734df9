// Figures of the XML budgets: the wide documents that the library alone parsed slowly (many
// attributes on one element: its cost grows with their square) or into a huge tree (millions of
// empty elements), parsed under a budget that lets everything through (the library alone, plus
// the linear measure) beside the channels' budgets, which refuse them before the library starts.
// Each benchmark reports the peak resident memory of the process so far (VmHWM, in MB); run one
// at a time (--benchmark_filter) to read it per case.
#include <benchmark/benchmark.h>

#include <fstream>
#include <limits>
#include <optional>
#include <string>

#include "messages/xml_binding.h"
#include "messages/xml_fields.h"
#include "net/peer_limits.h"

namespace {

struct WideDoc : SerializableXMLNode {
    std::optional<std::string> Note;
    TARVO_XML_NODE(u"WideDoc");
};
TARVO_XML_FIELDS(WideDoc) {
    v(u"Note", Note);
}

constexpr XmlBudget kUnbounded{std::numeric_limits<std::size_t>::max(), std::numeric_limits<std::size_t>::max(),
                               std::numeric_limits<std::size_t>::max()};

std::string Attributes(std::size_t count) {
    std::string text = "<WideDoc><a";
    for (std::size_t i = 0; i < count; ++i) text += " x" + std::to_string(i) + "=\"1\"";
    return text + "/></WideDoc>";
}

std::string Elements(std::size_t count) {
    std::string text = "<WideDoc>";
    text.reserve(count * 4 + 32);
    for (std::size_t i = 0; i < count; ++i) text += "<a/>";
    return text + "</WideDoc>";
}

double PeakMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

void Parse(benchmark::State& state, const std::string& text, const XmlBudget& budget) {
    bool refused = false;
    for (auto _ : state) {
        WideDoc doc;
        std::string err;
        refused = !ParseFromString(text, doc, budget, &err);
        benchmark::DoNotOptimize(err);
    }
    state.counters["refused"] = refused ? 1 : 0;
    state.counters["peak_MB"] = PeakMegabytes();
    state.counters["text_MB"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
}

// Attributes on one element: the library's check of each against all before it.
void BM_AttributesUnbounded(benchmark::State& state) {
    Parse(state, Attributes(static_cast<std::size_t>(state.range(0))), kUnbounded);
}
void BM_AttributesPeerBudget(benchmark::State& state) {
    Parse(state, Attributes(static_cast<std::size_t>(state.range(0))), kPeerXmlBudget);
}
BENCHMARK(BM_AttributesUnbounded)->Arg(10000)->Arg(20000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AttributesPeerBudget)->Arg(40000)->Arg(320000)->Unit(benchmark::kMillisecond);

// Empty elements: the tree.
void BM_ElementsUnbounded(benchmark::State& state) {
    Parse(state, Elements(static_cast<std::size_t>(state.range(0))), kUnbounded);
}
void BM_ElementsServerBudget(benchmark::State& state) {
    Parse(state, Elements(static_cast<std::size_t>(state.range(0))), kServerXmlBudget);
}
void BM_ElementsPeerBudget(benchmark::State& state) {
    Parse(state, Elements(static_cast<std::size_t>(state.range(0))), kPeerXmlBudget);
}
BENCHMARK(BM_ElementsUnbounded)->Arg(500000)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ElementsServerBudget)->Arg(499999)->Arg(16000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ElementsPeerBudget)->Arg(199999)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The measure alone over the largest text a server reply may be.
void BM_MeasureServerText(benchmark::State& state) {
    std::string text = "<WideDoc><Note>";
    text.append(kMaxXmlDocumentBytes - 64, 'x');
    text += "</Note></WideDoc>";
    for (auto _ : state) {
        std::string err;
        benchmark::DoNotOptimize(CheckXmlBudget(text, kServerXmlBudget, &err));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MeasureServerText)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    InitializeXerces();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TerminateXerces();
    return 0;
}
