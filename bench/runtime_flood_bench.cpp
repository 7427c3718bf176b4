// How quickly a quick command answers while the runtime is flooded with the
// long operations at once: calendar sign-ins left open in the browser (the
// real command through the real dispatcher, each waiting for a consent that
// never comes), plus waits that last minutes (a post-stop hook waiting for
// the mix, the assistant's latch, a listen driver's join) modelled as bodies
// that block until the benchmark ends. Each iteration dispatches
// `db_fetch_meetings` on a real library and measures until its answer.
//
// The runtime is built as the program builds it: one worker per core, at
// least 2 and at most 8, and 16 blocking threads. The figures to read are
// `worst_ms` and `stalled` (answers that took longer than `kStallCap`):
//   sign_ins:9/waits:0/on_blocking:1   the sign-ins alone
//   sign_ins:9/waits:8/on_blocking:0   minute-long waits held on the workers: answers stall
//   sign_ins:7/waits:8/on_blocking:1   fifteen long operations on the blocking pool
//   sign_ins:9/waits:8/on_blocking:1   seventeen: more than the pool's threads, so the
//                                      library read queues behind them and stalls
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/calendar/registry.h"
#include "app/commands/dispatch.h"
#include "app/commands/testing/answers.h"
#include "app/database/pool.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "bench/counting_shell.h"
#include "platform/shell/opener.h"
#include "vorma-core/testing/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using vorma::app::testing::Answers;

constexpr auto kStallCap = 2s;

// As the program sizes its runtime.
unsigned program_worker_count() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores, 2u, 8u);
}
constexpr unsigned kBlockingThreads = 16;

// The desktop's browser: takes the consent address and never comes back.
class NeverReturningBrowser final : public vorma::shell::Opener {
public:
  vorma::Status reveal_folder(const std::filesystem::path&) override { return {}; }
  vorma::Status open_url(const std::string&) override {
    ++opened;
    return {};
  }
  std::atomic<int> opened{0};
};

// Stands for a long wait owned by another module; released when the
// benchmark ends.
std::shared_future<void>* g_long_wait = nullptr;
vorma::app::CommandResult waits_minutes(vorma::app::CommandContext&) {
  g_long_wait->wait();
  return vorma::OrderedJson(nullptr);
}

struct FloodedApp {
  FloodedApp() : runtime(program_worker_count(), kBlockingThreads), app(shell, runtime) {
    // The provider kinds need client ids; the sign-ins never reach a token endpoint.
    setenv("VORMA_GOOGLE_CLIENT_ID", "bench-google", 0);
    setenv("VORMA_MICROSOFT_CLIENT_ID", "bench-microsoft", 0);
    auto opened = vorma::app::database::open_library_database(folder.path());
    if (!opened) {
      problem = opened.error().message;
      return;
    }
    state->db = *opened;
    if (auto writer = state->db->lock_writer())
      (void)writer->connection().execute(
          "INSERT INTO meeting (id, title, startedAt, endedAt, state, source) VALUES "
          "('m1', 'Planning', 1.7e9, 1.7e9 + 600, 'ended', 'manual')");
    state->calendars = std::make_shared<vorma::app::calendar::ProviderRegistry>(nullptr);
    app.manage<vorma::shell::Opener>(browser);
    app.register_state(state);
  }
  ~FloodedApp() {
    // The long waits end, the sign-ins give up their consent, then every
    // thread is joined before the state goes.
    release.set_value();
    if (state->calendars) state->calendars->cancel_sign_ins();
    runtime.shutdown();
    g_long_wait = nullptr;
  }

  vorma::testing::TempFolder folder{"vorma-bench-runtime-flood"};
  vorma::bench::CountingShell shell;
  vorma::app::Runtime runtime;
  vorma::app::AppHandle app;
  std::shared_ptr<vorma::app::AppState> state = std::make_shared<vorma::app::AppState>();
  std::shared_ptr<NeverReturningBrowser> browser = std::make_shared<NeverReturningBrowser>();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<Answers> pending;
  std::optional<std::string> problem;
};

void BM_QuickCommandWhileFlooded(benchmark::State& state) {
  const int sign_ins = static_cast<int>(state.range(0));
  const int waits = static_cast<int>(state.range(1));
  const bool waits_on_blocking = state.range(2) != 0;

  FloodedApp flooded;
  if (flooded.problem) {
    state.SkipWithError(flooded.problem->c_str());
    return;
  }
  g_long_wait = &flooded.released;
  flooded.pending.resize(static_cast<std::size_t>(sign_ins + waits));
  for (int i = 0; i < sign_ins; ++i) {
    const vorma::Json args = {{"kind", i % 2 == 0 ? "google" : "microsoft"}};
    vorma::app::dispatch_command(flooded.app, flooded.pending[static_cast<std::size_t>(i)].call(
                                                  "calendar_connect_oauth", args));
  }
  const vorma::app::CommandRow long_wait{"bench_long_wait", 2,
                                         waits_on_blocking ? vorma::app::CommandMode::Blocking
                                                           : vorma::app::CommandMode::Async,
                                         waits_minutes};
  for (int i = 0; i < waits; ++i)
    vorma::app::run_command(
        flooded.app, long_wait,
        flooded.pending[static_cast<std::size_t>(sign_ins + i)].call("bench_long_wait"));
  // Every sign-in waits for its browser before the measuring starts.
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       flooded.browser->opened.load() < sign_ins && std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(1ms);

  double worst_ms = 0;
  int stalled = 0;
  for (auto _ : state) {
    Answers answer;
    const auto start = std::chrono::steady_clock::now();
    vorma::app::dispatch_command(flooded.app, answer.call("db_fetch_meetings"));
    const bool answered =
        answer.wait_for(1, std::chrono::duration_cast<std::chrono::milliseconds>(kStallCap));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!answered) ++stalled;
    worst_ms = std::max(worst_ms, took.count() * 1000);
    state.SetIterationTime(took.count());
  }
  state.counters["workers"] = program_worker_count();
  state.counters["consents_open"] = flooded.browser->opened.load();
  state.counters["worst_ms"] = worst_ms;
  state.counters["stalled"] = stalled;
}

} // namespace

BENCHMARK(BM_QuickCommandWhileFlooded)
    ->ArgNames({"sign_ins", "waits", "on_blocking"})
    ->Args({9, 0, 1})
    ->Args({9, 8, 0})
    ->Args({7, 8, 1})
    ->Args({9, 8, 1})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
