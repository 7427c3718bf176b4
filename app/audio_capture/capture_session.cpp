/*
 * Builds, runs and takes down an audio recording. A loop-back stream and, if present, a microphone
 * fill sample rings; the aec thread turns these into two PCM channels, which the senders pass on
 * to the engine lanes and the MP3 writer. start_capture builds this chain and publishes the
 * session in the engine's slot, while stopping takes it down from the source end so that the last
 * blocks still get through. Successive sessions use the same working folder, and an epoch under
 * the folder owner's mutex decides which of them may move or delete it. Where both are needed,
 * slot_mutex is taken before the folder mutex.
 */
#include "app/audio_capture/capture_session.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include "app/audio/meeting_folder.h"
#include "vorma-core/clock.h"
#include "vorma-core/log.h"
#include "vorma-core/session_metrics.h"

namespace vorma::app::audio_capture {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "vorma_app::audio_capture::session";
constexpr std::string_view kEngineTarget = "vorma_app::engine::in_process";
constexpr std::chrono::milliseconds kDelayRefreshPeriod{500};
// read_capture_window applies this twice, for room in the feed and then for the write itself, so a
// read may wait about two seconds.
constexpr std::chrono::milliseconds kFlushDeadline{1000};
constexpr double kSamplesPerSecond = 16000.0;
// The files that move_session_files deletes when the MP3 is not kept. The data file stands apart
// because it is moved either way.
constexpr std::array<std::string_view, 3> kMp3Files = {"audio.mp3", "audio.mic.mp3",
                                                       "audio.system.mp3"};
constexpr std::string_view kDataFile = "audio.data";

// Both record streams' latencies as the echo delay, ms.
int delay_ms_from(std::uint64_t mic_latency_us, std::uint64_t loopback_latency_us) {
  // Adding before dividing keeps the fractions: 25600 and 40600 us give 66 ms, not 65. The cap of
  // 10000 ms also keeps the cast within int.
  const std::uint64_t ms = (mic_latency_us + loopback_latency_us) / 1000;
  return static_cast<int>(std::min<std::uint64_t>(ms, 10000));
}

// Moves a working folder left behind (by a crash or a replaced session) aside
// as `.orphaned-<unix seconds>[-n]`, so its audio is never lost.
Status set_aside_stale_folder(const fs::path& audio_dir, const fs::path& folder) {
  std::error_code ec;
  if (!fs::exists(folder, ec)) return {};
  // When the check or the removal fails, control falls through to the rename, so in doubt the
  // folder is kept. remove takes only an empty directory, so a file that appears after the check
  // is not lost either.
  if (fs::is_empty(folder, ec) && !ec) {
    // Nothing to keep.
    fs::remove(folder, ec);
    if (!ec) return {};
  }
  const fs::path target = audio::free_set_aside_path(audio_dir, ".orphaned-");
  // The target lies in the same audio folder, so the files are not copied. On failure the caller
  // refuses to start and does not write among the old files.
  fs::rename(folder, target, ec);
  if (ec) return fail("could not move the previous session folder aside: {}", ec.message());
  log::warn(kTarget,
            "Stale .active_session directory found — moved aside to {} (left by a previous "
            "recording that did not finish)",
            target.string());
  return {};
}

// Turns seconds into a 16 kHz sample index: 2.5 gives 40000 and -1 gives 0. The negated comparison
// sends huge values and NaN to the maximum, since casting them to an integer would be undefined.
std::uint64_t saturating_sample(double seconds) {
  const double samples = std::max(seconds, 0.0) * kSamplesPerSecond;
  if (!(samples < 18446744073709551615.0)) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(samples);
}

} // namespace

// ---- backend ----

// Refreshes the echo delay from both streams' latencies on the host's timer.
struct DelayRefresh {
  // Held for the whole of refresh, so once cancel returns no refresh is still using the raw stream
  // pointers and the streams may be destroyed.
  std::mutex mutex;
  bool cancelled = false;
  const vorma::audio::RecordStream* mic = nullptr; // guarded by mutex; null without a microphone
  const LoopbackCapture* loopback = nullptr;
  std::shared_ptr<std::atomic<int>> delay_ms;

