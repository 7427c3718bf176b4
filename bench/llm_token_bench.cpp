// A streamed summary's piece on its way to the front end: from the moment a
// stand-in OpenAI-compatible server writes it to the moment a page of the
// real loopback shell holds the `llm:token` event carrying it. The real
// streaming routine reads the server, the real summary sink emits, the real
// shell sends the frame. One piece travels at a time, as tokens do.
// Goal: p99 <= 50 ms. CPU per piece is the whole process's (stand-in server
// and page included) and, as `app_cpu_us`, without those two threads.
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/llm/streaming.h"
#include "app/settings/secret_store.h"
#include "bench/llm_token_rig.h"
#include "bench/loopback_stage.h"
#include "platform/credentials/testing/memory_store.h"
#include "vorma-core/testing/temp_dir.h"

namespace {

using namespace vorma;
using namespace vorma::app;
using bench::Clock;

constexpr std::uint64_t kRun = 1;
constexpr int kWarmUpPieces = 50;

// The summary state as the sink sees it: run `kRun` in progress.
class OneRun final : public llm::SummaryRuns {
public:
  bool append_if_current(std::uint64_t run_id, std::string_view piece) override {
    std::lock_guard lock(mutex_);
    if (run_id != kRun) return false;
    streamed_ += piece;
    return true;
  }

private:
  std::mutex mutex_;
  std::string streamed_;
};

[[noreturn]] void give_up(const std::string& what) {
  std::fprintf(stderr, "llm_token bench: %s\n", what.c_str());
  std::abort();
}

// The shell on its UI thread, a page listening for `llm:token`, and one
// summary call streaming from the stand-in server into the summary sink.
class TokenTrip {
public:
  TokenTrip() {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
      ::setenv(name, home_.path().c_str(), 1);
    previous_sink_ = log::current_sink();
    previous_level_ = log::internal::g_max_level.load();
    log::install_sink(addresses_, log::Level::Info);

    // After the sink: the page address is read from the shell's log.
    stage_.emplace();
    page_ = std::make_unique<bench::PageClient>(addresses_->address(), "main");
    page_->listen("llm:token");

    app_ = std::make_unique<AppHandle>(stage_->shell(), runtime_);
    app_->manage<llm::SummaryRuns>(std::make_shared<OneRun>());
    stream_ = std::thread([this] {
      llm::ChatRequest request;
      request.activity = {app_.get(), activity::ActivityReason::SummaryManual, "m1"};
      request.messages = {{"user", "Summarise the meeting."}};
      request.profile = {"p1", "Bench", settings::LlmProviderKind::Custom, "m",
                         server_.base() + "/v1"};
      request.secrets = &secrets_;
      llm::SummarySink sink(*app_, "m1", kRun);
      auto reply = llm::stream_chat(request, sink);
      if (!reply) give_up("stream: " + reply.error().message);
    });
    server_.wait_for_client();
    for (int i = 0; i < kWarmUpPieces; ++i)
      (void)trip(fmt::format("warm{} ", i));
  }

  ~TokenTrip() {
    server_.finish();
    stream_.join();
    page_->close();
    page_.reset();
    stage_->stop();
    log::install_sink(previous_sink_, previous_level_);
  }

  // Sends `piece` and waits for its event: the time from its write to its arrival.
  Clock::duration trip(const std::string& piece) {
    const std::size_t index = server_.write(piece);
    for (;;) {
      const auto event = page_->next();
      const auto arrived = Clock::now();
      if (event.value("event", "") != "llm:token") continue;
      const auto& payload = event.at("payload");
      if (payload.value("token", "") != piece || payload.value("meetingId", "") != "m1")
        give_up("unexpected event " + event.dump());
      const auto written = server_.written_at(index);
      if (!written) give_up("an event came before its piece was written");
      return arrived - *written;
    }
  }

  clockid_t server_clock() const { return server_.writer_clock(); }

private:
  vorma::testing::TempFolder home_{"vorma-bench-llm-token"};
  std::shared_ptr<bench::PageAddressSink> addresses_ = std::make_shared<bench::PageAddressSink>();
  std::shared_ptr<log::Sink> previous_sink_;
  log::Level previous_level_ = log::Level::Off;
  Runtime runtime_{1, 1};
  settings::SecretStore secrets_{std::make_shared<credentials::testing::MemoryCredentialStore>()};
  bench::FeedServer server_;
  std::optional<bench::LoopbackStage> stage_;
  std::unique_ptr<bench::PageClient> page_;
  std::unique_ptr<AppHandle> app_;
  std::thread stream_;
};

double milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Latency over 1,000 pieces: the manual time is each piece's trip.
void BM_LlmTokenLatency(benchmark::State& state) {
  TokenTrip trip;
  std::vector<Clock::duration> trips;
  std::size_t n = 0;
  for (auto _ : state) {
    const auto took = trip.trip(fmt::format("piece{} ", n++));
    trips.push_back(took);
    state.SetIterationTime(std::chrono::duration<double>(took).count());
  }
  std::sort(trips.begin(), trips.end());
  const auto at = [&](double q) {
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(trips.size())));
    return milliseconds(trips[std::clamp<std::size_t>(rank, 1, trips.size()) - 1]);
  };
  state.counters["p50_ms"] = at(0.50);
  state.counters["p99_ms"] = at(0.99);
  state.counters["max_ms"] = milliseconds(trips.back());
  state.SetLabel(at(0.99) <= 50.0 ? "p99 within the 50 ms goal" : "p99 OVER the 50 ms goal");
}

// CPU over 10,000 pieces.
void BM_LlmTokenCpu(benchmark::State& state) {
  TokenTrip trip;
  const auto page_clock = CLOCK_THREAD_CPUTIME_ID; // this thread reads the page
  const auto process_before = bench::cpu_time(CLOCK_PROCESS_CPUTIME_ID);
  const auto server_before = bench::cpu_time(trip.server_clock());
  const auto page_before = bench::cpu_time(page_clock);
  std::size_t n = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(trip.trip(fmt::format("piece{} ", n++)));
  const auto process = bench::cpu_time(CLOCK_PROCESS_CPUTIME_ID) - process_before;
  const auto stand_ins = (bench::cpu_time(trip.server_clock()) - server_before) +
                         (bench::cpu_time(page_clock) - page_before);
  const auto per_piece_us = [&](std::chrono::nanoseconds total) {
    return std::chrono::duration<double, std::micro>(total).count() / static_cast<double>(n);
  };
  state.counters["cpu_us"] = per_piece_us(process);
  state.counters["app_cpu_us"] = per_piece_us(process - stand_ins);
}

} // namespace

BENCHMARK(BM_LlmTokenLatency)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LlmTokenCpu)
    ->Iterations(10000)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
