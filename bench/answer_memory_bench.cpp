// The memory an AI answer costs, through `call_ai` against loopback providers:
// - an endless answer, refused where it crosses the answer limit (64 MiB): the peak resident
//   memory it adds to the process, and the time from the request to the error;
// - for information, the largest answer read: a 60 MiB text in the chat-completions format,
//   parsed.
// The peak is the kernel's high-water mark of the process's resident memory (VmHWM), reset before
// each call through /proc/self/clear_refs; the figure is that peak less the resident memory
// before the call. Goal for the refused answer: under 96 MiB (1.5 x the limit).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "ai.h"
#include "db.h"
#include "loopback_server.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kMiB = std::size_t{1} << 20;

// A line of /proc/self/status, in KiB.
double status_kib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field + ":")) return std::stod(line.substr(field.size() + 1));
    }
    std::abort();
}

void reset_peak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";  // resets VmHWM to the present resident size
}

// A store whose active provider is the chat-completions one at `url`.
struct Store {
    explicit Store(const std::string& url) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        dir = pattern;
        ::setenv("VELMORA_DB_ENCRYPTION_KEY", "benchmark passphrase", 1);
        ::setenv("no_proxy", "127.0.0.1", 1);
        auto opened = velmora::Database::open(dir / "velmora.db");
        if (!opened) std::abort();
        db.emplace(std::move(*opened));
        if (!db->update_setting("model_selected", "openai") ||
            !db->update_setting("openai",
                                R"({"api_url":")" + url + R"(","api_key":"k","model":"m"})")) {
            std::abort();
        }
    }
    ~Store() {
        db.reset();
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
    std::optional<velmora::Database> db;
};

using Result = std::expected<velmora::AiResult, std::string>;

// One call, waited for; the peak memory it added (MiB) and its time (ms) go to `state`'s
// counters, averaged over the iterations.
void measure_calls(benchmark::State& state, velmora::Database& db, bool expect_answer) {
    velmora::RequestCancellationState cancellation;
    std::uint64_t order = 0;
    double added_mib = 0;
    double ms = 0;
    for (auto _ : state) {
        reset_peak();
        const double before = status_kib("VmRSS");
        const auto start = Clock::now();
        std::promise<Result> promise;
        velmora::call_ai(db, cancellation, ++order, "Hello",
                         [&promise](Result result) { promise.set_value(std::move(result)); });
        const Result result = promise.get_future().get();
        ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (result.has_value() != expect_answer) {
            state.SkipWithError(result ? "the answer was read" : result.error().c_str());
            return;
        }
        added_mib += (status_kib("VmHWM") - before) / 1024;
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["peak_added_mib"] = added_mib / iterations;
    state.counters["call_ms"] = ms / iterations;
}

void BM_AnswerPastTheLimit(benchmark::State& state) {
    velmora::testing::StreamingServer provider(velmora::testing::kChunkedHead,
                                               velmora::testing::chunked_filler(' ', 1024 * kMiB));
    Store store(provider.url("/v1/chat/completions"));
    measure_calls(state, *store.db, false);
    state.counters["goal_mib"] = 96;
}
BENCHMARK(BM_AnswerPastTheLimit)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_LargestAnswerRead(benchmark::State& state) {
    const std::string body =
        R"({"choices":[{"message":{"content":")" + std::string(60 * kMiB, 'a') + R"("}}]})";
    velmora::testing::StreamingServer provider(
        velmora::testing::head_with_length(body.size(), "application/json"),
        [&](std::size_t sent) { return sent == 0 ? body : std::string(); });
    Store store(provider.url("/v1/chat/completions"));
    measure_calls(state, *store.db, true);
}
BENCHMARK(BM_LargestAnswerRead)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