  void refresh() {
    std::lock_guard lock(mutex);
    if (cancelled) return;
    // A missing stream counts as 0, so without a microphone the delay is the loop-back latency
    // alone.
    const std::uint64_t mic_us = mic ? mic->latency_us() : 0;
    const std::uint64_t loop_us = loopback ? loopback->latency_us() : 0;
    delay_ms->store(delay_ms_from(mic_us, loop_us));
  }
  void cancel() {
    std::lock_guard lock(mutex);
    cancelled = true;
    mic = nullptr;
    loopback = nullptr;
  }
};

namespace {
// Arms a single callback that refreshes and then arms the next one. The weak pointer keeps the
// timer from prolonging the refresher's life, so the chain ends by itself once the backend has
// dropped it.
void schedule_delay_refresh(const std::shared_ptr<DelayRefresh>& refresh, LevelsTimer timer) {
  // Without a timer function the delay keeps the value start_real_backend computed at the start.
  if (!timer.run_after) return;
  std::weak_ptr<DelayRefresh> weak = refresh;
  auto run_after = timer.run_after;
  run_after(kDelayRefreshPeriod, [weak, timer = std::move(timer)] {
    auto self = weak.lock();
    if (!self) return;
    {
      // The lock must be released before refresh, which takes the same non-recursive mutex.
      // refresh checks the flag again because cancel may come in between.
      std::lock_guard lock(self->mutex);
      if (self->cancelled) return;
    }
    self->refresh();
    schedule_delay_refresh(self, timer);
  });
}
} // namespace

// What a running backend owns. It exists only while the backend runs, which is what running()
// tests.
struct CaptureBackend::Parts {
  std::optional<MicStream> mic;
  std::optional<LoopbackCapture> loopback;
  std::shared_ptr<std::atomic<bool>> aec_stop;
  std::optional<NamedThread> aec;
  std::shared_ptr<std::atomic<int>> stream_delay_ms = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<DelayRefresh> delay_refresh;
};

CaptureBackend::CaptureBackend(std::shared_ptr<CaptureHost> host,
                               std::shared_ptr<metrics::SessionMetrics> metrics,
                               MicEventSender device_errors,
                               std::optional<std::string> requested_output)
    : host_(std::move(host)), metrics_(std::move(metrics)),
      device_errors_(std::move(device_errors)), requested_output_(std::move(requested_output)) {}
CaptureBackend::CaptureBackend(CaptureBackend&&) noexcept = default;
// The target's own streams and thread must be shut down in reset's order before its parts are
// replaced. The self check keeps an assignment to itself from stopping the capture.
CaptureBackend& CaptureBackend::operator=(CaptureBackend&& other) noexcept {
  if (this != &other) {
    reset();
    host_ = std::move(other.host_);
    metrics_ = std::move(other.metrics_);
    device_errors_ = std::move(other.device_errors_);
    requested_output_ = std::move(other.requested_output_);
    parts_ = std::move(other.parts_);
  }
  return *this;
}
CaptureBackend::~CaptureBackend() { reset(); }

// The order matters. The refresher holds raw pointers to both streams and is cancelled first; then
// the streams go, and last the aec thread is told to stop and joined. A second call finds no parts
// and returns.
void CaptureBackend::reset() {
  if (!parts_) return;
  if (parts_->delay_refresh) parts_->delay_refresh->cancel();
  parts_->mic.reset();
  if (parts_->loopback) parts_->loopback->stop();
  parts_->loopback.reset();
  if (parts_->aec_stop) parts_->aec_stop->store(true);
  if (parts_->aec && !parts_->aec->join()) log::error(kTarget, "aec thread ended by an exception");
  parts_.reset();
}

bool CaptureBackend::running() const { return parts_ != nullptr; }

int CaptureBackend::stream_delay_ms() const { return parts_ ? parts_->stream_delay_ms->load() : 0; }

CaptureBackend new_backend(std::shared_ptr<CaptureHost> host,
                           std::shared_ptr<metrics::SessionMetrics> metrics,
                           MicEventSender device_errors,
                           std::optional<std::string> requested_output) {
  return CaptureBackend(std::move(host), std::move(metrics), std::move(device_errors),
                        std::move(requested_output));
}

