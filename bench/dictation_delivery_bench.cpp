// Release to text typed: a 5-second dictation on models of realistic size
// (bench/bench_models.h; the fixture voice activity model), no clean-up,
// delivered through the real clipboard and paste into the test X client
// (vorma_x_test_client) on the X display of $DISPLAY. Each dictation feeds
// 4.5 s of speech-like audio and 0.5 s of quiet in real time through a
// meeting's microphone tap, then sends the stop; the time runs from the stop
// to the client's conversion of the pasted text ("pasted" on its output).
//
// Beside it, per dictation (mean and max over the measured dictations, one
// unmeasured warm-up first):
// - to_final: the stop to "[dictation] session final" (the worker drained,
//   the last utterance flushed and every correction merged);
// - correction_wait: the later of the stop and the last region's submission
//   to its corrected result reaching the session;
// - commit and its phases cleanup, clipboard, paste, persist, emit, as the
//   "[dictation][timing] commit" line gives them;
// - paste_to_conversion: the paste phase's end to the client's conversion.
// Goal: release to text typed <= 300 ms. Nothing here gates anything.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/database/pool.h"
#include "app/dictation/dictation_manager.h"
#include "app/dictation/dictation_session.h"
#include "app/engine/speech_engine.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "bench/bench_models.h"
#include "bench/bench_pipeline.h"
#include "bench/live_meeting_app.h"
#include "platform/input/desktop_windows.h"
#include "platform/input/system_clipboard.h"
#include "platform/input/testing/x_test_client_process.h"
#include "vorma-core/channel.h"
#include "vorma-core/log.h"
#include "vorma-core/thread.h"
#include "vorma-engine/dictation/dictation_bundle.h"
#include "vorma-engine/dictation/region_correction.h"
#include "vorma-engine/models/dictation_driver.h"
#include "vorma-engine/models/pipeline_models.h"
#include "vorma-inference/preview_bundle.h"

namespace {

namespace fs = std::filesystem;
namespace ed = vorma::engine::dictation;
namespace dict = vorma::app::dictation;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr double kSpeechSeconds = 4.5;
constexpr double kQuietSeconds = 0.5;
constexpr std::size_t kFrame = 160; // 10 ms, as capture sends them
constexpr double kGoalMs = 300.0;
constexpr auto kTypedLimit = std::chrono::seconds(30);

using Models = vorma::bench::BenchPipeline;

// The dictation's log lines, each with the instant it was written; warnings
// and errors also go to standard error.
class LineSink final : public vorma::log::Sink {
public:
  struct Line {
    Clock::time_point at;
    std::string message;
  };
  bool enabled(vorma::log::Level level, std::string_view) const override {
    return level <= vorma::log::Level::Info;
  }
  void write(const vorma::log::Record& record) override {
    const auto at = Clock::now();
    if (record.level <= vorma::log::Level::Warn)
      std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(record.target.size()),
                   record.target.data(), static_cast<int>(record.message.size()),
                   record.message.data());
    std::lock_guard lock(mutex_);
    lines_.push_back({at, std::string(record.message)});
  }
  std::vector<Line> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

private:
  std::mutex mutex_;
  std::vector<Line> lines_;
};

// Stands between the session and the "dictation-batch" thread on both sides,
// noting when each region is submitted and when its result comes back.
class RegionTimes {
public:
  RegionTimes(vorma::channel::Receiver<ed::RegionJob> submitted,
              vorma::channel::Sender<ed::RegionJob> to_batch,
              vorma::channel::Receiver<ed::RegionResult> from_batch,
              vorma::channel::Sender<ed::RegionResult> to_session) {
    jobs_ = std::thread([this, in = std::move(submitted), out = std::move(to_batch)]() mutable {
      while (auto job = in.recv()) {
        note(submitted_, job->region);
        if (!out.send(std::move(*job))) break;
      }
    });
    results_ =
        std::thread([this, in = std::move(from_batch), out = std::move(to_session)]() mutable {
          while (auto result = in.recv()) {
            note(answered_, result->region);
            if (!out.send(std::move(*result))) break;
          }
        });
  }
  ~RegionTimes() {
    if (jobs_.joinable()) jobs_.join();
    if (results_.joinable()) results_.join();
  }

