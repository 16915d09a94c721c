// Throughput of the scanner alone, on generated text held in memory.

#include "extract/class_table.h"
#include "extract/scanner.h"
#include "source_text.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr std::size_t sampleBytes = 4 << 20;

// Each file is scanned separately, as the walk would hand them over, into one table.
void scanFiles(benchmark::State& state, const std::vector<std::string>& files) {
    std::size_t bytes = 0;
    for (const std::string& f : files) {
        bytes += f.size();
    }
    for (auto _ : state) {
        reset();
        for (const std::string& f : files) {
            scanText(f);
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

} // namespace

BENCHMARK(largeFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(smallFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(crlfFiles)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