// Builds everything in a local parts object and hands it to the backend only at the end, so after
// an error the backend is not running. The loop-back is required; the microphone may be missing.
std::expected<BackendStart, CaptureError>
start_real_backend(CaptureBackend& backend, const std::optional<std::string>& mic_id) {
  // A backend that was already running is stopped before anything opens, so a failed restart does
  // not bring the old streams back.
  backend.reset();
  auto parts = std::make_unique<CaptureBackend::Parts>();
  SampleRingPair system_ring = make_sample_ring(kSampleRingCapacity);
  CaptureCells cells = make_capture_cells();
  auto loop_stop = std::make_shared<std::atomic<bool>>(false);

  auto audio = backend.host_->audio_system();
  if (!audio) {
    log::error(kTarget, "[loopback] no capture route opened: {}", audio.error().message);
    return std::unexpected(CaptureError::no_render_device());
  }
  LoopbackThreadArgs args;
  args.audio = *audio;
  args.saved_output = backend.requested_output_;
  args.cells = cells;
  args.ring = std::move(system_ring.producer);
  args.stop = loop_stop;
  auto loopback = start_loopback_capture(std::move(args));
  if (!loopback) {
    log::error(kTarget, "[loopback] no capture route opened: {}", loopback.error().message);
    return std::unexpected(CaptureError::no_render_device());
  }
  log::info(kTarget, "System capture (PulseAudio loopback, {}): {} Hz", loopback->route_label(),
            loopback->rate());
  parts->loopback.emplace(std::move(*loopback));

  BackendStart start;
  SampleConsumer mic_ring;
  // Stays in force when no microphone opens, so the pipeline still gets a usable rate beside its
  // empty ring.
  double mic_rate = 16000;
  auto mic = open_mic_stream(**audio, mic_id, false, backend.device_errors_);
  if (mic) {
    log::info(kTarget, "Mic capture: {} Hz", mic->sample_rate);
    start.description = {mic->device_name, mic->selected_uid, mic->endpoint_id};
    mic_ring = std::move(mic->samples);
    mic_rate = mic->sample_rate;
    parts->mic.emplace(std::move(*mic));
  } else if (mic.error().kind == CaptureError::Kind::NoInputDevice) {
    log::warn(kTarget, "No microphone available — continuing with system-audio-only capture");
    // Only the reading end is kept, so the pipeline gets a ring that nobody fills. Errors other
    // than a missing device end the start below.
    mic_ring = make_sample_ring(kSampleRingCapacity).consumer;
    start.description = {std::string(kNoMicrophoneLabel), std::nullopt, std::nullopt};
    start.no_microphone = true;
  } else {
    parts->loopback->stop();
    return std::unexpected(mic.error());
  }

  parts->delay_refresh = std::make_shared<DelayRefresh>();
  parts->delay_refresh->mic = parts->mic ? parts->mic->stream.get() : nullptr;
  // Points into the heap-allocated parts, so the address stays valid when the unique pointer moves
  // into the backend.
  parts->delay_refresh->loopback = &*parts->loopback;
  parts->delay_refresh->delay_ms = parts->stream_delay_ms;
  // Runs once right here so that the canceller begins with a measured delay, not with 0, half a
  // second before the first timer callback.
  parts->delay_refresh->refresh();

  auto [mic_tx, mic_rx] = make_aec_channel(kAecChannelCapacity);
  auto [sys_tx, sys_rx] = make_aec_channel(kAecChannelCapacity);
  start.levels = std::make_shared<AudioLevels>();
  parts->aec_stop = std::make_shared<std::atomic<bool>>(false);
  AecPipelineInputs inputs;
  inputs.system_ring = std::move(system_ring.consumer);
  inputs.mic_ring = std::move(mic_ring);
  inputs.system_rate = parts->loopback->rate();
  inputs.mic_rate = mic_rate;
  inputs.no_microphone = start.no_microphone;
  inputs.system_channel = std::move(sys_tx);
  inputs.mic_channel = std::move(mic_tx);
  inputs.stop = parts->aec_stop;
  inputs.levels = start.levels;
  // The pipeline gets a metrics object in either case; without one from the engine it counts into
  // a throwaway.
  inputs.metrics =
      backend.metrics_ ? backend.metrics_ : std::make_shared<metrics::SessionMetrics>();
  inputs.cells = cells;
  inputs.stream_delay_ms = parts->stream_delay_ms;
  inputs.canceller = backend.host_->echo_canceller();
  // The thread moves the inputs out of this holder, so the ring readers and channel senders belong
  // to the pipeline from then on.
  auto body = std::make_shared<AecPipelineInputs>(std::move(inputs));
  auto aec = NamedThread::spawn("aec", [body] { run_aec_pipeline(std::move(*body)); });
  if (!aec) {
    log::error(kTarget, "Failed to spawn AEC thread: {}", aec.error().message);
    parts->mic.reset();
    parts->loopback->stop();
    return std::unexpected(CaptureError::mic_start("Failed to spawn AEC thread", std::nullopt));
  }
  parts->aec.emplace(std::move(*aec));
  // Comes after the last step that can fail, so no timer callback is pending when an early return
  // above destroys the streams.
  schedule_delay_refresh(parts->delay_refresh, backend.host_->timer());

  start.mic_pcm = std::move(mic_rx);
  start.system_pcm = std::move(sys_rx);
  start.output_in_use = cells.output_in_use;
  start.output_hook = cells.output_hook;
  start.hears_own_audio = true;
  backend.parts_ = std::move(parts);
  return start;
}

