// The assistant's first spoken audio while an answer streams, on a voice
// pack of realistic size (bench/bench_tts_pack.h): the spoken part is fed to
// a turn's voice stream piece by piece, as the runner does, and the output
// takes samples as fast as they come (no device pacing).
//
// Counters: first_audio_ms (from the piece that completes the first sentence
// to the first sample the output takes), marks_ms (the turn's marks
// "spoken_opened" to "first_sample"). Goal: both under 500 ms.
#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/agent_window/voice/output.h"
#include "app/agent_window/voice/runtime.h"
#include "app/agent_window/voice/stream.h"
#include "bench/bench_tts_pack.h"
#include "vorma-inference/tts/speech_synthesizer.h"
#include "vorma-inference/tts/tts_metadata.h"

namespace {

using namespace vorma::app::agent_window;
using Clock = std::chrono::steady_clock;

// The spoken part as it streams: the second piece completes the first sentence.
const std::vector<std::string> kPieces = {"The meeting starts at ten,",
                                          " so please be on time. After", " that we eat."};

// Takes every block at once and notes when the first one came.
class FirstSampleOutput final : public VoiceOutput {
public:
  FirstSampleOutput(CancelFlag stop, std::function<void(Clock::time_point)> first)
      : stop_(std::move(stop)), first_(std::move(first)) {}
  bool say_text(std::span<const float> samples, bool finish) override {
    if (finish || samples.empty()) return true;
    if (!noted_) {
      noted_ = true;
      first_(Clock::now());
    }
    played_ += samples.size();
    return true;
  }
  void stop() override {}
  bool is_stopped() const override { return stop_->load(); }
  std::pair<std::uint64_t, std::uint64_t> heard() const override { return {played_, played_}; }

private:
  CancelFlag stop_;
  std::function<void(Clock::time_point)> first_;
  bool noted_ = false;
  std::uint64_t played_ = 0;
};

// The turn's side: the marks, and the moment the output first took samples.
class MarkingDriver final : public StreamDriver {
public:
  explicit MarkingDriver(std::string voice) : voice_(std::move(voice)) {}
  bool may_speak() override { return true; }
  std::string voice_name() override { return voice_; }
  void progress(const TurnVoicing&, const std::optional<std::string>&) override {}
  void ended(const StreamEnd&) override {}
  void mark(TimingMark mark, Clock::time_point at) override {
    std::lock_guard lock(mutex_);
    if (mark == TimingMark::SpokenOpened) opened_ = at;
    if (mark == TimingMark::FirstSample) marked_first_ = at;
  }
  void sample_taken(Clock::time_point at) {
    {
      std::lock_guard lock(mutex_);
      first_sample_ = at;
    }
    changed_.notify_all();
  }
  Clock::time_point wait_first_sample() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return first_sample_.has_value(); });
    return *first_sample_;
  }
  // "spoken_opened" to "first_sample", once the stream has ended.
  double marks_ms() {
    std::lock_guard lock(mutex_);
    if (!opened_ || !marked_first_) return 0.0;
    return std::chrono::duration<double, std::milli>(*marked_first_ - *opened_).count();
  }

private:
  std::string voice_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Clock::time_point> opened_;
  std::optional<Clock::time_point> marked_first_;
  std::optional<Clock::time_point> first_sample_;
};

struct Bench {
  std::shared_ptr<vorma::inference::tts::SpeechSynthesizer> synthesizer;
  std::string voice;
};

std::expected<Bench, std::string> load_bench() {
  if (auto problem = vorma::bench::ensure_tts_pack()) return std::unexpected(*problem);
  const auto dir = vorma::bench::tts_pack_dir();
  auto metadata = vorma::inference::tts::read_tts_metadata(dir / "metadata.json");
  if (!metadata) return std::unexpected(metadata.error().display());
  if (metadata->voices.empty()) return std::unexpected("the bench pack has no voice");
  auto synthesizer = vorma::inference::tts::build_speech_synthesizer(dir);
  if (!synthesizer) return std::unexpected(synthesizer.error().message);
  return Bench{*synthesizer, metadata->voices.begin()->first};
}

void BM_FirstSpokenAudio(benchmark::State& state) {
  static const auto bench = load_bench();
  if (!bench) {
    state.SkipWithError(bench.error().c_str());
    return;
  }
  double first_audio_ms = 0.0;
  double marks_ms = 0.0;
  for (auto _ : state) {
    auto driver = std::make_shared<MarkingDriver>(bench->voice);
    auto runtime = std::make_shared<VoiceRuntime>(
        [&]() -> vorma::Result<std::shared_ptr<vorma::inference::tts::SpeechSynthesizer>> {
          return bench->synthesizer;
        },
        [driver](std::uint32_t, CancelFlag stop) -> vorma::Result<std::unique_ptr<VoiceOutput>> {
          return std::make_unique<FirstSampleOutput>(
              std::move(stop), [driver](Clock::time_point at) { driver->sample_taken(at); });
        });
    runtime->heard_check().set([] { return false; });
    std::vector<std::thread> tasks;
    auto voice = std::make_shared<TurnVoice>(VoiceMode::Stream, runtime, driver,
                                             [&tasks](std::function<void()> task) {
                                               tasks.emplace_back(std::move(task));
                                               return true;
                                             });

    voice->spoken_piece(kPieces[0]);
    const auto completed = Clock::now();
    voice->spoken_piece(kPieces[1]);
    const auto first = driver->wait_first_sample();
    voice->spoken_piece(kPieces[2]);
    voice->stop(); // the rest of the speech is not measured
    voice->wait_quiet();
    for (auto& task : tasks)
      task.join();

    const double ms = std::chrono::duration<double, std::milli>(first - completed).count();
    first_audio_ms += ms;
    marks_ms += driver->marks_ms();
    state.SetIterationTime(ms / 1000.0);
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["first_audio_ms"] = first_audio_ms / runs;
  state.counters["marks_ms"] = marks_ms / runs;
}
BENCHMARK(BM_FirstSpokenAudio)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinWarmUpTime(1.0)
    ->MinTime(5.0);

} // namespace
