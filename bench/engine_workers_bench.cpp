// The engine's workers on models of realistic size (bench/bench_models.h; the
// fixture voice activity model and split embedder):
//
// - BM_CommitBothLanes: both lanes' commit workers at once over the shared
//   batch sessions, each committing three 10 s utterances per iteration.
//   Counter rtf: wall seconds per second of audio on each lane (goal <= 0.05).
// - BM_PreviewStepWhileOtherLaneRuns: one streaming preview step on this lane
//   while the other lane runs its own preview and commits. Counter hop_share:
//   the step's time over its hop (goal <= 0.5; Nemotron hop 560 ms).
// - BM_TwoLanesRealTime: two lanes of speech with pauses fed in real time
//   through the inference and commit workers, as capture feeds them, for
//   VORMA_BENCH_REALTIME_SECONDS (default 600). Counters: commit latency (the
//   voice gate's speech end to deliver_utterance) mean and max, the batch
//   share of the wall time, degraded (1 when live degrade engaged), the queue
//   peaks and commit_block per lane.
// - BM_TwoLanesToStoredRows: the same real-time feed, with the application's
//   engine host behind the workers, so each committed line runs segment
//   dispatch into a library on disk. Counters: from the line's end (its last
//   voiced sample) and from the voice gate's speech end (after its 1.04 s
//   hangover) to the stored, attributed row, mean and max (goal <= 1 s).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/database/pool.h"
#include "app/engine/in_process/app_engine_host.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "bench/bench_models.h"
#include "bench/bench_pipeline.h"
#include "bench/live_meeting_app.h"
#include "vorma-core/channel.h"
#include "vorma-core/ids.h"
#include "vorma-core/log.h"
#include "vorma-core/session_metrics.h"
#include "vorma-core/thread.h"
#include "vorma-engine/lane/pipeline.h"
#include "vorma-engine/models/pipeline_models.h"
#include "vorma-engine/workers/commit_worker.h"
#include "vorma-engine/workers/inference_worker.h"
#include "vorma-inference/preview_bundle.h"
#include "vorma-inference/preview_stream.h"

namespace {

namespace fs = std::filesystem;
using namespace vorma::engine;
using namespace vorma::inference;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFrameSamples = 160; // 10 ms, as capture sends them

using Models = vorma::bench::BenchPipeline;

// Loaded once, as the engine loads its set once and shares the sessions.
const std::expected<Models, std::string>& models() {
  static const auto loaded = vorma::bench::load_bench_pipeline();
  return loaded;
}

// Sums the batch time the commit workers log per utterance and keeps the
// rest of the logging quiet.
class BatchTimeSink final : public vorma::log::Sink {
public:
  bool enabled(vorma::log::Level level, std::string_view target) const override {
    return level <= vorma::log::Level::Info && target == kCommitTarget;
  }
  void write(const vorma::log::Record& record) override {
    static const std::regex batch(R"(batch-asr=(\d+)ms)");
    std::smatch found;
    const std::string message(record.message);
    if (std::regex_search(message, found, batch)) batch_ms += std::stoull(found[1].str());
  }
  std::atomic<std::uint64_t> batch_ms{0};
};

// The host side: times every committed delivery and keeps the events.
class TimingHost final : public TentativeHost {
public:
  struct Delivery {
    Clock::time_point at;
    double end_time = 0.0; // seconds from the session start
  };

  void deliver_utterance(CommittedUtterance utterance) override {
    if (utterance.state != UtteranceState::Committed) return;
    std::lock_guard lock(mutex_);
    deliveries_.push_back({Clock::now(), utterance.end_time.value_or(utterance.start_time)});
  }
  void emit_event(EngineEvent event) override {
    if (const auto* warning = std::get_if<HealthWarning>(&event);
        warning && warning->kind == HealthWarningKind::AsrDegraded)
      degraded_ = true;
  }
  std::optional<SpeakerMatch> locked_speaker(Lane) override { return std::nullopt; }
  TentativeAnswer tentative_speaker(std::span<const float>, Lane,
                                    std::optional<std::string_view>) override {
    return NoAnswer{};
  }
  void note_live_split(Lane, std::string_view, std::uint64_t) override {}

