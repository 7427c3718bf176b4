// A whole summary of a 60-minute meeting, end to end through the program's
// own run: the slot claimed as a request claims it, the meeting's inputs read
// from a temporary library (700 lines of about 8,400 words from four
// speakers, 10 screen texts, the user's notes), the prompt built, the notes
// streamed over HTTP from a stand-in OpenAI-compatible server on 127.0.0.1
// (as the built-in llama-server answers), cleaned and stored, then the
// metadata call (title, chapters, action points) streamed, parsed and stored.
//
// The stand-in answers the notes with 800 pieces and the metadata with its
// JSON in 60 pieces, `pace_us` apart (0: as fast as the socket takes them; a
// model writes one every few tens of milliseconds). Counters: whole_ms (the
// run's wall time), stand_in_ms (the stand-in's own time: from each request
// read to its last byte written), ours_ms (whole_ms less stand_in_ms: the
// program's share of the wait), ours_cpu_ms (the process's CPU less the
// stand-in's threads'), before_ms, between_ms and after_ms (the parts of
// ours_ms outside the two streams: until the notes request is read, from the
// notes' last piece to the metadata request, from the metadata's last piece
// to the run's end), pieces (content events streamed), prompt_bytes (the
// notes request's body).
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/http/testing/loopback_listener.h"
#include "app/llm/summarization.h"
#include "app/llm/summarization_queue.h"
#include "app/llm/summary_neighbours.h"
#include "app/settings/secret_store.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "bench/bench_library.h"
#include "bench/counting_shell.h"
#include "bench/summary_meeting.h"
#include "platform/credentials/testing/memory_store.h"
#include "vorma-core/testing/temp_dir.h"

