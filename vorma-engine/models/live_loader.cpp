/*
 * Runs one model-load pass from the installed folders to running lane threads. The pass resolves
 * paths for the selected tier, loads the preview bundle beside the shared model set, builds the
 * pipelines and warms one, then starts the dictation driver, the commit workers and the inference
 * workers. Once they run, ownership moves to the host and a clone of the models is published in
 * the loader's slot. A failed step hands its message to the host and returns, while threads
 * already started are ended by the holder that still owns them. Both outcomes lower the host's
 * load flag.
 */
#include "vorma-engine/models/live_loader.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vorma-core/duration_text.h"
#include "vorma-core/log.h"
#include "vorma-engine/lane/pipeline.h"
#include "vorma-engine/vocab/ctc_bundle.h"
#include "vorma-inference/batch_recogniser.h"
#include "vorma-inference/preview_bundle.h"
#include "vorma-inference/preview_stream.h"
#include "vorma-inference/session_threads.h"
#include "vorma-inference/split_embedder.h"

namespace vorma::engine {

namespace {

namespace inf = vorma::inference;
using std::chrono::steady_clock;

constexpr std::string_view kLoaderTarget = "vorma_app::engine::in_process::loader";
constexpr std::string_view kReadinessTarget = "vorma_app::engine::in_process::loader::readiness";
constexpr std::string_view kPipelinesTarget = "vorma_engine::loader::pipelines";
constexpr std::string_view kInferenceTarget = "vorma_inference::pipeline::inference";

// 1.5 s of silence at 16 kHz: what the warm-up runs each recogniser on.
constexpr std::size_t kWarmupSamples = 24000;

class RealLoaderClock final : public LoaderClock {
public:
  steady_clock::time_point now() override { return steady_clock::now(); }
  std::uint64_t unix_time_seconds() override {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // A system clock set before 1970 gives 0 instead of wrapping to a huge unsigned value.
    return since.count() < 0 ? 0
                             : static_cast<std::uint64_t>(
                                   std::chrono::duration_cast<std::chrono::seconds>(since).count());
  }
};

// Printed with the pass's last timing line.
struct LoadContext {
  std::uint64_t uptime_s = 0;
  bool first_since_boot = true;
  std::uint64_t free_mem_mb = 0;
};

// Boot time is estimated as now minus uptime, and a previous launch before it means the pass is
// the first since boot. With now 10000 and uptime 600, boot is 9400: a launch at 9000 gives true,
// one at 9500 false. No recorded launch also gives true, and an uptime beyond now clamps boot to
// 0.
LoadContext load_context(LoaderHost& host, LoaderClock& clock) {
  LoadContext context;
  context.uptime_s = host.uptime_ms() / 1000;
  const auto now = clock.unix_time_seconds();
  const auto boot = now > context.uptime_s ? now - context.uptime_s : 0;
  const auto previous = host.previous_launch();
  context.first_since_boot = !previous || *previous < boot;
  context.free_mem_mb = host.free_memory_bytes() >> 20;
  return context;
}

// Times one phase: "[TIMING] {phase} starting" now, "... complete in {}" at `done`.
class Phase {
public:
  Phase(LoaderClock& clock, std::string_view target, std::string phase)
      : clock_(clock), target_(target), phase_(std::move(phase)) {
    log::info(target_, "[TIMING] {} starting", phase_);
    started_ = clock_.now();
  }
  std::string elapsed() const { return duration_text(clock_.now() - started_); }
  // The owner must call this itself; a phase left by an early return logs only its start.
  void done() const { log::info(target_, "[TIMING] {} complete in {}", phase_, elapsed()); }

private:
  LoaderClock& clock_;
  std::string_view target_;
  std::string phase_;
  steady_clock::time_point started_;
};

std::string_view lane_name(Lane lane) { return lane == 0 ? "mic" : "sys"; }

// Runs each recogniser of the mic pipeline once on silence, so the first
// utterance does not pay for the sessions' first runs. Failures only warn.
void warm_up(Pipeline& mic, LoaderClock& clock) {
  Phase phase(clock, kLoaderTarget, "mic warmup");
  const std::vector<float> silence(kWarmupSamples, 0.0f);
  std::optional<std::string> first_error;
  auto failed = [&](std::string_view what, const std::string& message) {
    log::warn(kInferenceTarget, "{} warmup failed (non-fatal): {}", what, message);
    if (!first_error) first_error = message;
  };

  if (auto batch = inf::transcribe_windows(mic.batch, silence); !batch)
    failed("batch", batch.error().message);
  if (mic.preview) {
    const auto window = inf::preview_window(*mic.preview).window;
    const std::vector<float> chunk(window, 0.0f);
    auto step = inf::process_chunk(*mic.preview, chunk, 0);
    // Reset before the error check, so the silent chunk leaves no decoder state behind even after
    // a failed step.
    inf::reset_preview_stream(*mic.preview);
    if (!step) failed("streaming", step.error().message);
  }
  auto embedded = inf::embed_frames(mic.split_embedder, silence);
  reset_split_embedder(mic);
  if (!embedded) failed("split-embedder", embedded.error().message);

  if (first_error) log::warn(kLoaderTarget, "mic warmup failed (non-fatal): {}", *first_error);
  phase.done();
}

// The preview bundle and the model set, loaded side by side.
Result<std::pair<inf::PreviewBundle, PipelineModels>>
load_side_by_side(const std::optional<std::filesystem::path>& preview_folder, inf::PreviewKind kind,
                  const PipelineModelFiles& files, LoaderClock& clock) {
  Phase phase(clock, kPipelinesTarget, "parallel model load");
  // Stays empty until the thread stores its result, which lets the check after the join notice a
  // load that never finished.
  std::optional<Result<inf::PreviewBundle>> preview;
  auto preview_thread =
      NamedThread::spawn("", [&] { preview = inf::load_preview_timed(preview_folder, kind); });
  if (!preview_thread)
    return fail("model load failed: streaming preview load thread: {}",
                preview_thread.error().message);

  Phase set_phase(clock, kPipelinesTarget, "PipelineModels::load");
  auto models = PipelineModels::load(model_set_options(inf::available_cores()), files);
  set_phase.done();
  // The thread writes to a local through a reference, so it is joined before any return below.
  const bool clean = preview_thread->join();

  // Logged here because a preview failure returns first and would hide this error.
  if (!models)
    log::error(kPipelinesTarget, "PipelineModels::load failed: {}", models.error().message);
  if (!clean || !preview) return fail("model load failed: streaming preview load thread panicked");
  if (!*preview) return fail("model load failed: {}", preview->error().message);
  if (!models) return fail("model load failed: load: {}", models.error().message);
  phase.done();
  return std::pair{std::move(**preview), std::move(*models)};
}

// The joined files of the resolved folders; the first missing key is named.
Result<PipelineModelFiles> model_files(const inf::ModelPaths& paths, inf::AsrVariant tier) {
  for (const char* key : {"asr", "vad", "diarizer"})
    if (!paths.contains(key)) return fail("model load failed: missing '{}' in paths map", key);
  // The loop above has shown that the three keys exist, so these lookups are dereferenced
  // unchecked.
  const auto& diarizer = paths.find("diarizer")->second;
  return PipelineModelFiles{
      .vad = paths.find("vad")->second / "silero_vad.onnx",
      .batch = inf::batch_model_for_tier(inf::batch_bundle_files(paths.find("asr")->second, tier)),
      .split_frontend = diarizer / "split_frontend.onnx",
      .split_trunk = diarizer / "split_trunk.int8.onnx",
      .split_head = diarizer / "head.bin",
  };
}

// Threads a pass has started and not yet handed over. Whatever is still here
// when the pass ends early is ended: lanes first, then commits, then the driver.
struct Started {
  std::optional<DictationDriver> driver;
  std::optional<CommitWorker> mic_commit;
  std::optional<CommitWorker> sys_commit;
  std::optional<InferenceWorker> mic;
  std::optional<InferenceWorker> sys;