// ---- session ----

BackendDescription CaptureSession::description() const {
  std::lock_guard lock(description_mutex_);
  return description_;
}
void CaptureSession::set_description(BackendDescription description) {
  std::lock_guard lock(description_mutex_);
  description_ = std::move(description);
}
std::optional<std::string> CaptureSession::output_in_use() const {
  std::lock_guard lock(output_mutex_);
  // The mutex guards which slot is in use, not its text. The loop-back was given the same slot, so
  // a change of output shows here without another set_output_in_use.
  return output_in_use_ ? shared_text_get(output_in_use_) : std::nullopt;
}
void CaptureSession::set_output_in_use(SharedText slot) {
  std::lock_guard lock(output_mutex_);
  output_in_use_ = std::move(slot);
}

void install_output_hook(CaptureHost& host, const SharedOutputHook& slot) {
  if (!slot) return;
  // The host is asked before the slot is locked, so its code does not run under the slot's mutex.
  auto hook = host.output_changed_hook();
  std::lock_guard lock(slot->mutex);
  slot->hook = std::move(hook);
}

namespace internal {

// Connects the backend's channels to the lanes and the writer. On failure the holder has neither
// senders nor a levels task, which tear_down accepts. The callback refers to holder, so holder
// must stay in place while spawn_pcm_senders can use it.
Status start_backend_feeds(CaptureSession& session, BackendStart& start, BackendHolder& holder) {
  holder.mp3_tap = session.mp3;
  PcmSenderInputs inputs{
      std::move(start.mic_pcm), std::move(start.system_pcm), session.lanes,  holder.mp3_tap,
      session.mic_samples,      session.system_samples,      session.metrics};
  VORMA_ASSIGN_OR_RETURN(auto senders, spawn_pcm_senders(std::move(inputs), [&holder] {
                           if (holder.backend) holder.backend->reset();
                         }));
  holder.senders = std::move(senders);
  holder.levels = session.host->start_levels_task(start.levels);
  return {};
}

// The backend goes first: that ends the aec thread that feeds the channels, and the senders can
// then drain what is left and finish. Joining them while the source still ran could wait without
// end. Calling it again does nothing more, so both stop_capture and the destructor may use it.
void tear_down(BackendHolder& holder) {
  if (holder.backend) holder.backend->reset();
  if (holder.senders) join_pcm_senders(*holder.senders);
  holder.levels.cancel();
  holder.backend.reset();
  holder.senders.reset();
  holder.mp3_tap.reset();
}

} // namespace internal