  std::vector<Delivery> deliveries() const {
    std::lock_guard lock(mutex_);
    return deliveries_;
  }
  std::size_t delivered() const {
    std::lock_guard lock(mutex_);
    return deliveries_.size();
  }
  bool degraded() const { return degraded_; }

private:
  mutable std::mutex mutex_;
  std::vector<Delivery> deliveries_;
  std::atomic<bool> degraded_{false};
};

// What the workers of one engine share: the host, the metrics, the degrade
// flags; and the log sink that counts the batch time, installed meanwhile.
struct Rig {
  Rig() { vorma::log::install_sink(sink, vorma::log::Level::Info); }
  ~Rig() { vorma::log::install_sink(nullptr, vorma::log::Level::Off); }

  CommitModels commit_models(const Models& m) const {
    return CommitModels{.batch = clone_model_handles(m.set.batch),
                        .nemotron = std::nullopt,
                        .asr_degraded = degraded,
                        .degrade_toast_shown = toast};
  }

  std::shared_ptr<BatchTimeSink> sink = std::make_shared<BatchTimeSink>();
  std::shared_ptr<TimingHost> host = std::make_shared<TimingHost>();
  std::shared_ptr<vorma::metrics::SessionMetrics> metrics =
      std::make_shared<vorma::metrics::SessionMetrics>();
  SharedFlag degraded = std::make_shared<std::atomic<bool>>(false);
  SharedFlag toast = std::make_shared<std::atomic<bool>>(false);
};

FinishedUtterance utterance_of(std::vector<float> samples, std::uint64_t start_ms) {
  FinishedUtterance u;
  u.id = vorma::new_uuid_v4();
  u.start_ms = start_ms;
  u.end_ms = start_ms + samples.size() * 1000 / 16000;
  u.samples = std::move(samples);
  return u;
}

// Ends the workers as the engine host does: the lanes' channels close first,
// so each worker drains and ends, then the commit queues.
void shut_down(std::vector<InferenceWorker>& lanes, std::vector<CommitWorker>& commits) {
  for (auto& lane : lanes)
    lane.sender = {};
  for (auto& lane : lanes)
    (void)lane.thread.join();
  for (auto& commit : commits)
    commit.sender = {};
  for (auto& commit : commits)
    (void)commit.thread.join();
  lanes.clear();
  commits.clear();
}

// Sends Flush and waits for its acknowledgement: everything queued before it is done.
void flush(const CommitWorker& worker) {
  auto [done, acked] = vorma::channel::make_bounded<Ack>(1);
  worker.sender.send(QueuedCommit{commit_msg::Flush{std::move(done)}, Clock::now()});
  acked.recv();
}

void BM_CommitBothLanes(benchmark::State& state) {
  const auto& m = models();
  if (!m) {
    state.SkipWithError(m.error().c_str());
    return;
  }
  Rig rig;
  std::vector<CommitWorker> workers;
  for (Lane lane : {Lane{0}, Lane{1}}) {
    auto worker = spawn_commit_worker(rig.commit_models(*m), lane, rig.host, rig.metrics);
    if (!worker) {
      state.SkipWithError(worker.error().message.c_str());
      return;
    }
    workers.push_back(std::move(*worker));
  }
  constexpr int kUtterances = 3;
  constexpr double kSeconds = 10.0;
  std::vector<std::vector<float>> audio;
  for (int i = 0; i < kUtterances; ++i)
    audio.push_back(vorma::bench::synthetic_speech(kSeconds, 7 + i));
  for (auto _ : state) {
    for (int i = 0; i < kUtterances; ++i)
      for (auto& worker : workers)
        worker.sender.send(QueuedCommit{
            utterance_of(audio[i], static_cast<std::uint64_t>(i * kSeconds * 1000)), Clock::now()});
    for (auto& worker : workers)
      flush(worker);
  }
  state.counters["rtf"] =
      benchmark::Counter(kUtterances * kSeconds, benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
  state.counters["delivered"] = static_cast<double>(rig.host->delivered());
  std::vector<InferenceWorker> no_lanes;
  shut_down(no_lanes, workers);
}
BENCHMARK(BM_CommitBothLanes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(10.0);

void BM_PreviewStepWhileOtherLaneRuns(benchmark::State& state) {
  const auto& m = models();
  if (!m) {
    state.SkipWithError(m.error().c_str());
    return;
  }
  Rig rig;
  auto other_commit = spawn_commit_worker(rig.commit_models(*m), 1, rig.host, rig.metrics);
  if (!other_commit) {
    state.SkipWithError(other_commit.error().message.c_str());
    return;
  }
  const auto speech = vorma::bench::synthetic_speech(30.0);
  const std::span<const float> audio(speech);

  // The other lane: its preview steps without pause, and an utterance for its
  // commit worker whenever the last one is done.
  std::atomic<bool> stop{false};
  auto other = vorma::NamedThread::spawn("bench-other-lane", [&] {
    auto decoder = new_preview_stream(m->preview);
    const auto [window, hop] = preview_window(decoder);
    std::uint64_t start = 0;
    std::size_t sent = 0;
    while (!stop) {
      if (rig.host->delivered() >= sent) {
        other_commit->sender.send(QueuedCommit{utterance_of(speech, 0), Clock::now()});
        ++sent;
      }
      if (start + window > audio.size()) {
        reset_preview_stream(decoder);
        start = 0;
      }
      (void)process_chunk(decoder, audio.subspan(start, window), start);
      start += hop;
    }
  });
  if (!other) {
    state.SkipWithError(other.error().message.c_str());
    return;
  }

  auto decoder = new_preview_stream(m->preview);
  const auto [window, hop] = preview_window(decoder);
  std::uint64_t start = 0;
  for (auto _ : state) {
    if (start + window > audio.size()) {
      reset_preview_stream(decoder);
      start = 0;
    }
    auto step = process_chunk(decoder, audio.subspan(start, window), start);
    if (!step) {
      state.SkipWithError(step.error().message.c_str());
      break;
    }
    start += hop;
  }
  stop = true;
  other->join();
  flush(*other_commit);
  other_commit->sender = {};
  (void)other_commit->thread.join();
  const double hop_seconds = static_cast<double>(hop) / 16000.0;
  state.counters["hop_share"] = benchmark::Counter(
      hop_seconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["hop_ms"] = hop_seconds * 1000.0;
}
BENCHMARK(BM_PreviewStepWhileOtherLaneRuns)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinWarmUpTime(0.5)
    ->MinTime(5.0);

// Speech in runs of 2-7 s with pauses of 0.8-2 s, different on each lane.
std::vector<float> speech_with_pauses(double seconds, unsigned seed) {
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(seconds * 16000));
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> talk(2.0, 7.0), pause(0.8, 2.0);
  while (out.size() < seconds * 16000) {
    auto run = vorma::bench::synthetic_speech(talk(rng), rng());
    out.insert(out.end(), run.begin(), run.end());
    out.insert(out.end(), static_cast<std::size_t>(pause(rng) * 16000), 0.0f);
  }
  out.resize(static_cast<std::size_t>(seconds * 16000));
  return out;
}

// Both live lanes' inference and commit workers on the shared models, as
// the loader starts them; the reason when one could not start.
std::optional<std::string> spawn_live_lanes(const Rig& rig, const Models& m,
                                            const std::shared_ptr<TentativeHost>& host,
                                            std::vector<InferenceWorker>& lanes,
                                            std::vector<CommitWorker>& commits) {
  for (Lane lane : {Lane{0}, Lane{1}}) {
    auto commit = spawn_commit_worker(rig.commit_models(m), lane, host, rig.metrics);
    if (!commit) return commit.error().message;
    Pipeline pipeline = new_pipeline(clone_pipeline_models(m.set));
    pipeline.preview = new_preview_stream(m.preview);
    auto worker = spawn_inference_worker(std::move(pipeline), lane, host, rig.metrics,
                                         commit->sender, {.asr_degraded = rig.degraded});
    if (!worker) return worker.error().message;
    commits.push_back(std::move(*commit));
    lanes.push_back(std::move(*worker));
  }
  return std::nullopt;
}

// Feeds each lane its audio in 10 ms blocks at the pace capture sends them;
// a full lane drops the block, as the engine host's sink does.
void feed_in_real_time(std::vector<InferenceWorker>& lanes,
                       const std::vector<std::vector<float>>& audio,
                       vorma::metrics::SessionMetrics& metrics, Clock::time_point started) {
  const std::size_t frames = audio[0].size() / kFrameSamples;
  for (std::size_t f = 0; f < frames; ++f) {
    std::this_thread::sleep_until(started + std::chrono::milliseconds(10 * f));
    for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
      const float* from = audio[lane].data() + f * kFrameSamples;
      LaneMessage block{AudioBlock{std::vector<float>(from, from + kFrameSamples), 0},
                        Clock::now()};
      if (lanes[lane].sender.offer(std::move(block)) == vorma::channel::Offer::Full)
        metrics.record_drop(lane == 0 ? vorma::metrics::Stage::MicWorker
                                      : vorma::metrics::Stage::SysWorker);
    }
  }
}

// A new session on both lanes, with the live line hints on.
void start_session(std::vector<InferenceWorker>& lanes) {
  for (auto& lane : lanes) {
    lane.sender.send(LaneMessage{lane_msg::SessionStarted{}, Clock::now()});
    lane.sender.send(LaneMessage{lane_msg::SetTentativeHints{true}, Clock::now()});
  }
}

// Ends the session on both lanes and waits until both have flushed.
void stop_session(std::vector<InferenceWorker>& lanes) {
  auto [done, acked] = vorma::channel::make_bounded<Ack>(2);
  for (auto& lane : lanes)
    lane.sender.send(LaneMessage{lane_msg::SessionStopped{done}, Clock::now()});
  acked.recv();
  acked.recv();
}

// The seconds of real-time audio a run feeds (VORMA_BENCH_REALTIME_SECONDS).
double realtime_seconds() {
  double seconds = 600.0;
  if (const char* text = std::getenv("VORMA_BENCH_REALTIME_SECONDS"); text && *text)
    seconds = std::max(10.0, std::atof(text));
  return seconds;
}

void BM_TwoLanesRealTime(benchmark::State& state) {
  const auto& m = models();
  if (!m) {
    state.SkipWithError(m.error().c_str());
    return;
  }
  const double seconds = realtime_seconds();
  Rig rig;

  std::vector<CommitWorker> commits;
  std::vector<InferenceWorker> lanes;
  if (auto problem = spawn_live_lanes(rig, *m, rig.host, lanes, commits)) {
    state.SkipWithError(problem->c_str());
    return;
  }
  const std::vector<std::vector<float>> audio = {speech_with_pauses(seconds, 11),
                                                 speech_with_pauses(seconds, 23)};

  for (auto _ : state) {
    start_session(lanes);
    rig.metrics->set_enabled(true);
    const auto started = Clock::now();
    feed_in_real_time(lanes, audio, *rig.metrics, started);
    const auto fed = Clock::now();
    stop_session(lanes);
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    state.SetIterationTime(wall);

    double sum = 0.0, worst = 0.0;
    const auto deliveries = rig.host->deliveries();
    for (const auto& d : deliveries) {
      const auto speech_end = started + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(d.end_time));
      const double latency = std::chrono::duration<double>(d.at - speech_end).count();
      sum += latency;
      worst = std::max(worst, latency);
    }
    state.counters["utterances"] = static_cast<double>(deliveries.size());
    state.counters["latency_mean_s"] = deliveries.empty() ? 0.0 : sum / deliveries.size();
    state.counters["latency_max_s"] = worst;
    state.counters["tail_after_feed_s"] = std::chrono::duration<double>(Clock::now() - fed).count();
  }
  using vorma::metrics::Stage;
  const double wall_ms = static_cast<double>(seconds) * 1000.0;
  state.counters["batch_share"] = static_cast<double>(rig.sink->batch_ms) / (2.0 * wall_ms);
  state.counters["degraded"] = rig.host->degraded() ? 1.0 : 0.0;
  state.counters["peak_mic_worker"] =
      static_cast<double>(rig.metrics->queue(Stage::MicWorker).peak);
  state.counters["peak_sys_worker"] =
      static_cast<double>(rig.metrics->queue(Stage::SysWorker).peak);
  state.counters["peak_mic_commit"] =
      static_cast<double>(rig.metrics->queue(Stage::MicCommit).peak);
  state.counters["peak_sys_commit"] =
      static_cast<double>(rig.metrics->queue(Stage::SysCommit).peak);
  state.counters["drops"] = static_cast<double>(rig.metrics->stage_drops(Stage::MicWorker) +
                                                rig.metrics->stage_drops(Stage::SysWorker));
  state.counters["commit_block_mic_ms"] =
      static_cast<double>(rig.metrics->commit_block_ns(0)) / 1e6;
  state.counters["commit_block_sys_ms"] =
      static_cast<double>(rig.metrics->commit_block_ns(1)) / 1e6;
  shut_down(lanes, commits);
}
BENCHMARK(BM_TwoLanesRealTime)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

// The application's host, timing each committed line once dispatch has stored it.
class StoredRowHost final : public TentativeHost {
public:
  explicit StoredRowHost(std::shared_ptr<TentativeHost> app_host) : host_(std::move(app_host)) {}

