// Throughput of the scanner alone, on generated text held in memory, for each form of the scan
// that the processor runs (the fastest is the program's).

#include "extract/class_table.h"
#include "extract/scan_forms.h"
#include "extract/scanner.h"
#include "memory_files.h"
#include "source_text.h"

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t sampleBytes = 4 << 20;

// Each file is scanned separately, as the walk would hand them over, into one table.
void scanFiles(benchmark::State& state, const std::vector<std::string>& files) {
    const scanForm& form = *scanForms()[static_cast<std::size_t>(state.range(0))];
    holdInMemory(files);
    std::size_t bytes = 0;
    for (const std::string& f : files) {
        bytes += f.size();
    }
    for (auto _ : state) {
        reset();
        for (std::size_t i = 0; i < files.size(); ++i) {
            scanSource(form, heldName(i));
        }
        benchmark::DoNotOptimize(lastIndex);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["files"] = static_cast<double>(files.size());
}

void largeFiles(benchmark::State& state) {
    static const std::vector<std::string> files = sample(sampleKind::large, sampleBytes);
    scanFiles(state, files);
}

void smallFiles(benchmark::State& state) {
    static const std::vector<std::string> files = sample(sampleKind::small, sampleBytes);
    scanFiles(state, files);
}

void crlfFiles(benchmark::State& state) {
    static const std::vector<std::string> files = sample(sampleKind::crlf, sampleBytes);
    scanFiles(state, files);
}

// Filler with no stop for the scan (lines of 40 bytes), and, unless `events` is 0, one of four
// events (a string, a line comment, a block comment, a near keyword) about every `gap` bytes:
// in a fixed order at a fixed gap, or drawn at random with gaps of 0 to 2 gap, whose stops no
// branch predictor can learn.
std::string stopsText(bool irregular, int gap, bool events = true) {
    const char* const kinds[] = {"\"ab\"", "// ab\n", "/* ab */", "cl "};
    std::string text;
    unsigned seed = 1;
    for (int k = 0; text.size() < sampleBytes; ++k) {
        seed = seed * 1103515245 + 12345;
        int length = irregular ? static_cast<int>(seed >> 8) % (2 * gap) : gap;
        for (int i = 0; i < length; ++i) {
            text += i % 41 == 40 ? '\n' : 'x';
        }
        if (events) {
            text += kinds[irregular ? (seed >> 20) % 4 : k % 4];
        }
    }
    return text;
}

void noStops(benchmark::State& state) {
    static const std::vector<std::string> text = {stopsText(false, 128, false)};
    scanFiles(state, text);
}

void regularStops(benchmark::State& state) {
    static const std::vector<std::string> text = {stopsText(false, 128)};
    scanFiles(state, text);
}

void irregularStops(benchmark::State& state) {
    static const std::vector<std::string> text = {stopsText(true, 128)};
    scanFiles(state, text);
}

} // namespace

int main(int argc, char** argv) {
    const std::pair<const char*, void (*)(benchmark::State&)> measures[] = {
        {"largeFiles", largeFiles},     {"smallFiles", smallFiles},
        {"crlfFiles", crlfFiles},       {"noStops", noStops},
        {"regularStops", regularStops}, {"irregularStops", irregularStops}};
    for (const auto& [name, measure] : measures) {
        std::span<const scanForm* const> forms = scanForms();
        for (std::size_t i = 0; i < forms.size(); ++i) {
            if (runsHere(*forms[i])) {
                benchmark::RegisterBenchmark((std::string(name) + "/" + forms[i]->name).c_str(),
                                             measure)
                    ->Arg(static_cast<std::int64_t>(i))
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