CaptureSession::~CaptureSession() {
  internal::tear_down(holder);
  if (mp3) mp3->finish();
  if (folder_owner && owns_folder.load()) {
    std::lock_guard lock(folder_owner->mutex);
    std::error_code ec;
    // A session with epoch 3 leaves the folder alone once a later start has raised the owner's
    // epoch to 4, since the files there then belong to that start.
    if (folder_owner->epoch == folder_epoch && fs::exists(folder, ec)) {
      fs::remove_all(folder, ec);
      if (!ec) log::info(kTarget, "Cleaned up session audio directory: {}", folder.string());
    }
  }
  mp3.reset();
}

// Returns a shared copy, so the session outlives the lock even if another thread empties the slot
// meanwhile.
std::shared_ptr<CaptureSession> live_session(CaptureEngine& engine) {
  std::lock_guard lock(engine.slot_mutex);
  return engine.slot;
}

void stop_capture(CaptureSession& session) {
  // Set before waiting for the mutex, so whoever holds backend_mutex can already see that a stop
  // was asked for.
  session.stopped.store(true);
  std::lock_guard lock(session.backend_mutex);
  internal::tear_down(session.holder);
  // Comes after tear_down has joined the senders, so their last blocks reach the feed before it
  // closes.
  if (session.mp3) session.mp3->finish();
}

// Keeps slot_mutex for the whole stop, so a start from another thread waits until the streams are
// closed.
void stop_engine_capture(CaptureEngine& engine) {
  std::lock_guard lock(engine.slot_mutex);
  std::shared_ptr<CaptureSession> session = std::move(engine.slot);
  if (!session) return;
  stop_capture(*session);
  // If this is the last reference, the destructor runs here and deletes a working folder the
  // session still owns. A caller holding a live_session copy puts that off.
  session.reset();
  log::info(kEngineTarget, "InProcessEngine: audio capture session stopped");
}

