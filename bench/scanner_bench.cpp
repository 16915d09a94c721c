// Throughput of the scanner alone, on generated text held in memory, for each form of the scan
// that the processor runs (the fastest is the program's).

#include "extract/class_table.h"
#include "extract/scanner.h"
#include "source_text.h"

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t sampleBytes = 4 << 20;

// Each file is scanned separately, as the walk would hand them over, into one table.
void scanFiles(benchmark::State& state, const std::vector<std::string>& files) {
    scanWith = static_cast<scanForm>(state.range(0));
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
    scanWith = fastestForm();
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

int main(int argc, char** argv) {
    const std::pair<const char*, void (*)(benchmark::State&)> measures[] = {
        {"largeFiles", largeFiles}, {"smallFiles", smallFiles}, {"crlfFiles", crlfFiles}};
    for (const auto& [name, measure] : measures) {
        for (const scanFormName& form : scanForms) {
            if (formRuns(form.form)) {
                benchmark::RegisterBenchmark((std::string(name) + "/" + form.name).c_str(), measure)
                    ->Arg(static_cast<int>(form.form))
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