namespace {

using namespace vorma::app;
using vorma::bench::check;
using vorma::bench::check_result;
using Clock = std::chrono::steady_clock;

constexpr int kLines = 700;
constexpr int kSpeakers = 4;
constexpr int kScreens = 10;
constexpr double kMeetingSeconds = 60 * 60;
constexpr int kNotesPieces = 800;
constexpr int kMetadataPieces = 60;

const std::string& kMeetingId = vorma::bench::summary_meeting_id();
using vorma::bench::meeting_words;

std::chrono::nanoseconds cpu_time(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// An ended meeting without a title of its own, so the metadata call asks for one.
void fill(database::DbPool& pool) {
  vorma::bench::write_summary_meeting(pool, {.lines = kLines,
                                             .speakers = kSpeakers,
                                             .screens = kScreens,
                                             .seconds = kMeetingSeconds,
                                             .seed = 7});
}

std::string content_event(const std::string& piece) {
  nlohmann::json event = {{"choices", {{{"delta", {{"content", piece}}}}}}};
  return "data: " + event.dump() + "\n\n";
}

// The answers' events, made once: the stand-in's cost is not the program's.
std::vector<std::string> notes_events() {
  std::mt19937 rng(3);
  std::vector<std::string> events;
  for (int i = 0; i < kNotesPieces; ++i) {
    std::string piece = i % 40 == 0 ? (i == 0 ? "## Overview\n" : "\n\n## Topic\n- ") : "";
    piece += meeting_words(rng, 1) + " ";
    events.push_back(content_event(piece));
  }
  return events;
}

std::vector<std::string> metadata_events() {
  nlohmann::json reply = {{"title", "Quarterly planning and pricing"}};
  for (int i = 0; i < 6; ++i)
    reply["chapters"].push_back(
        {{"timestamp", fmt::format("00:{:02}:00", i * 10)}, {"title", fmt::format("Part {}", i)}});
  for (int i = 0; i < 5; ++i)
    reply["actionPoints"].push_back({{"description", fmt::format("Follow up on item {}", i)}});
  const std::string text = "```json\n" + reply.dump() + "\n```";
  std::vector<std::string> events;
  const std::size_t size = (text.size() + kMetadataPieces - 1) / kMetadataPieces;
  for (std::size_t at = 0; at < text.size(); at += size)
    events.push_back(content_event(text.substr(at, size)));
  return events;
}

// The local model's stand-in: answers the notes request and then the
// metadata request of each run with their streamed events, and keeps its own
// time and CPU apart from the program's.
class StandIn {
public:
  explicit StandIn(std::chrono::microseconds pace) : pace_(pace) {}
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  std::string base() const { return listener_.base(); }
  std::chrono::nanoseconds own_time() const { return std::chrono::nanoseconds(own_ns_.load()); }
  std::chrono::nanoseconds own_cpu() const { return std::chrono::nanoseconds(cpu_ns_.load()); }
  std::uint64_t requests() const { return requests_.load(); }
  std::uint64_t pieces() const { return pieces_.load(); }
  std::uint64_t first_body_bytes() const { return first_body_bytes_.load(); }
  // When each request was read and its last piece written, in order.
  struct Call {
    Clock::time_point read_at, written_at;
  };
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

private:
  void handle(int connection) {
    const auto cpu_before = cpu_time(CLOCK_THREAD_CPUTIME_ID);
    auto request = vorma::app::http::testing::read_request(connection);
    if (!request) return;
    const auto read_at = Clock::now();
    const std::uint64_t index = requests_.fetch_add(1);
    if (index == 0) first_body_bytes_ = request->body.size();
    const auto& events = index % 2 == 0 ? notes_ : metadata_;
    bool sent = vorma::app::http::testing::send_all(
        connection, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                    "Connection: close\r\n\r\n");
    for (const std::string& event : events) {
      if (!sent) break;
      if (pace_.count() > 0) std::this_thread::sleep_for(pace_);
      sent = vorma::app::http::testing::send_all(connection, event);
      pieces_ += sent;
    }
    // Counted before the end goes out: the run cannot finish before it has
    // the end, so a run's figures always hold its own calls.
    const auto written_at = Clock::now();
    own_ns_ += std::chrono::duration_cast<std::chrono::nanoseconds>(written_at - read_at).count();
    {
      std::lock_guard lock(mutex_);
      calls_.push_back({read_at, written_at});
    }
    cpu_ns_ += (cpu_time(CLOCK_THREAD_CPUTIME_ID) - cpu_before).count();
    if (sent)
      (void)vorma::app::http::testing::send_all(
          connection, "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n"
                      "data: [DONE]\n\n");
  }

  const std::chrono::microseconds pace_;
  const std::vector<std::string> notes_ = notes_events();
  const std::vector<std::string> metadata_ = metadata_events();
  std::atomic<std::uint64_t> requests_{0};
  std::atomic<std::uint64_t> pieces_{0};
  std::atomic<std::uint64_t> first_body_bytes_{0};
  std::atomic<std::int64_t> own_ns_{0};
  std::atomic<std::int64_t> cpu_ns_{0};
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  // Last: its threads stop before the members they use go.
  vorma::app::http::testing::LoopbackListener listener_{
      [this](int connection) { handle(connection); }};
};

struct Rig {
  explicit Rig(std::chrono::microseconds pace) : stand_in(pace) {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
      ::setenv(name, dir.path().c_str(), 1);
    auto opened = database::open_library_database(dir.path());
    check_result(opened, "library");
    state->db = *opened;
    fill(*state->db);
    settings::Settings first = settings::default_settings();
    first.llm.profiles = {settings::LlmProfile{"local", "Local", settings::LlmProviderKind::Custom,
                                               "qwen", stand_in.base() + "/v1"}};
    first.llm.summary_profile_id = "local";
    first.generate_chapters = true;
    first.generate_action_points = true;
    state->settings =
        std::make_shared<settings::SettingsStore>(dir.path() / "settings.json", first);
    state->secrets = std::make_shared<settings::SecretStore>(
        std::make_shared<vorma::credentials::testing::MemoryCredentialStore>());
    app.register_state(state);
    llm::register_summary_services(app);
  }
  ~Rig() { runtime.shutdown(); }

  // One summary as a request runs it: the slot claimed, then the run.
  void summarise() {
    auto token = llm::claim_summarize_slot(*state->summary_queue, kMeetingId, false,
                                           llm::SummaryTrigger::Manual);
    if (!token) check(vorma::fail("the summary slot was taken"), "claim");
    if (!llm::run_summary(app, {.meeting_id = kMeetingId, .run_token = *token}))
      check(vorma::fail("the run failed (see the log)"), "summary");
  }

  vorma::testing::TempFolder dir{"vorma-summary-run-bench"};
  StandIn stand_in;
  vorma::bench::CountingShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
};

void BM_WholeSummary(benchmark::State& state) {
  Rig rig(std::chrono::microseconds(state.range(0)));
  rig.summarise(); // warm: first connection, statement caches
  const auto stand_in_before = rig.stand_in.own_time();
  const auto stand_in_cpu_before = rig.stand_in.own_cpu();
  const auto pieces_before = rig.stand_in.pieces();
  const auto requests_before = rig.stand_in.requests();
  const auto cpu_before = cpu_time(CLOCK_PROCESS_CPUTIME_ID);
  const auto started = Clock::now();
  // The program's share, split: before the notes call reaches the stand-in
  // (inputs read, prompt built, request sent), between the notes' last piece
  // and the metadata call (the notes' tail read, cleaned, stored), and after
  // the metadata's last piece (its tail read, parsed, stored, the run ended).
  Clock::duration before{}, between{}, after{};
  for (auto _ : state) {
    const auto run_started = Clock::now();
    rig.summarise();
    const auto run_ended = Clock::now();
    const auto calls = rig.stand_in.calls();
    const auto& notes = calls[calls.size() - 2];
    const auto& metadata = calls.back();
    before += notes.read_at - run_started;
    between += metadata.read_at - notes.written_at;
    after += run_ended - metadata.written_at;
  }
  const auto whole = Clock::now() - started;
  const auto runs = static_cast<double>(state.iterations());
  const auto ms = [&](auto duration) {
    return std::chrono::duration<double, std::milli>(duration).count() / runs;
  };
  const auto stand_in = rig.stand_in.own_time() - stand_in_before;
  const auto stand_in_cpu = rig.stand_in.own_cpu() - stand_in_cpu_before;
  if (rig.stand_in.requests() - requests_before !=
      2 * static_cast<std::uint64_t>(state.iterations()))
    check(vorma::fail("a run did not make its two calls"), "calls");
  state.counters["whole_ms"] = ms(whole);
  state.counters["stand_in_ms"] = ms(stand_in);
  state.counters["ours_ms"] = ms(whole - stand_in);
  state.counters["before_ms"] = ms(before);
  state.counters["between_ms"] = ms(between);
  state.counters["after_ms"] = ms(after);
  state.counters["ours_cpu_ms"] =
      ms(cpu_time(CLOCK_PROCESS_CPUTIME_ID) - cpu_before - stand_in_cpu);
  state.counters["pieces"] = static_cast<double>(rig.stand_in.pieces() - pieces_before) / runs;
  state.counters["prompt_bytes"] = static_cast<double>(rig.stand_in.first_body_bytes());
}
BENCHMARK(BM_WholeSummary)
    ->ArgNames({"pace_us"})
    ->Arg(0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// Paced as a fast model: the program's share must stay what it is unpaced.
BENCHMARK(BM_WholeSummary)
    ->ArgNames({"pace_us"})
    ->Arg(2000)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
