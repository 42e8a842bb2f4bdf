// The native overhead of one `improve_text` call through the dispatcher: prompt resolution,
// the store reads, the request build, a fresh HTTP client and the answer parsing, against a
// loopback provider that answers at once. The provider's own handling time is measured inside
// its handler and subtracted from each call.
// Goal: under 2 ms per call beyond the server's own time, reported as p50 and p95 over 1,000
// calls.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "ai.h"
#include "db.h"
#include "lib/command_table.h"
#include "loopback_server.h"
#include "percentile.h"
#include "shell/fake/fake_app.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCalls = 1000;

// Answers at once and adds up the time its handler takes.
struct ImmediateProvider {
    std::atomic<long long> handler_nanoseconds{0};
    velmora::testing::LoopbackServer server{
        [this](const httplib::Request&, httplib::Response& response) {
            const auto start = Clock::now();
            response.set_content(
                R"({"choices":[{"message":{"content":"Improved text."}}],)"
                R"("usage":{"prompt_tokens":120,"completion_tokens":8,"total_tokens":128}})",
                "application/json");
            handler_nanoseconds += (Clock::now() - start).count();
        }};

    std::chrono::nanoseconds handler_time() const {
        return std::chrono::nanoseconds(handler_nanoseconds.load());
    }
};

void BM_ImproveTextThroughTheDispatcher(benchmark::State& state) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    const std::filesystem::path dir(pattern);
    ::setenv("VELMORA_DB_ENCRYPTION_KEY", "benchmark passphrase", 1);
    ::setenv("no_proxy", "127.0.0.1", 1);

    ImmediateProvider provider;
    auto opened = velmora::Database::open(dir / "velmora.db");
    if (!opened) std::abort();
    auto db = std::make_shared<velmora::Database>(std::move(*opened));
    // A provider left unconfigured would time the error answer instead of the request.
    if (!db->update_setting("model_selected", "openai")) std::abort();
    if (!db->update_setting("openai", R"({"api_url":")" +
                                          provider.server.url("/v1/chat/completions") +
                                          R"(","api_key":"sk-bench","model":"gpt-4.1-mini"})")) {
        std::abort();
    }
    auto app = shell::fake::FakeApp::create();
    app->manage(db);
    app->manage(std::make_shared<velmora::RequestCancellationState>());
    velmora::CommandDispatcher dispatcher;
    const nlohmann::json args = {{"text", "Their is a error in this sentense, can you fix it?"}};

    std::vector<double> overhead_ms;
    overhead_ms.reserve(kCalls);
    for (auto _ : state) {
        const auto handler_before = provider.handler_time();
        const auto start = Clock::now();
        const auto outcome = app->invoke(dispatcher, "improve_text", args);
        const auto elapsed = Clock::now() - start;
        if (!outcome.ok) {
            state.SkipWithError(outcome.value.dump().c_str());
            break;
        }
        const auto overhead = elapsed - (provider.handler_time() - handler_before);
        overhead_ms.push_back(std::chrono::duration<double, std::milli>(overhead).count());
    }
    if (!overhead_ms.empty()) {
        state.counters["p50_ms"] = velmora::bench::percentile_ms(overhead_ms, 0.50);
        state.counters["p95_ms"] = velmora::bench::percentile_ms(overhead_ms, 0.95);
        state.counters["goal_ms"] = 2.0;
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ImproveTextThroughTheDispatcher)->Iterations(kCalls)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