  struct Last {
    std::size_t regions = 0;
    std::optional<Clock::time_point> submitted, answered;
  };
  // The regions since the last call, and the times of the last one.
  Last take() {
    std::lock_guard lock(mutex_);
    Last last;
    last.regions = submitted_.size();
    if (!submitted_.empty()) {
      const auto region = submitted_.rbegin()->first;
      last.submitted = submitted_.rbegin()->second;
      if (auto found = answered_.find(region); found != answered_.end())
        last.answered = found->second;
    }
    submitted_.clear();
    answered_.clear();
    return last;
  }

private:
  void note(std::map<std::uint64_t, Clock::time_point>& times, std::uint64_t region) {
    std::lock_guard lock(mutex_);
    times[region] = Clock::now();
  }

  std::mutex mutex_;
  std::map<std::uint64_t, Clock::time_point> submitted_, answered_;
  std::thread jobs_, results_;
};

// The application around one dictation after another: a library on disk with
// a recording meeting (whose microphone tap feeds the dictations), settings
// that paste and put the clipboard back, the X desktop and clipboard, a shell
// that only counts.
struct World {
  World() {
    if (live.problem) {
      problem = live.problem;
      return;
    }
    auto desktop = vorma::input::connect_x11_desktop();
    auto clipboard = vorma::input::connect_x11_clipboard();
    if (!desktop || !clipboard) {
      problem = !desktop ? desktop.error().message : clipboard.error().message;
      return;
    }
    app.manage<vorma::input::DesktopWindows>(*desktop);
    app.manage<vorma::input::SystemClipboard>(*clipboard);
    manager = dict::dictation_manager(app);
  }

  static void prepare(vorma::app::AppState& state, const std::filesystem::path& folder) {
    state.session->lock_session()->live_mark = 1.7e9;
    vorma::app::settings::Settings settings = vorma::app::settings::default_settings();
    settings.asr_model_version = vorma::app::settings::AsrModelVersion::V2;
    settings.dictation_auto_paste = true;
    settings.dictation_restore_clipboard = true;
    settings.dictation_cleanup_enabled = false;
    settings.dictation_sound_enabled = false;
    state.settings = std::make_shared<vorma::app::settings::SettingsStore>(folder / "settings.json",
                                                                           std::move(settings));
  }

  vorma::bench::LiveMeetingApp live{"vorma-bench-dictation", &World::prepare};
  vorma::app::AppHandle& app = live.app;
  std::shared_ptr<dict::DictationManager> manager;
  std::optional<std::string> problem;
};

struct Figures {
  std::optional<double> typed, to_final, correction_wait, commit, paste_to_conversion;
  std::map<std::string, double> phases;
  std::size_t regions = 0;
};

double ms_between(Clock::time_point from, Clock::time_point to) { return Ms(to - from).count(); }

// What the log lines of one dictation tell, measured from `stop`.
void read_lines(const std::vector<LineSink::Line>& lines, Clock::time_point stop, Figures& f) {
  static const std::regex commit(R"(\[dictation\]\[timing\] commit \+(\d+)ms \((.*)\))");
  static const std::regex phase(R"(([a-z]+) (\d+)ms)");
  for (const auto& line : lines) {
    if (line.message.starts_with("[dictation] session final"))
      f.to_final = ms_between(stop, line.at);
    std::smatch found;
    if (!std::regex_search(line.message, found, commit)) continue;
    f.commit = std::stod(found[1].str());
    const std::string list = found[2].str();
    for (auto it = std::sregex_iterator(list.begin(), list.end(), phase);
         it != std::sregex_iterator(); ++it)
      f.phases[(*it)[1].str()] = std::stod((*it)[2].str());
  }
}