  ~Started() { end(); }

  void end() {
    // A slot not filled yet is passed as null, so a pass that stopped halfway ends just what it
    // had started.
    auto ptr = [](auto& slot) { return slot ? &*slot : nullptr; };
    end_lane_workers(ptr(mic), ptr(sys), ptr(mic_commit), ptr(sys_commit));
    // Emptying the slots lets a second call find nothing to end, as when report_thread ends the
    // threads and the destructor runs afterwards.
    mic.reset();
    sys.reset();
    mic_commit.reset();
    sys_commit.reset();
    driver.reset();
  }
};

class Pass {
public:
  explicit Pass(LiveLoader& loader) : loader_(loader), host_(loader.host) {}

  void run() {
    Phase pass(loader_.clock, kLoaderTarget, "InProcessEngine model load");
    // Taken before loading, so free memory is measured before this pass's models use any.
    const auto context = load_context(host_, loader_.clock);
    if (!host_.state_present()) return report("AppState not yet registered");

    const auto tier_text = host_.asr_model_version();
    // A setting that does not parse falls back to V2; announce_readiness applies the same
    // fallback, so the two tiers stay comparable.
    tier_ = inf::parse_asr_variant(tier_text).value_or(inf::AsrVariant::V2);
    auto paths = inf::resolve_asr_variant(host_.installed_model_paths(), tier_text);
    if (!paths) return report("model paths not available (download incomplete?)");

    if (host_.engine_status() == 0) host_.set_engine_status_flag(1);

    Phase build(loader_.clock, kLoaderTarget, "build_dual_pipelines");
    auto files = model_files(*paths, tier_);
    if (!files) return report(files.error().message);
    // A missing preview folder does not end the pass here: the empty optional goes on to the
    // preview loader.
    std::optional<std::filesystem::path> preview_folder;
    if (auto it = paths->find("nemotron"); it != paths->end()) preview_folder = it->second;
    const auto kind =
        tier_ == inf::AsrVariant::Fast ? inf::PreviewKind::Eou : inf::PreviewKind::Nemotron;
    auto loaded = load_side_by_side(preview_folder, kind, *files, loader_.clock);
    if (!loaded) return report(loaded.error().message);
    const inf::PreviewBundle& preview = loaded->first;
    const PipelineModels& models = loaded->second;

    vocab::seed_ctc_bundle_from_batch(models.batch, *paths);

    Pipeline mic = lane_pipeline(models, 0);
    Pipeline sys = lane_pipeline(models, 1);
    mic.preview = inf::new_preview_stream(preview);
    sys.preview = inf::new_preview_stream(preview);
    log::info(kPipelinesTarget, "[preview] streaming preview active ({})",
              kind == inf::PreviewKind::Nemotron ? "nemotron 560ms" : "parakeet eou 320ms");

    auto dictation = new_dictation_models(preview, models, tier_);
    // Both commit workers share the two flags, and both inference workers also get asr_degraded,
    // so a change made for one lane is seen by the other.
    auto asr_degraded = std::make_shared<std::atomic<bool>>(false);
    auto degrade_toast_shown = std::make_shared<std::atomic<bool>>(false);
    auto commit_models = [&] {
      return CommitModels{.batch = inf::clone_model_handles(models.batch),
                          .nemotron = std::nullopt,
                          .asr_degraded = asr_degraded,
                          .degrade_toast_shown = degrade_toast_shown};
    };
    build.done();

    // Done before the pipeline moves to its worker thread, while this thread is its only user.
    warm_up(mic, loader_.clock);

    // Declared before the first thread starts, so a return from here on ends what is already
    // running through its destructor.
    Started started;
    if (auto driver = start_dictation_driver(std::move(dictation)); !driver)
      return report(driver.error().message);
    else
      started.driver = std::move(*driver);

    auto live_host = host_.live_engine_host();
    auto& threads = loader_.threads;
    // Commit workers come first because each inference worker is built with the sender of its
    // lane's commit worker.
    for (Lane lane : {Lane{0}, Lane{1}}) {
      auto worker = threads.commit_worker(commit_models(), lane, live_host, loader_.metrics);
      if (!worker)
        return report_thread(fmt::format("{} commit worker", lane_name(lane)), worker, started);
      (lane == 0 ? started.mic_commit : started.sys_commit) = std::move(*worker);
    }
    for (Lane lane : {Lane{0}, Lane{1}}) {
      auto& commit = lane == 0 ? started.mic_commit : started.sys_commit;
      auto worker =
          threads.inference_worker(std::move(lane == 0 ? mic : sys), lane, live_host,
                                   loader_.metrics, commit->sender, {.asr_degraded = asr_degraded});
      if (!worker)
        return report_thread(fmt::format("{} inference worker", lane_name(lane)), worker, started);
      (lane == 0 ? started.mic : started.sys) = std::move(*worker);
    }

    // Every thread runs: hand them over, the driver first.
    host_.install_dictation_driver(std::move(*started.driver));
    started.driver.reset(); // the moved-from handle owns nothing
    host_.ensure_dictation_window();
    host_.install_pipeline(LoadedPipeline{std::move(*started.mic), std::move(*started.sys),
                                          std::move(*started.mic_commit),
                                          std::move(*started.sys_commit), tier_});
    // The moved-from workers are cleared so that the destructor passes null for them to
    // end_lane_workers instead of hollow handles.
    started.mic.reset();
    started.sys.reset();
    started.mic_commit.reset();
    started.sys_commit.reset();
    {
      // The inner scope releases the slot lock after publishing, before the host calls that
      // announce readiness.
      auto slot = loader_.lock_slot();
      publish_models(*slot, tier_, SharedModels{clone_pipeline_models(models), preview});
    }

    log::info(kLoaderTarget,
              "[TIMING] InProcessEngine model load complete in {} uptime_s={} "
              "first_since_boot={} free_mem_mb={}",
              pass.elapsed(), context.uptime_s, context.first_since_boot ? "yes" : "no",
              context.free_mem_mb);
    announce_readiness();
  }

private:
  // The host hears of the failure before the load flag drops.
  void report(std::string_view failure) {
    host_.finalize_restarting_meeting(failure);
    host_.lower_load_flag();
  }

