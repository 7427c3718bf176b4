// Importing a 60-minute file end to end: decoding, the system lane's workers
// on models of realistic size (bench/bench_models.h; the fixture voice
// activity model and split embedder) and segment dispatch into a real
// library. The file is made on the first run from espeak-ng phrases with
// pauses, as WAV and as MP3. Reports the import's time as a fraction of the
// file's length (goal: about 0.05), the decoding alone, and the process's
// resident memory: its growth in all (the model set) and over the run's second
// half (goal: flat).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/audio_capture/mp3_encoder/encoder.h"
#include "app/database/pool.h"
#include "app/engine/engine_neighbours.h"
#include "app/engine/import/session.h"
#include "app/engine/import/session_run.h"
#include "app/engine/persistence/recording_control.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "app/transcript/segments.h"
#include "bench/bench_library.h"
#include "bench/bench_models.h"
#include "bench/counting_shell.h"
#include "vorma-core/ids.h"
#include "vorma-core/log.h"
#include "vorma-core/testing/temp_dir.h"
#include "vorma-inference/testing/fixture_models.h"

namespace {

using namespace vorma::app;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kFileSeconds = 60 * 60;

fs::path files_dir() { return fs::temp_directory_path() / "vorma-import-bench"; }

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// The hour of speech as "hour.wav" and "hour.mp3"; made once, kept in the temp folder.
std::optional<std::string> ensure_files() {
  static const std::optional<std::string> problem = []() -> std::optional<std::string> {
    const fs::path dir = files_dir();
    if (fs::exists(dir / "complete")) return std::nullopt;
    fs::create_directories(dir);
    const char* phrases[] = {
        "Good morning everyone, let us start with the budget for the next quarter.",
        "I think we should move the launch to March, after the review.",
        "Anna will send the numbers to the finance team by Friday.",
        "Can we talk about the hiring plan before we finish today?",
        "The customer asked for a demo of the new reporting screen.",
        "Let us meet again next week and decide on the final design.",
    };
    std::string unit = "sox";
    for (int i = 0; i < 6; ++i) {
      const fs::path phrase = dir / ("phrase" + std::to_string(i) + ".wav");
      if (!run("espeak-ng -w '" + phrase.string() + "' '" + phrases[i] + "'"))
        return "espeak-ng failed (is it installed?)";
      const fs::path padded = dir / ("padded" + std::to_string(i) + ".wav");
      if (!run("sox -q '" + phrase.string() + "' -r 16000 '" + padded.string() + "' pad 0 " +
               std::to_string(1 + i % 3)))
        return "sox failed (is it installed?)";
      unit += " '" + padded.string() + "'";
    }
    const fs::path unit_file = dir / "unit.wav";
    if (!run(unit + " '" + unit_file.string() + "'")) return "sox could not join the phrases";
    // A minute of phrases repeated to an hour.
    if (!run("sox -q '" + unit_file.string() + "' '" + (dir / "minute.wav").string() +
             "' repeat 20 trim 0 60") ||
        !run("sox -q '" + (dir / "minute.wav").string() + "' '" + (dir / "hour.wav").string() +
             "' repeat 59"))
      return "sox could not make the hour";
    if (!run("ffmpeg -nostdin -loglevel error -y -i '" + (dir / "hour.wav").string() +
             "' -b:a 64k '" + (dir / "hour.mp3").string() + "'"))
      return "ffmpeg could not encode the MP3";
    std::ofstream(dir / "complete") << "1";
    return std::nullopt;
  }();
  return problem;
}

// The resident set in MB, read from /proc.
double resident_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// The resident set while it lives, sampled every 200 ms: how far it grew in
// all (the model set's load included) and how far its second half rose above
// its first (the feed's own growth: flat when the queues bound the memory).
class ResidentSamples {
public:
  ResidentSamples() : start_(resident_mb()) {
    thread_ = std::thread([this] {
      while (!stop_) {
        const double now = resident_mb();
        {
          std::lock_guard lock(mutex_);
          samples_.push_back(now);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    });
  }
  ~ResidentSamples() { stop(); }
  struct Growth {
    double total = 0;
    double second_half = 0;
  };
  Growth growth() {
    stop();
    if (samples_.empty()) return {};
    const auto half = samples_.begin() + static_cast<std::ptrdiff_t>(samples_.size() / 2);
    const double first_peak =
        *std::max_element(samples_.begin(), half == samples_.begin() ? samples_.end() : half);
    const double peak = *std::max_element(samples_.begin(), samples_.end());
    return {peak - start_, peak - first_peak};
  }

private:
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  double start_;
  std::mutex mutex_;
  std::vector<double> samples_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class SessionMp3Source final : public engine::Mp3EncoderSource {
public:
  audio_capture::Mp3EncoderStarter starter() override {
    return audio_capture::mp3_encoder::mp3_encoder_starter();
  }
};

vorma::inference::ModelPaths bench_model_paths() {
  const fs::path fixtures = vorma::inference::testing::fixture_models_dir();
  return {{"asr", vorma::bench::models_dir() / "tdt"},
          {"vad", fixtures / "vad"},
          {"diarizer", fixtures / "diarizer"}};
}

void BM_DecodeHour(benchmark::State& state, const char* name) {
  if (auto problem = ensure_files()) return state.SkipWithError(problem->c_str());
  std::uint64_t samples = 0;
  for (auto _ : state) {
    auto decoder = engine::ImportDecoder::open(files_dir() / name);
    if (!decoder) return state.SkipWithError(decoder.error().c_str());
    samples = 0;
    while (!decoder->finished()) {
      auto next = decoder->next_block();
      if (next.step == engine::ImportDecoder::Step::End) break;
      samples += next.block.size();
    }
  }
  state.counters["audio_s"] = static_cast<double>(samples) / 16000.0;
}

void BM_ImportHour(benchmark::State& state, const char* name) {
  if (auto problem = ensure_files()) return state.SkipWithError(problem->c_str());
  if (auto problem = vorma::bench::ensure_models()) return state.SkipWithError(problem->c_str());
  vorma::log::install_sink(nullptr, vorma::log::Level::Off);
  double ratio = 0, lines = 0;
  ResidentSamples::Growth growth;
  for (auto _ : state) {
    state.PauseTiming();
    vorma::testing::TempFolder dir("vorma-import-bench-library");
    auto db = database::open_library_database(dir.path());
    vorma::bench::check_result(db, "library");
    vorma::bench::CountingShell shell;
    Runtime runtime{2, 2};
    AppHandle app{shell, runtime};
    auto app_state = std::make_shared<AppState>();
    app_state->db = *db;
    app_state->session = std::make_shared<session::SessionRegistry>();
    app_state->audio_dir = dir.path() / "audio";
    app_state->settings = std::make_shared<settings::SettingsStore>(dir.path() / "settings.json",
                                                                    settings::default_settings());
    app.register_state(app_state);
    app.manage<engine::RecordingControl>(std::make_shared<engine::AppRecordingControl>(app));
    app.manage<engine::Mp3EncoderSource>(std::make_shared<SessionMp3Source>());

    auto decoder = engine::ImportDecoder::open(files_dir() / name);
    if (!decoder) return state.SkipWithError(decoder.error().c_str());
    const std::string id = vorma::new_uuid_v4();
    session::begin_session_if_idle(*app_state->session, session::StartRequest::for_import(id),
                                   session::StartProvenance::for_import());
    engine::ImportFile file{.meeting_id = id,
                            .request = {.path = files_dir() / name, .companion = std::nullopt},
                            .model_paths = bench_model_paths(),
                            .tier = "v2",
                            .declared_ms = decoder->declared_duration_ms(),
                            .declared_rate = decoder->declared_sample_rate()};
    engine::DecoderBlocks blocks(*decoder);
    state.ResumeTiming();

    ResidentSamples resident;
    const auto started = Clock::now();
    const auto outcome = engine::run_import_file(app, std::move(file), blocks, std::nullopt, {});
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    growth = resident.growth();

    state.PauseTiming();
    if (outcome != engine::ImportOutcome::Finished)
      return state.SkipWithError("the import did not finish");
    app_state->recording->post_stop.wait_until_free(id, Clock::now() + std::chrono::minutes(5));
    ratio = seconds / kFileSeconds;
    auto count = transcript::count_meeting_segments(*app_state->db, id);
    lines = count ? static_cast<double>(*count) : 0;
    runtime.shutdown();
    state.ResumeTiming();
  }
  state.counters["realtime_ratio"] = ratio;
  state.counters["rss_growth_mb"] = growth.total;
  state.counters["rss_late_growth_mb"] = growth.second_half;
  state.counters["lines"] = lines;
}

BENCHMARK_CAPTURE(BM_DecodeHour, wav, "hour.wav")->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_DecodeHour, mp3, "hour.mp3")->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_ImportHour, wav, "hour.wav")->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_ImportHour, mp3, "hour.mp3")->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