struct Dictations {
  explicit Dictations(const Models& models)
      : dictation_models(vorma::engine::new_dictation_models(models.preview, models.set,
                                                             vorma::inference::AsrVariant::V2)) {
    auto [submitted_tx, submitted_rx] = vorma::channel::make_unbounded<ed::RegionJob>();
    auto [batch_tx, batch_rx] = vorma::channel::make_unbounded<ed::RegionJob>();
    auto [answered_tx, answered_rx] = vorma::channel::make_unbounded<ed::RegionResult>();
    auto [session_tx, session_rx] = vorma::channel::make_unbounded<ed::RegionResult>();
    results = std::move(session_rx);
    bundle = std::make_shared<ed::DictationBundle>(std::move(submitted_tx));
    times.emplace(std::move(submitted_rx), std::move(batch_tx), std::move(answered_rx),
                  std::move(session_tx));
    auto thread =
        ed::spawn_dictation_batch(std::move(batch_rx), std::move(answered_tx),
                                  vorma::inference::clone_model_handles(dictation_models.batch));
    if (thread)
      batch = std::move(*thread);
    else
      problem = thread.error().message;
    auto [tx, rx] = vorma::channel::make_bounded<vorma::engine::DictationCommandPtr>(
        vorma::engine::kDictationChannelCapacity);
    commands_tx = std::move(tx);
    commands_rx = std::move(rx);
  }
  ~Dictations() {
    bundle.reset(); // its job sender is the only one: the relays and the batch thread end
    (void)batch.join();
    times.reset();
  }

  vorma::engine::DictationModels dictation_models;
  std::shared_ptr<ed::DictationBundle> bundle;
  vorma::channel::Receiver<ed::RegionResult> results;
  std::optional<RegionTimes> times;
  vorma::NamedThread batch;
  vorma::channel::Sender<vorma::engine::DictationCommandPtr> commands_tx;
  vorma::channel::Receiver<vorma::engine::DictationCommandPtr> commands_rx;
  std::optional<std::string> problem;
};