  // The threads already started end before the report, so a pass that
  // follows never overlaps them.
  template <class T>
  void report_thread(const std::string& which, const Result<T>& start, Started& started) {
    log::error(kLoaderTarget, "{} thread start: {}", which, start.error().message);
    // Called by hand because the caller's holder would be destroyed only after the report.
    started.end();
    report(fmt::format("Failed to spawn {} thread", which));
  }

  Pipeline lane_pipeline(const PipelineModels& models, Lane lane) {
    Phase phase(loader_.clock, kPipelinesTarget, fmt::format("{} Pipeline::new", lane_name(lane)));
    Pipeline pipeline = new_pipeline(clone_pipeline_models(models));
    phase.done();
    return pipeline;
  }

  Result<DictationDriver> start_dictation_driver(DictationModels models) {
    auto [commands, inbox] = channel::make_bounded<DictationCommandPtr>(kDictationChannelCapacity);
    struct Body {
      channel::Receiver<DictationCommandPtr> inbox;
      DictationModels models;
    };
    // The shared pointer keeps the closure copyable whether or not its contents are. The thread
    // body moves them out, so the closure can run just once.
    auto body = std::make_shared<Body>(Body{std::move(inbox), std::move(models)});
    // Lets the closure capture the host, not this: the pass is a temporary that is gone while the
    // driver still runs, so the host must outlive the driver thread.
    auto& host = host_;
    auto thread = loader_.threads.spawn("dictation-driver", [&host, body] {
      host.run_dictation_driver(std::move(body->inbox), std::move(body->models));
    });
    if (!thread) {
      log::error(kLoaderTarget, "dictation-driver thread start: {}", thread.error().message);
      return fail("Failed to spawn dictation-driver thread");
    }
    return DictationDriver(std::move(*thread), std::move(commands), tier_);
  }