  void deliver_utterance(CommittedUtterance utterance) override {
    const bool counted = utterance.state == UtteranceState::Committed &&
                         utterance.text.find_first_not_of(" \t\n") != std::string::npos;
    const double end = utterance.end_time.value_or(utterance.start_time);
    host_->deliver_utterance(std::move(utterance));
    if (!counted) return;
    std::lock_guard lock(mutex_);
    rows_.push_back({Clock::now(), end});
  }
  void emit_event(EngineEvent event) override { host_->emit_event(std::move(event)); }
  std::optional<SpeakerMatch> locked_speaker(Lane lane) override {
    return host_->locked_speaker(lane);
  }
  TentativeAnswer tentative_speaker(std::span<const float> embedding, Lane lane,
                                    std::optional<std::string_view> shown) override {
    return host_->tentative_speaker(embedding, lane, shown);
  }
  void note_live_split(Lane lane, std::string_view id, std::uint64_t ms) override {
    host_->note_live_split(lane, id, ms);
  }
  std::vector<TimingHost::Delivery> rows() const {
    std::lock_guard lock(mutex_);
    return rows_;
  }

private:
  std::shared_ptr<TentativeHost> host_;
  mutable std::mutex mutex_;
  std::vector<TimingHost::Delivery> rows_;
};

void BM_TwoLanesToStoredRows(benchmark::State& state) {
  const auto& m = models();
  if (!m) {
    state.SkipWithError(m.error().c_str());
    return;
  }
  Rig rig;
  vorma::bench::LiveMeetingApp live("vorma-bench-rows");
  if (!live.state->db) {
    state.SkipWithError("the library could not be opened");
    return;
  }
  auto host = std::make_shared<StoredRowHost>(vorma::app::engine::make_app_engine_host(live.app));
  std::vector<CommitWorker> commits;
  std::vector<InferenceWorker> lanes;
  if (auto problem = spawn_live_lanes(rig, *m, host, lanes, commits)) {
    state.SkipWithError(problem->c_str());
    return;
  }
  const double seconds = realtime_seconds();
  const std::vector<std::vector<float>> audio = {speech_with_pauses(seconds, 11),
                                                 speech_with_pauses(seconds, 23)};
  constexpr double kGateHangover = 1.04; // 4 chunks of 260 ms
  for (auto _ : state) {
    start_session(lanes);
    rig.metrics->set_enabled(true);
    const auto started = Clock::now();
    feed_in_real_time(lanes, audio, *rig.metrics, started);
    stop_session(lanes);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());

    double voiced_sum = 0.0, voiced_max = 0.0, gate_max = 0.0;
    const auto rows = host->rows();
    for (const auto& row : rows) {
      const double at = std::chrono::duration<double>(row.at - started).count();
      voiced_sum += at - row.end_time;
      voiced_max = std::max(voiced_max, at - row.end_time);
      gate_max = std::max(gate_max, at - row.end_time - kGateHangover);
    }
    const double n = rows.empty() ? 1.0 : static_cast<double>(rows.size());
    state.counters["rows"] = static_cast<double>(rows.size());
    state.counters["from_last_voiced_mean_s"] = voiced_sum / n;
    state.counters["from_last_voiced_max_s"] = voiced_max;
    state.counters["from_gate_end_mean_s"] = voiced_sum / n - kGateHangover;
    state.counters["from_gate_end_max_s"] = gate_max;
  }
  state.counters["drops"] =
      static_cast<double>(rig.metrics->stage_drops(vorma::metrics::Stage::MicWorker) +
                          rig.metrics->stage_drops(vorma::metrics::Stage::SysWorker));
  shut_down(lanes, commits);
}
BENCHMARK(BM_TwoLanesToStoredRows)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

} // namespace