// Works under slot_mutex from start to end, so two starts cannot overlap. A start that fails
// leaves the slot empty, because the previous session is taken out and stopped first.
Status start_capture(CaptureEngine& engine, const CaptureStartOptions& options) {
  std::lock_guard slot_lock(engine.slot_mutex);
  const EngineEventEmitter emit = engine.host->event_emitter();
  // Reports one text both to the front end and to the caller.
  auto refuse = [&](std::string text) -> Status {
    emit_capture_error(emit, text);
    return fail("{}", text);
  };

  if (std::shared_ptr<CaptureSession> previous = std::move(engine.slot)) {
    log::warn(kTarget, "Live session already active — dropping previous");
    // Stopped like any stop; its files stay and are moved aside below.
    previous->owns_folder.store(false);
    stop_capture(*previous);
  }

  const std::optional<fs::path> audio_dir = engine.host->audio_dir();
  if (!audio_dir) return refuse(std::string(kCaptureNotReadyText));
  const fs::path folder = *audio_dir / kActiveSessionDir;

  // Held until the folder and writer exist, so the teardown or file move of an older session
  // cannot touch the folder halfway through.
  std::unique_lock folder_lock(engine.folder_owner->mutex);
  // Raised before the old folder is moved, and not lowered if the start fails later: a session
  // that still carries the old number has lost its claim.
  const std::uint64_t epoch = ++engine.folder_owner->epoch;
  if (Status aside = set_aside_stale_folder(*audio_dir, folder); !aside) {
    log::error(kTarget, "Stale .active_session directory could not be kept: {}",
               aside.error().message);
    return refuse(session_writers_failed_text(aside.error().message));
  }

  auto [device_errors, unread] = mic_event_channel();
  CaptureBackend backend =
      new_backend(engine.host, engine.metrics, device_errors, options.saved_output);
  auto started = start_real_backend(backend, options.mic_id);
  if (!started) return refuse(capture_start_failed_text(capture_error_text(started.error())));

  if (started->no_microphone) emit_mic_unavailable(emit);
  // Nothing here means that the capture is not on the saved output, so a warning goes out if one
  // was asked for.
  const std::optional<std::string> on_output = shared_text_get(started->output_in_use);
  if (options.saved_output && !on_output)
    emit_source_fallback(emit, CaptureChannel::System, *options.saved_output);
  log_capture_hearing(std::nullopt, started->hears_own_audio);

  std::shared_ptr<Mp3Writer> mp3;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    log::error(kTarget, "Failed to create session dir for encoder: {}", ec.message());
  } else if (engine.start_mp3) {
    Mp3Paths paths;
    if (options.record_audio) {
      paths.mix = folder / "audio.mp3";
      if (options.split_tracks)
        paths.per_source = std::pair{folder / "audio.mic.mp3", folder / "audio.system.mp3"};
    }
    // Set even when no audio is to be recorded, because read_capture_window reads its samples from
    // this file.
    paths.data = folder / kDataFile;
    mp3 = engine.start_mp3(options.start_stamp, paths);
  }
  // A missing writer does not end the start: the engine lanes still get their audio, and the front
  // end is told that files will be missing.
  if (!mp3) emit_audio_artifacts_unavailable(emit);

  // A directory that already exists is no error, so this normally changes nothing. The first
  // attempt's failure only cost the writer, but without a folder now the start is refused.
  fs::create_directories(folder, ec);
  if (ec) {
    // No senders exist yet to read these channels, so the receivers are dropped before reset joins
    // the aec thread.
    started->mic_pcm = {};
    started->system_pcm = {};
    backend.reset();
    Status refused = refuse(session_writers_failed_text(ec.message()));
    if (mp3) mp3->finish();
    return refused;
  }
  // Must be released before a session exists: on the failures below its destructor may lock this
  // same mutex on this thread, which would deadlock.
  folder_lock.unlock();

  std::shared_ptr<CaptureSession> session(new CaptureSession());
  session->folder = folder;
  session->mp3 = mp3;
  session->hears_own_audio = engine.hears_own_audio;
  session->host = engine.host;
  session->lanes = engine.lanes;
  session->metrics = engine.metrics;
  session->device_errors = device_errors;
  session->folder_owner = engine.folder_owner;
  session->folder_epoch = epoch;
  session->holder.backend.emplace(std::move(backend));
  // Nobody else sees the session yet, so its holder needs no lock here.
  if (Status fed = internal::start_backend_feeds(*session, *started, session->holder); !fed) {
    stop_capture(*session);
    return refuse(fed.error().message);
  }
  if (engine.metrics) {
    if (Status begun = engine.metrics->begin_capture(); !begun) {
      stop_capture(*session);
      return refuse(begun.error().message);
    }
  }

  // Written only after the last point of refusal, so a failed start does not change the flag. The
  // session shares this same object.
  engine.hears_own_audio->store(started->hears_own_audio);
  install_output_hook(*engine.host, started->output_hook);
  session->set_output_in_use(started->output_in_use);

  const BackendDescription& description = started->description;
  // Warns only about a stored choice that was not met: asked for A, opened B. A missing microphone
  // was already reported above, and an explicit pick gives no warning here.
  if (!options.explicit_mic && options.mic_id && !started->no_microphone &&
      description.opened_mic_id != options.mic_id)
    emit_source_fallback(emit, CaptureChannel::Mic, *options.mic_id);

  session->has_microphone.store(!started->no_microphone);
  {
    std::lock_guard lock(session->current_mic->mutex);
    session->current_mic->value = description.opened_mic_id;
  }
  {
    std::lock_guard lock(session->output_to_capture->mutex);
    // Keeps the output that was asked for, even if the capture fell back to another one;
    // output_in_use() tells the actual one.
    session->output_to_capture->value = options.saved_output;
  }
  session->set_description(description);
  // Published last, so live_session does not hand out a session with fields still unset.
  engine.slot = std::move(session);
  log::info(kTarget, "Audio capture session started — streaming PCM to disk and to the engine");
  return {};
}