  // The setting is read again because it can change during the load. If it still names the loaded
  // tier, the engine is announced ready. If it names another tier whose models are installed, a
  // restart is requested without announcing; if they are not installed, the loaded tier keeps
  // serving and the ready signal is withheld.
  void announce_readiness() {
    const auto current_text = host_.asr_model_version();
    const auto current = inf::parse_asr_variant(current_text).value_or(inf::AsrVariant::V2);
    const bool installed = host_.models_ready_for_variant(current_text);
    if (current == tier_) {
      host_.emit_engine_event(ModelsReady{});
      // The flag drops before a deferred reload can begin, so that reload does not find it still
      // raised.
      host_.lower_load_flag();
      host_.set_engine_status_flag(2);
      // A deferred reload replaces the ready notice, and the microphone probe starts only when no
      // pending recording did.
      if (!host_.perform_deferred_engine_reload()) host_.notify_engine_ready();
      if (!host_.start_pending_recording()) host_.start_mic_monitor_probe();
      return;
    }
    host_.lower_load_flag();
    const auto loaded = inf::asr_variant_text(tier_);
    if (installed) {
      log::info(kReadinessTarget,
                "InProcessEngine: loaded ASR variant {} is stale (setting now {}); reconciling "
                "without announcing ready",
                loaded, current_text);
      host_.restart_engine_or_defer();
    } else {
      log::info(kReadinessTarget,
                "InProcessEngine: loaded ASR variant {} != selection {} (not cached); serving "
                "the current variant and holding the ready signal until it downloads",
                loaded, current_text);
    }
  }

  LiveLoader& loader_;
  LoaderHost& host_;
  inf::AsrVariant tier_ = inf::AsrVariant::V2;
};

} // namespace

LoaderClock& real_loader_clock() {
  static RealLoaderClock clock;
  return clock;
}

// Runs the whole pass on the calling thread and returns nothing; failures reach the host through
// report.
void load_engine_models(LiveLoader& loader) { Pass(loader).run(); }

} // namespace vorma::engine
