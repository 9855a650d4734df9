// Ratio lines printed after a benchmark program's table, so that a reader sees how two lines
// compare without opening the source. The console table is printed as usual; each line's
// figure is remembered (the median when the line was repeated, else the line itself) and
// RatioLines::Print writes "what: a / b = x (reads: ...)" for every pair asked for.
//
//   int main(int argc, char** argv) {
//       benchmark::Initialize(&argc, argv);
//       bench::RatioLines ratios;
//       benchmark::RunSpecifiedBenchmarks(&ratios);
//       ratios.Print("peer / raw", "BM_Peer", "BM_Raw", "higher is slower");
//   }
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

class RatioLines : public benchmark::ConsoleReporter {
  public:
    // Colours only on a terminal: the lines are often kept in files.
    RatioLines() : benchmark::ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}

    struct Figure {
        double real = 0;  // per iteration, in the line's unit
        double cpu = 0;
        benchmark::TimeUnit unit = benchmark::kNanosecond;
        std::map<std::string, double> counters;
    };

    void ReportRuns(const std::vector<Run>& runs) override {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (!median && !single) continue;
            Figure f;
            f.real = run.GetAdjustedRealTime();
            f.cpu = run.GetAdjustedCPUTime();
            f.unit = run.time_unit;
            for (const auto& [name, counter] : run.counters) f.counters[name] = counter.value;
            figures_[run.run_name.str()] = f;
        }
    }

    // The line whose name is `name` or begins with `name` followed by '/'.
    const Figure* Find(const std::string& name) const {
        for (const auto& [full, figure] : figures_) {
            if (full == name || (full.size() > name.size() && full.compare(0, name.size(), name) == 0 &&
                                 full[name.size()] == '/'))
                return &figure;
        }
        return nullptr;
    }

    // Prints `label: a / b` of real time (cpu: of CPU time), with how to read it.
    void Print(const char* label, const std::string& a, const std::string& b, const char* reads,
               bool cpu = false) const {
        const Figure* fa = Find(a);
        const Figure* fb = Find(b);
        if (!fa || !fb || (cpu ? fb->cpu : fb->real) <= 0) {
            std::printf("ratio %-52s n/a (%s or %s did not run)\n", label, a.c_str(), b.c_str());
            return;
        }
        const double va = Seconds(cpu ? fa->cpu : fa->real, fa->unit);
        const double vb = Seconds(cpu ? fb->cpu : fb->real, fb->unit);
        std::printf("ratio %-52s %7.3f  (%s time; %s)\n", label, va / vb, cpu ? "CPU" : "real", reads);
    }

    // Prints a free-form line after the table (a figure that is not a ratio of two lines).
    static void Note(const std::string& text) { std::printf("%s\n", text.c_str()); }

  private:
    static double Seconds(double value, benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kSecond:
                return value;
            case benchmark::kMillisecond:
                return value / 1e3;
            case benchmark::kMicrosecond:
                return value / 1e6;
            default:
                return value / 1e9;
        }
    }

    std::map<std::string, Figure> figures_;
};

}  // namespace bench