// One dictation into the client: audio in real time, the stop, the paste.
Figures dictate(World& world, Dictations& d, vorma::input::testing::XTestClient& client,
                LineSink& sink, const std::vector<float>& audio) {
  client.send("own");
  (void)client.wait_line("owned");
  client.send("focus");
  (void)d.times->take();
  (void)sink.take();

  world.manager->active = true;
  auto [tap_tx, tap_rx] = vorma::channel::make_unbounded<std::vector<float>>();
  dict::StartDictation start;
  start.meeting_mic = vorma::app::engine::DictationHold{std::move(tap_rx), nullptr};
  dict::DriverContext context{world.app, world.manager, d.dictation_models,
                              d.bundle,  d.results,     d.commands_rx};
  std::thread session([&context, start = std::move(start)]() mutable {
    dict::run_dictation_session(context, std::move(start));
  });

  const auto began = Clock::now();
  for (std::size_t at = 0; at < audio.size(); at += kFrame) {
    const std::size_t end = std::min(audio.size(), at + kFrame);
    (void)tap_tx.send(std::vector<float>(audio.begin() + static_cast<std::ptrdiff_t>(at),
                                         audio.begin() + static_cast<std::ptrdiff_t>(end)));
    std::this_thread::sleep_until(began + std::chrono::microseconds(end * 1'000'000 / 16'000));
  }
  const auto stop = Clock::now();
  (void)d.commands_tx.send(std::make_unique<dict::StopDictation>());
  const auto pasted = client.wait_line("pasted ", kTypedLimit);
  const auto typed_at = Clock::now();
  session.join();
  world.manager->active = false;

  Figures f;
  if (pasted) f.typed = ms_between(stop, typed_at);
  read_lines(sink.take(), stop, f);
  const auto last = d.times->take();
  f.regions = last.regions;
  if (last.submitted && last.answered)
    f.correction_wait = std::max(0.0, ms_between(std::max(stop, *last.submitted), *last.answered));
  if (f.typed && f.to_final && f.phases.contains("paste"))
    f.paste_to_conversion =
        *f.typed - (*f.to_final + f.phases["cleanup"] + f.phases["clipboard"] + f.phases["paste"]);
  return f;
}

// Mean and max of one figure over the dictations that have it.
void report(benchmark::State& state, const std::string& name,
            const std::vector<std::optional<double>>& values) {
  double sum = 0, max = 0;
  std::size_t n = 0;
  for (const auto& v : values)
    if (v) {
      sum += *v;
      max = std::max(max, *v);
      ++n;
    }
  if (n == 0) return;
  state.counters[name + "_mean_ms"] = sum / static_cast<double>(n);
  state.counters[name + "_max_ms"] = max;
}

void BM_ReleaseToTextTyped(benchmark::State& state) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    state.SkipWithError("needs an X display: $DISPLAY is unset (run under Xvfb, e.g. "
                        "tools/with_services.sh)");
    return;
  }
  static const auto models = vorma::bench::load_bench_pipeline();
  if (!models) {
    state.SkipWithError(models.error().c_str());
    return;
  }
  auto sink = std::make_shared<LineSink>();
  vorma::log::install_sink(sink, vorma::log::Level::Info);
  World world;
  Dictations d(*models);
  if (world.problem || d.problem) {
    vorma::log::install_sink(nullptr, vorma::log::Level::Off);
    state.SkipWithError((world.problem ? *world.problem : *d.problem).c_str());
    return;
  }
  vorma::input::testing::XTestClient client(
      {"--title", "Editor", "--text", "before", "--html", "<b>before</b>"});
  if (!client.started()) {
    vorma::log::install_sink(nullptr, vorma::log::Level::Off);
    state.SkipWithError(("the test X client did not start: " + client.failure()).c_str());
    return;
  }

  std::vector<float> audio = vorma::bench::synthetic_speech(kSpeechSeconds, 7);
  {
    const auto quiet = vorma::bench::synthetic_speech(kQuietSeconds, 8);
    for (float s : quiet)
      audio.push_back(0.02f * s);
  }

  (void)dictate(world, d, client, *sink, audio); // warm-up, not measured
  std::vector<Figures> all;
  for (auto _ : state) {
    Figures f = dictate(world, d, client, *sink, audio);
    state.SetIterationTime((f.typed ? *f.typed : 0.0) / 1000.0);
    all.push_back(std::move(f));
  }
  vorma::log::install_sink(nullptr, vorma::log::Level::Off);

  std::vector<std::optional<double>> typed, to_final, wait, commit, conversion;
  std::map<std::string, std::vector<std::optional<double>>> phases;
  std::size_t untyped = 0;
  double regions = 0;
  for (const auto& f : all) {
    typed.push_back(f.typed);
    to_final.push_back(f.to_final);
    wait.push_back(f.correction_wait);
    commit.push_back(f.commit);
    conversion.push_back(f.paste_to_conversion);
    for (const auto& name : {"cleanup", "clipboard", "paste", "persist", "emit"}) {
      auto found = f.phases.find(name);
      phases[name].push_back(found == f.phases.end() ? std::nullopt
                                                     : std::optional<double>(found->second));
    }
    untyped += f.typed ? 0 : 1;
    regions += static_cast<double>(f.regions);
  }
  report(state, "typed", typed);
  report(state, "to_final", to_final);
  report(state, "correction_wait", wait);
  report(state, "commit", commit);
  for (const auto& [name, values] : phases)
    report(state, name, values);
  report(state, "paste_to_conversion", conversion);
  state.counters["untyped"] = static_cast<double>(untyped);
  state.counters["regions"] = all.empty() ? 0.0 : regions / static_cast<double>(all.size());
  state.counters["goal_ms"] = kGoalMs;
  state.SetLabel("release to text typed, goal <= 300 ms");
  if (auto mean = state.counters.find("typed_mean_ms"); mean != state.counters.end())
    std::fprintf(stderr, "release to text typed: mean %.1f ms, max %.1f ms (goal <= %.0f ms)\n",
                 static_cast<double>(mean->second),
                 static_cast<double>(state.counters["typed_max_ms"]), kGoalMs);
}
BENCHMARK(BM_ReleaseToTextTyped)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace
