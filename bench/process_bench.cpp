// The child process that the capture's icon lookup waits for on every press: `ps -p PID -o args=`
// started and read through velmora::run_child exactly as the lookup does, PID being this process.
// Its time comes on top of the fixed 10 ms before the window shows, so it bounds from below how
// fast a press can reach the page. Reported as p50 and p95 over single runs, for information.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "percentile.h"
#include "support/process.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 50;

void BM_IconLookupPs(benchmark::State& state) {
    const std::array<std::string, 4> args = {"-p", std::to_string(::getpid()), "-o", "args="};
    std::vector<double> run_ms;
    run_ms.reserve(kRuns);
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto outcome = velmora::run_child("ps", args, velmora::ChildStreams::capture_output);
        const auto elapsed = Clock::now() - start;
        if (!outcome || !outcome->succeeded() || outcome->output.empty()) {
            state.SkipWithError(outcome ? "ps failed or printed nothing" : outcome.error().c_str());
            break;
        }
        run_ms.push_back(std::chrono::duration<double, std::milli>(elapsed).count());
    }
    if (!run_ms.empty()) {
        state.counters["p50_ms"] = velmora::bench::percentile_ms(run_ms, 0.50);
        state.counters["p95_ms"] = velmora::bench::percentile_ms(run_ms, 0.95);
    }
}
BENCHMARK(BM_IconLookupPs)->Iterations(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