// Takes times on the engine's scale and shifts them to the session's own: with an offset of 30,
// the window 42 to 45 reads seconds 12 to 15 of the file. A window that begins before the offset
// gives nothing, and the negated comparisons reject NaN as well.
std::optional<std::vector<float>> read_capture_window(CaptureEngine& engine, double start,
                                                      double end) {
  const double offset = engine.session_offset.load();
  if (!(start >= offset)) return std::nullopt;
  start -= offset;
  end -= offset;
  if (!(start < end)) return std::nullopt;
  std::shared_ptr<CaptureSession> session = live_session(engine);
  if (!session) return std::nullopt;
  if (session->mp3 && session->mp3->running()) {
    // Asks for 0.1 s past the end, so a window ending at 15 s flushes up to about sample 241600.
    // If the wait times out, the read goes ahead with what is on disk.
    auto written = session->mp3->request_flush(saturating_sample(end + 0.1), kFlushDeadline);
    if (written) (void)written->wait_for(kFlushDeadline);
  }
  if (!engine.read_samples) return std::nullopt;
  return engine.read_samples(session->folder / kDataFile, start, end);
}

bool move_session_audio(CaptureEngine& engine, const fs::path& meeting_dir, bool keep_mp3) {
  std::shared_ptr<CaptureSession> session = live_session(engine);
  if (!session) return false;
  // Read before the stop, so blocks still being drained are missing from the logged lengths. If
  // both are zero the function returns without stopping the session.
  const std::uint64_t mic = session->mic_samples->load();
  const std::uint64_t system = session->system_samples->load();
  if (mic == 0 && system == 0) return false;

  std::error_code ec;
  // Done before the stop, so a folder that cannot be created leaves the recording running.
  fs::create_directories(meeting_dir, ec);
  if (ec) {
    log::error(kTarget, "Failed to create meeting audio dir: {}", ec.message());
    return false;
  }
  // Finishes the writer, so the files are complete before they are renamed. The stopped session
  // stays in the engine's slot.
  stop_capture(*session);
  const bool moved = internal::move_session_files(*session, meeting_dir, keep_mp3);
  log::info(kTarget, "Session audio moved to {} (mic: {:.1f}s, system: {:.1f}s)",
            meeting_dir.string(), static_cast<double>(mic) / kSamplesPerSecond,
            static_cast<double>(system) / kSamplesPerSecond);
  return moved;
}

bool internal::move_session_files(CaptureSession& session, const fs::path& meeting_dir,
                                  bool keep_mp3) {
  // Under the owner's lock, as the final teardown: a start that raced this stop
  // has taken the folder over (and set this session's files aside), so every
  // file there now is the new session's.
  std::unique_lock<std::mutex> owner_lock;
  // The lock object lives outside this block, so the folder stays locked until the function
  // returns and no start can claim it during the move.
  if (session.folder_owner) {
    owner_lock = std::unique_lock(session.folder_owner->mutex);
    if (session.folder_owner->epoch != session.folder_epoch) {
      log::warn(kTarget, "Session audio not moved: a newer capture session owns {}",
                session.folder.string());
      return false;
    }
  }
  std::error_code ec;
  const fs::path& folder = session.folder;
  if (!keep_mp3)
    for (std::string_view name : kMp3Files)
      fs::remove(folder / name, ec);

  bool moved = false;
  bool failed = false;
  std::vector<std::string_view> names(kMp3Files.begin(), kMp3Files.end());
  names.push_back(kDataFile);
  for (std::string_view name : names) {
    const fs::path from = folder / name;
    const fs::path to = meeting_dir / name;
    std::error_code err;
    // file_size returns a huge value on error, so the final check of err is what rules out an
    // unreadable file. Empty files count as absent and go with the folder.
    const bool present = fs::exists(from, err) && fs::file_size(from, err) > 0 && !err;
    if (!present) continue;
    // A rename does not copy between file systems; in that case it fails and the file stays where
    // it is. The loop still tries the remaining names.
    fs::rename(from, to, err);
    if (err) {
      failed = true;
      log::error(kTarget, "Failed to move {} → {}: {}", from.string(), to.string(), err.message());
    } else {
      moved = true;
    }
  }
  if (failed) {
    // What could not be moved stays; the next start moves the folder aside.
    session.owns_folder.store(false);
  } else {
    // Nothing failed, so what is left is the folder itself, empty files and anything not on the
    // list of names.
    fs::remove_all(folder, ec);
  }
  // One moved file is enough for true, even if another failed; false with the folder gone means
  // there was nothing to move.
  return moved;
}

} // namespace vorma::app::audio_capture
