// Reading a CSV address book: the shape an export of a thousand address columns over millions
// of one-field rows has, beside a plain export of the same size (a name and an address a row).
// The reader's cost follows the bytes: the wide header costs nothing per short row.
#include <benchmark/benchmark.h>

#include <string>

#include "../ratio_lines.h"
#include "dialogs/model/contacts/address_book_formats.h"

namespace {

constexpr std::size_t kBytes = 16u * 1024 * 1024;

// A header of 1,024 address columns, then rows of one byte and a line end to the size.
const std::string& WideBook() {
    static const std::string book = [] {
        std::string b;
        for (int i = 1; i <= 1024; ++i) b += (i > 1 ? ",E-mail " : "E-mail ") + std::to_string(i);
        b += "\r\n";
        while (b.size() + 3 <= kBytes) b += "x\r\n";
        return b;
    }();
    return book;
}

// "Name,E-mail Address" and a row per contact to the same size.
const std::string& PlainBook() {
    static const std::string book = [] {
        std::string b = "Name,E-mail Address\r\n";
        for (int i = 0;; ++i) {
            const std::string n = std::to_string(i);
            const std::string row = "Person " + n + ",person" + n + "@example.com\r\n";
            if (b.size() + row.size() > WideBook().size()) break;
            b += row;
        }
        b.append(WideBook().size() - b.size(), '\n');
        return b;
    }();
    return book;
}

void Read(benchmark::State& state, const std::string& book) {
    dialogs::contacts::CsvReadCost cost;
    for (auto _ : state) {
        services::AddressBookMap map;
        cost = {};
        benchmark::DoNotOptimize(dialogs::contacts::ReadCsvBook(book, &map, &cost));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * book.size()));
    state.counters["bytes"] = static_cast<double>(book.size());
    state.counters["rows"] = static_cast<double>(cost.rows);
    state.counters["field_lookups"] = static_cast<double>(cost.field_lookups);
}

void BM_WideHeaderShortRows(benchmark::State& state) { Read(state, WideBook()); }
void BM_PlainRows(benchmark::State& state) { Read(state, PlainBook()); }

BENCHMARK(BM_WideHeaderShortRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainRows)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioLines ratios;
    benchmark::RunSpecifiedBenchmarks(&ratios);
    ratios.Print("wide header / plain rows, same bytes", "BM_WideHeaderShortRows", "BM_PlainRows",
                 "about 1 or below: the rows cost what their bytes cost", true);
    benchmark::Shutdown();
    return 0;
}
