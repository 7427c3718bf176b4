/*
 * Takes one audio file through the speech engine and leaves an ordinary meeting marked as an
 * import. Admission checks models and file and claims the recording session last; the session then
 * loads models, creates the meeting row, starts a commit and an inference worker, feeds them
 * decoded blocks and finishes the meeting. A cancel flag shared with the active-import
 * registration is polled between the long steps. Once the row exists, a run that stops early goes
 * through one discard path and a successful one through one finishing path. Both clear the active
 * import and disarm the guard, which stays armed on earlier returns.
 */
#include "app/engine/import/session.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <utility>

#include "app/audio/meeting_folder.h"
#include "app/database/connection.h"
#include "app/database/invalidation.h"
#include "app/database/pool.h"
#include "app/download/installed_model_paths.h"
#include "app/engine/engine_event_json.h"
#include "app/engine/engine_neighbours.h"
#include "app/engine/import/import_discard.h"
#include "app/engine/import/import_guard.h"
#include "app/engine/import/interrupted_imports.h"
#include "app/engine/import/recorded_at.h"
#include "app/engine/import/replaced_import.h"
#include "app/engine/import/running_import.h"
#include "app/engine/import/session_run.h"
#include "app/engine/in_process/app_engine_host.h"
#include "app/engine/in_process/pipeline_slot.h"
#include "app/engine/persistence/post_stop.h"
#include "app/engine/persistence/start_types.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/idle/idle_service.h"
#include "app/meetings/meeting_titles.h"
#include "app/meetings/meetings_lifecycle.h"
#include "app/session/session.h"
#include "app/settings/store.h"
#include "app/speaker/effective_vocabulary.h"
#include "app/transcript/segments.h"
#include "vorma-core/clock.h"
#include "vorma-core/duration_text.h"
#include "vorma-core/ids.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"
#include "vorma-engine/vocab/ctc_bundle.h"

namespace vorma::app::engine {
namespace {

namespace eng = vorma::engine;
namespace fs = std::filesystem;
using database::DbDomain;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kTarget = "vorma_app::engine::import::session";
constexpr eng::Lane kSystemLane = 1;
// Files longer than this that yield no line are taken as holding no speech.
constexpr std::uint64_t kNoSpeechMs = 10'000;

// These sentences are sent to the windows as they stand; the technical cause goes to the log only.
constexpr std::string_view kModelsFailed = "Failed to load transcription models.";
constexpr std::string_view kStartFailed = "Failed to start the imported meeting.";
constexpr std::string_view kNoSpeech =
    "No speech was found. The file may be silent, music-only, or in an unsupported format.";

// An UPDATE, so the meeting row must already exist: it runs only after persist_session_start has
// returned the id.
constexpr std::string_view kClassifySql =
    "UPDATE meeting\n"
    "             SET contentKind = 'import', sourceFilename = ?2,\n"
    "                 sourceSizeBytes = ?3, sourceSampleRate = ?4\n"
    "             WHERE id = ?1";

std::string since(Clock::time_point started) { return duration_text(Clock::now() - started); }

// The file's size in bytes; none when it cannot be read.
std::optional<std::uintmax_t> file_size_of(const fs::path& path) {
  // The error_code overload reports a missing or unreadable file through ec instead of throwing.
  // An empty file still gives 0, which is different from none.
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  return size;
}

Status classify_as_import(database::DbPool& db, std::string_view meeting_id,
                          const std::optional<std::string>& file_name,
                          std::optional<std::uintmax_t> size, std::uint32_t rate) {
  std::optional<std::int64_t> stored_size;
  // The column takes a signed 64-bit value. A size above that range is stored as none, because the
  // cast would turn it negative.
  if (size && *size <= static_cast<std::uintmax_t>(std::numeric_limits<std::int64_t>::max()))
    stored_size = static_cast<std::int64_t>(*size);
  // A rate of 0 stands for no declared rate and is stored as none, while 44100 is stored as 44100.
  const std::optional<std::int64_t> stored_rate =
      rate == 0 ? std::nullopt : std::optional<std::int64_t>(rate);
  // The macros return early from this lambda, not from the function, so a failed lock and a failed
  // statement both end up in the one message below. The writer is released when the lambda
  // returns.
  auto run = [&]() -> Status {
    VORMA_ASSIGN_OR_RETURN(auto writer, db.lock_writer());
    VORMA_TRY(database::run_statement(writer.connection(), kClassifySql, meeting_id, file_name,
                                      stored_size, stored_rate));
    return {};
  };
  if (auto done = run(); !done)
    return fail("Failed to mark meeting {} as import: {}", meeting_id, done.error().message);
  return {};
}

// The failed import a rerun replaces goes once the rerun's meeting has
// finished, with the lines and audio the cut-short run left; a row that is no
// longer a failed import is left alone.
void replace_failed_import(AppHandle& app, const AppState& state, const std::string& meeting_id) {
  // Three results: an error is logged and the rerun's own meeting stands, true means the row went
  // and the windows are told, false means nothing was dropped and no event is sent.
  auto dropped = drop_replaced_import(*state.db, state.audio_dir, meeting_id);
  if (!dropped)
    log::warn(kTarget, "import: drop the failed import {}: {}", meeting_id,
              dropped.error().message);
  else if (*dropped)
    database::emit_meeting_gone(app, meeting_id);
}

// The system lane's worker pair over the import pipeline. Ends them in order
// when dropped: the inference worker's queue first, then the commit's.
struct ImportWorkers {
  eng::CommitWorker commit;
  eng::InferenceWorker infer;
  ~ImportWorkers() { end(); }

  // Waits until the worker has handled everything sent before the stop, then
  // closes both queues and joins the threads.
  void finish() {
    // The stop message queues behind the audio already sent, so its answer means that audio has
    // been handled. The wait is skipped when the message could not be sent, as no answer would
    // come.
    auto [done, answered] = channel::make_bounded<eng::Ack>(1);
    if (infer.sender && send_control(infer.sender, eng::lane_msg::SessionStopped{
                                                       std::move(done)}) == ControlSent::Sent)
      (void)answered.recv();
    end();
  }

  // Runs twice on the normal path, from finish() and again from the destructor, and after a failed
  // thread start it runs with one or both workers still default-made. Clearing a sender and
  // joining must therefore stay harmless when repeated.
  void end() {
    // The sender is dropped before the join because the worker's queue has to close for its thread
    // to end. The inference worker was given the commit sender, so it must be gone before the
    // commit queue can be taken as closed.
    infer.sender = {};
    if (auto joined = infer.thread.join(); !joined)
      log::error(kTarget, "import: audio worker join failed");
    commit.sender = {};
    if (auto joined = commit.thread.join(); !joined)
      log::error(kTarget, "import: commit worker join failed");
  }
};

// The commit worker's vocabulary for the meeting: the spotter and tokenizer
// of the CTC bundle (none when not loaded), then the terms.
void send_vocabulary(AppHandle& app, const ImportFile& file, std::string_view meeting_id,
                     const eng::CommitWorker& commit) {
  const auto state = app.state();
  if (!state || !state->settings || !state->db) return;
  // One snapshot serves both switches, so a settings change during this call cannot mix old and
  // new values.
  const auto settings = state->settings->snapshot();
  auto terms = speaker::effective_vocabulary(*state->db, std::string(meeting_id),
                                             settings->speaker_name_boost_enabled);
  std::optional<eng::vocab::CtcBundle> bundle;
  // The bundle is looked for only when the boost is on and there are terms to boost. In the other
  // cases, and when its folder is not among the model paths, the worker gets a null spotter and
  // tokenizer but still receives the terms.
  if (settings->vocabulary_boost_enabled && !terms.empty()) {
    if (auto dir = file.model_paths.find("ctcVocab"); dir != file.model_paths.end())
      bundle = eng::vocab::load_ctc_bundle(dir->second);
    else
      log::info(kTarget, "import: CTC bundle not on disk — vocab boost skipped for this import");
  }
  (void)send_control(commit.sender,
                     eng::commit_msg::SetSpotter{bundle ? bundle->spotter : nullptr});
  (void)send_control(commit.sender,
                     eng::commit_msg::SetTokenizer{bundle ? bundle->tokenizer : nullptr});
  (void)send_control(commit.sender, eng::commit_msg::SetVocabulary{std::move(terms)});
}

// Good for one run() only. It keeps references to the app, block source, cancel probe and hooks,
// so the caller must keep these alive until run() returns.
class ImportSession {
public:
  ImportSession(AppHandle& app, ImportFile file, ImportBlockSource& blocks,
                std::optional<std::string> title, const ImportCancelProbe& cancelled,
                const ImportSessionHooks& hooks)
      : app_(app), file_(std::move(file)), blocks_(blocks), given_title_(std::move(title)),
        cancelled_(cancelled), hooks_(hooks), guard_(app) {}

  ImportOutcome run() {
    const auto source_name = import_source_name(file_.request);
    const auto title = import_title();
    // Must come before the first probe(), which dereferences cancel_; the pointer is null until
    // this call.
    cancel_ = set_active_import(app_, file_.meeting_id);

    // Nothing has been shown yet, so this exit sends no event. Later cancellations have to tell
    // the windows, because they have received "import:started" by then.
    if (probe()) {
      log::info(kTarget, "import: cancelled before it was announced");
      return ImportOutcome::Cancelled;
    }

    // Read once and used twice: an unreadable size is announced as 0 but stored in the meeting row
    // as none.
    const auto size = file_size_of(file_.request.path);
    // Kept for the rest of the run because it is announced again if the meeting gets another id;
    // the start time in it then stays the same.
    const ImportAnnouncement announced{.file_name = source_name,
                                       .title = title,
                                       .total_ms = file_.declared_ms,
                                       .size_bytes = size.value_or(0),
                                       .from_phone = file_.request.companion.has_value(),
                                       .at = Clock::now()};
    (void)database::emit_to_windows(app_, "import:started",
                                    import_started_json(file_.meeting_id, announced));
    announce_active_import(app_, announced);
    log::info(kTarget, "import: preparing models ({})", file_.tier);
    const auto prepared = Clock::now();

    // Models load before any meeting row exists, so a failure here has no meeting to discard and
    // only needs the error event.
    auto pipeline = load_import_pipeline(file_.model_paths, file_.tier, hooks_.lock_models);
    if (!pipeline) {
      log::error(kTarget, "import: model prep failed: {}", pipeline.error().message);
      emit_import_error(app_, kModelsFailed);
      return ImportOutcome::Failed;
    }
    log::info(kTarget, "import: models ready in {}", since(prepared));

    // Loading can take a while, so a cancel is looked for again at the last point where stopping
    // leaves no row, source note or held import to undo.
    if (probe() || cancel_->load()) {
      log::info(kTarget, "import: cancelled before transcription started");
      (void)database::emit_to_windows(app_, "import:ended", OrderedJson::object());
      return ImportOutcome::Cancelled;
    }

    // Noted before the meeting row exists: a run killed at any point after the
    // row's creation leaves an import the next start finds and runs again.
    note_source();
    const auto live = engine_neighbours_of(app_).recording->persist_session_start(
        app_, /*live=*/false, unbiased_interrupt_time());
    // Undoes note_source(): the source note is removed under the admitted id, since meeting_id_ is
    // still empty, and the held import is given back.
    if (!live) {
      forget_source(file_.meeting_id);
      give_back_held();
      emit_import_error(app_, kStartFailed);
      return ImportOutcome::Failed;
    }
    meeting_id_ = live->meeting_id;
    guard_.hold_meeting(meeting_id_);
    // The stored meeting may carry a different id from the admitted one. The active import is then
    // registered and announced again under the real id, and cancel_ must point to the flag of that
    // registration.
    if (meeting_id_ != file_.meeting_id) {
      cancel_ = set_active_import(app_, meeting_id_);
      announce_active_import(app_, announced);
    }
    const auto state = app_.state();

    if (state && state->db) {
      // Marking and titling are best effort: a failure is logged as a warning and the
      // transcription still goes ahead.
      if (auto classified =
              classify_as_import(*state->db, meeting_id_, source_name, size, file_.declared_rate);
          !classified)
        log::warn(kTarget, "import: classify as import: {}", classified.error().message);
      // recorded_at needs a length, and 0 means the file declared none. The start is worked out
      // again at the end with the length actually decoded.
      if (file_.declared_ms > 0) note_recorded_start(*state->db);
      if (title) {
        // A title typed by the user is stored as Human and a default one as Plain. A given title
        // of only white space counts as not given, so it leads to the default and Plain.
        const auto kind = given_title() ? meetings::TitleKind::Human : meetings::TitleKind::Plain;
        if (auto set = meetings::update_meeting_title(*state->db, meeting_id_, *title, kind); !set)
          log::warn(kTarget, "import: set title: {}", set.error().message);
      }
    }
    // Sent after the writes above, so windows that read again find the row already marked and
    // titled.
    database::emit_db_invalidated(app_, {DbDomain::Imports, DbDomain::MeetingChrome});
    eng::SessionStarted went_live;
    went_live.meeting_id = meeting_id_;
    went_live.started_at = live->started_at;
    went_live.is_resume = live->is_resume;
    host_emit_event(app_, std::move(went_live));
    log::info(kTarget, "import: session live — meeting {}", meeting_id_);

    // A missing folder does not stop the import. start_encoder() then returns null, the meeting
    // gets its transcript without audio files, and finished() skips the post-stop job.
    if (state) folder_ = audio::meeting_audio_folder(state->audio_dir, meeting_id_);
    if (!folder_) {
      log::error(kTarget, "import: create meeting dir: no audio folder for {}", meeting_id_);
    } else if (std::error_code ec; fs::create_directories(*folder_, ec), ec) {
      log::error(kTarget, "import: create meeting dir: {}", ec.message());
    }

    // The encoder and the feed get the same start value, so both measure the audio from one zero
    // point.
    const std::uint64_t capture_start = unbiased_interrupt_time();
    auto mp3 = start_encoder(capture_start);

    ImportWorkers workers;
    const auto host = make_app_engine_host(app_);
    const auto metrics = std::make_shared<metrics::SessionMetrics>();
    // The commit worker comes first because the inference worker is handed its sender. The
    // vocabulary is queued in between, ahead of anything the inference worker can send.
    auto commit =
        hooks_.workers.commit_worker(std::move(pipeline->commit), kSystemLane, host, metrics);
    if (!commit) return thread_failed("commit worker", commit.error().message, mp3.get());
    workers.commit = std::move(*commit);
    send_vocabulary(app_, file_, meeting_id_, workers.commit);
    auto infer = hooks_.workers.inference_worker(std::move(pipeline->pipeline), kSystemLane, host,
                                                 metrics, workers.commit.sender, {});
    if (!infer) return thread_failed("inference worker", infer.error().message, mp3.get());
    workers.infer = std::move(*infer);
    (void)send_control(workers.infer.sender, eng::lane_msg::SessionStarted{});
    log::info(kTarget, "import: streaming decode + transcription of {}",
              file_.request.path.string());
    const auto transcribing = Clock::now();

    // Blocks until feeding ends. The feed gets both the shared flag and the caller's probe, so
    // either one can stop it midway.
    const FeedResult fed = feed_import(blocks_, FeedTargets{.worker = &workers.infer.sender,
                                                            .mp3 = mp3.get(),
                                                            .capture_start = capture_start,
                                                            .cancel = cancel_.get(),
                                                            .cancelled = cancelled_});
    // Must precede the checks below: the last lines are still in the queues until the workers are
    // joined, and the segment count would miss them.
    workers.finish();
    if (mp3) mp3->finish();

    // Checked before worker_gone, so a cancelled run ends as Cancelled without an error message
    // even if the worker has also gone.
    if (probe() || cancel_->load()) {
      log::info(kTarget, "import: cancelled — discarding meeting {}", meeting_id_);
      return discard(ImportOutcome::Cancelled);
    }
    if (fed.worker_gone) {
      emit_import_error(app_, kImportStoppedUnexpectedly);
      return discard(ImportOutcome::Failed);
    }
    // At 16 samples per millisecond, 160,000 samples give 10,000 ms, which is not over the limit,
    // so an empty meeting of that length is kept. The larger of the two lengths counts: nothing
    // decoded from a file declaring 60,000 ms still gives 60,000.
    const std::uint64_t longer = std::max(fed.samples_fed / 16, file_.declared_ms);
    if (longer > kNoSpeechMs && state && state->db) {
      // Only a count that succeeds and is zero discards the meeting; when the count itself fails,
      // the meeting is kept.
      if (auto count = transcript::count_meeting_segments(*state->db, meeting_id_);
          count && *count == 0) {
        log::warn(kTarget, "import: no segments produced for {} over {} ms — discarding",
                  meeting_id_, longer);
        emit_import_error(app_, kNoSpeech);
        return discard(ImportOutcome::Failed);
      }
    }

    log::info(kTarget, "import: finished meeting {} in {}", meeting_id_, since(transcribing));
    // The decoded length is preferred to the declared one, which may be missing or inexact:
    // 480,000 samples give 30.0 seconds. The declared length serves only when no sample was fed.
    const double duration = fed.samples_fed > 0 ? static_cast<double>(fed.samples_fed) / 16000.0
                                                : static_cast<double>(file_.declared_ms) / 1000.0;
    // Without a known recording time the meeting starts when the import's session started. The end
    // is always start plus duration, not the time the import finished.
    const double start =
        recorded_at(file_.request, duration, now_seconds()).value_or(live->started_at);
    finish_meeting(start, start + duration);
    return finished();
  }

private:
  // Latches the caller's answer into the shared flag: after one true, later calls stay true even
  // if the callback changes its mind. An empty callback is skipped, since calling it would throw.
  bool probe() {
    if (cancelled_ && cancelled_()) cancel_->store(true);
    return cancel_->load();
  }
  bool given_title() const { return given_title_ && !trimmed(*given_title_).empty(); }
  // Returns a view into the argument, so the text must outlive the result. For "  Standup \n" the
  // first kept index is 2 and the last is 8, giving 7 characters. Text of only white space returns
  // early, because substr from npos would throw.
  static std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
  }
  std::optional<std::string> import_title() const {
    if (given_title()) return std::string(trimmed(*given_title_));
    return default_import_title(file_.request);
  }

  void note_recorded_start(database::DbPool& db) {
    const auto at =
        recorded_at(file_.request, static_cast<double>(file_.declared_ms) / 1000.0, now_seconds());
    if (!at) return;
    if (auto noted = meetings::mark_import_recorded(db, meeting_id_, *at); !noted)
      log::warn(kTarget, "import: note recorded start: {}", noted.error().message);
  }

  // Null means no encoder: no folder, no settings, no starter, or a starter that gave none. run()
  // therefore checks the pointer before it finishes the encoder.
  std::shared_ptr<audio_capture::Mp3Writer> start_encoder(std::uint64_t capture_start) {
    const auto state = app_.state();
    if (!folder_ || !state || !state->settings) return nullptr;
    audio_capture::Mp3Paths paths;
    // The mixed recording is written only when the user keeps audio; the data file is requested
    // either way.
    if (state->settings->snapshot()->audio_recording_enabled)
      paths.mix = *folder_ / audio::kMixedFile;
    paths.data = *folder_ / audio::kDataFile;
    const auto starter = engine_neighbours_of(app_).mp3->starter();
    return starter ? starter(capture_start, paths) : nullptr;
  }

  // The encoder is finished before the discard, the same order run() keeps, so the meeting is not
  // dropped while its audio is still being written.
  ImportOutcome thread_failed(std::string_view which, const std::string& cause,
                              audio_capture::Mp3Writer* mp3) {
    log::error(kTarget, "import: {} thread start: {}", which, cause);
    if (mp3) mp3->finish();
    emit_import_error(app_, kImportStoppedUnexpectedly);
    return discard(ImportOutcome::Failed);
  }

  // Needs meeting_id_ to be set, so it serves only exits after the row was created. The guard is
  // disarmed last, once this has done the clean-up, and the outcome is passed through so callers
  // can return the call directly.
  ImportOutcome discard(ImportOutcome outcome) {
    discard_import_meeting(app_, meeting_id_);
    forget_source();
    give_back_held();
    clear_active_import(app_);
    guard_.disarm();
    return outcome;
  }

  void finish_meeting(double start, double end) {
    const auto state = app_.state();
    if (!state || !state->db) return;
    const auto& companion = file_.request.companion;
    bool promoted = false;
    // A phone or watch recording is ended with the start time the device reported. If that fails,
    // promoted stays false and the plain finish below still closes the meeting.
    if (companion) {
      auto moved =
          meetings::end_import(*state->db, meeting_id_, end, companion->recorded_start,
                               std::string(companion->watch ? "watch" : "phone"), now_seconds());
      if (moved) {
        log::info(kTarget, "import: promoted id={} moved={}", meeting_id_, *moved);
        promoted = true;
      } else {
        log::error(kTarget, "import: promote meeting {}: {}", meeting_id_, moved.error().message);
      }
    }
    if (!promoted)
      if (auto done =
              meetings::finish_import_meeting(*state->db, meeting_id_, start, end, now_seconds());
          !done)
        log::error(kTarget, "import: finalize meeting {}: {}", meeting_id_, done.error().message);
    // The whole file is in: only now does the import it runs again go.
    if (file_.request.replaces) replace_failed_import(app_, *state, *file_.request.replaces);
    // Cleared without a release, as the failed import has been replaced and must not be shown
    // again. The source note goes last, so a kill before this point still leaves the import to be
    // run again.
    held_.reset();
    forget_source();
  }

  // A plain file's path, for the next start to run it again should this run
  // not end (a phone recording is handed over again by the sync engine). A
  // plain import's row takes the admitted id. A rerun holds the failed import
  // it runs again, which keeps its lines and audio until the rerun finishes.
  void note_source() {
    const auto state = app_.state();
    if (file_.request.companion || !state || !state->db) return;
    // Filed under the admitted id because no meeting row exists yet. A failure only costs the
    // restart after a kill, so the import goes on.
    if (auto noted = remember_import_source(*state->db, file_.meeting_id, file_.request.path,
                                            file_.request.replaces.has_value());
        !noted)
      log::warn(kTarget, "import: {}", noted.error().message);
    if (!file_.request.replaces) return;
    const std::string& failed = *file_.request.replaces;
    // held_ is set only when the hold was really taken, so give_back_held() cannot release an
    // import this run never held.
    auto held = hold_for_rerun(*state->db, failed, file_.meeting_id, file_.request.path);
    if (!held)
      log::warn(kTarget, "import: {}", held.error().message);
    else if (*held)
      held_ = failed;
    else
      log::info(kTarget, "import: {} is no longer a failed import — the rerun replaces nothing",
                failed);
  }

  // The rerun ends without its meeting: the failed import it held is shown
  // again, with what it had, for the user to retry.
  void give_back_held() {
    // Plain imports hold nothing and leave here without an event. The reset below makes a second
    // call do nothing as well.
    if (!held_) return;
    const auto state = app_.state();
    if (state && state->db)
      if (auto released = release_held_import(*state->db, *held_, file_.meeting_id); !released)
        log::warn(kTarget, "import: {}", released.error().message);
    held_.reset();
    database::emit_db_invalidated(app_, {DbDomain::Imports});
  }

  // The import has ended: it is no longer one to run again after a kill.
  void forget_source() { forget_source(meeting_id_); }
  void forget_source(const std::string& id) {
    const auto state = app_.state();
    if (file_.request.companion || !state || !state->db) return;
    if (auto forgotten = forget_import_source(*state->db, id); !forgotten)
      log::warn(kTarget, "import: {}", forgotten.error().message);
  }

  ImportOutcome finished() {
    const auto state = app_.state();
    // One signal shared by the post-stop job and the hooks. The job is given it when there is a
    // folder; otherwise it is raised here so the hooks do not wait forever.
    auto mix_done = make_mix_done();
    if (state && folder_) {
      std::uint64_t generation = 0;
      // The temporary lock lasts for this statement only, so the session is not locked while the
      // job is spawned. The generation stays 0 when there is no session.
      if (state->session) generation = state->session->lock_session()->generation;
      const bool keep_audio =
          state->settings && state->settings->snapshot()->audio_recording_enabled;
      spawn_post_stop(
          app_,
          PostStopJob{.claim = state->recording->post_stop.claim_meeting_generation(meeting_id_),
                      .meeting_id = meeting_id_,
                      .generation = generation,
                      .meeting_dir = *folder_,
                      .mix_done = mix_done,
                      .offset = 0,
                      .audio_recording_enabled = keep_audio});
    } else {
      mix_done->notify(); // no folder, no post-stop work to wait for
    }
    // A phone recording also refreshes the Meetings domain, since finish_meeting() ends it through
    // end_import instead of the plain finish.
    if (file_.request.companion)
      database::emit_db_invalidated(app_, {DbDomain::Imports, DbDomain::Upcoming,
                                           DbDomain::MeetingChrome, DbDomain::Meetings});
    else
      database::emit_db_invalidated(
          app_, {DbDomain::Imports, DbDomain::Upcoming, DbDomain::MeetingChrome});
    run_post_stop_hooks_for(app_, meeting_id_, mix_done);

    // The slot is released before the stopped event goes out, so a listener that reacts by
    // starting a new session does not find this import still holding it.
    release_session_slot(app_);
    host_emit_event(app_, import_stopped(meeting_id_, /*discarded=*/false));
    clear_active_import(app_);
    guard_.disarm();
    return ImportOutcome::Finished;
  }

  AppHandle& app_;
  ImportFile file_;
  ImportBlockSource& blocks_;
  std::optional<std::string> given_title_;
  const ImportCancelProbe& cancelled_;
  const ImportSessionHooks& hooks_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  // Empty until persist_session_start succeeds; before that, code uses file_.meeting_id.
  std::string meeting_id_;
  std::optional<std::string> held_; // the failed import this rerun holds
  std::optional<fs::path> folder_;
  ImportSessionGuard guard_; // last: released before the members it reads
};

// A phone recording is filed under the meeting id the phone chose. When the
// phone's meeting is already there as a scheduled row, the import records into
// it; any other row with that id refuses the import here, where a fresh insert
// would fail on the id only after the import was announced, and a second row
// would duplicate the meeting.
std::expected<std::uint64_t, AdmitError> companion_claim_kind(database::DbPool& db,
                                                              const std::string& meeting_id) {
  // Rejected is for what the phone sent or what already exists, Failed for database trouble. The
  // {:?} format quotes and escapes the id, so an empty or odd one is still visible in the message.
  if (!is_uuid_v4(meeting_id))
    return std::unexpected(AdmitError::rejected(fmt::format(
        "Failed to import the phone recording: its meeting id {:?} is not a UUID v4", meeting_id)));
  auto reader = db.checkout_reader();
  if (!reader)
    return std::unexpected(AdmitError::failed(fmt::format(
        "Failed to read meeting {} for its import: {}", meeting_id, reader.error().message)));
  auto stmt = (*reader)->prepare_cached("SELECT state FROM meeting WHERE id = ?1");
  if (!stmt)
    return std::unexpected(AdmitError::failed(fmt::format(
        "Failed to read meeting {} for its import: {}", meeting_id, stmt.error().message)));
  if (auto bound = stmt->bind_all(meeting_id); !bound)
    return std::unexpected(AdmitError::failed(fmt::format(
        "Failed to read meeting {} for its import: {}", meeting_id, bound.error().message)));
  auto row = stmt->step();
  if (!row)
    return std::unexpected(AdmitError::failed(fmt::format(
        "Failed to read meeting {} for its import: {}", meeting_id, row.error().message)));
  // No row means the phone's id is free, and the start inserts a fresh meeting under it.
  if (!*row) return static_cast<std::uint64_t>(StartKind::FreshIdentity);
  const std::string row_state(stmt->column_text(0));
  if (row_state == "scheduled") return static_cast<std::uint64_t>(StartKind::ScheduledIdentity);
  return std::unexpected(AdmitError::rejected(
      fmt::format("Failed to import the phone recording: meeting {} already exists ({})",
                  meeting_id, row_state)));
}

} // namespace

// The checks run first and the session claim last. No error is returned after the claim, so this
// function never has to give a claimed session back.
std::expected<AdmittedImport, AdmitError> decode_import_file(AppHandle& app,
                                                             const ImportRequest& request) {
  log::info(kTarget, "import: requested for {}", request.path.string());
  const auto state = app.state();
  if (!state || !state->settings || !state->downloads || !state->session)
    return std::unexpected(AdmitError::models_not_ready());
  std::string tier(settings::to_string(state->settings->snapshot()->asr_model_version));
  auto paths = inference::resolve_asr_variant(installed_model_paths(*state->downloads), tier);
  if (!paths) return std::unexpected(AdmitError::models_not_ready());

  auto decoder = ImportDecoder::open(request.path);
  if (!decoder) return std::unexpected(AdmitError::rejected(std::move(decoder.error())));

  // A plain file gets a new id. A phone recording keeps the phone's id, which may already have a
  // row, so only that case needs the database and the claim kind.
  std::string meeting_id = request.companion ? request.companion->meeting_id : new_uuid_v4();
  std::uint64_t kind = static_cast<std::uint64_t>(StartKind::FreshIdentity);
  if (request.companion) {
    if (!state->db) return std::unexpected(AdmitError::start_failed());
    VORMA_ASSIGN_OR_RETURN(kind, companion_claim_kind(*state->db, meeting_id));
  }
  session::StartRequest claim = session::StartRequest::for_import(meeting_id);
  // Tells the start whether to insert a row or to use the scheduled one already there.
  claim.kind = kind;
  if (!session::begin_session_if_idle(*state->session, std::move(claim),
                                      session::StartProvenance::for_import()))
    return std::unexpected(AdmitError::busy());
  // Reached only once the session is claimed, so a refused import leaves the idle service
  // untouched.
  idle::on_import_started(app);
  return AdmittedImport{.meeting_id = std::move(meeting_id),
                        .decoder = std::move(*decoder),
                        .request = request,
                        .model_paths = std::move(*paths),
                        .tier = std::move(tier)};
}

// Copies what the session needs and leaves the decoder in place, because the block source still
// reads from it.
ImportFile import_file_of(const AdmittedImport& admitted) {
  return ImportFile{.meeting_id = admitted.meeting_id,
                    .request = admitted.request,
                    .model_paths = admitted.model_paths,
                    .tier = admitted.tier,
                    .declared_ms = admitted.decoder.declared_duration_ms(),
                    .declared_rate = admitted.decoder.declared_sample_rate()};
}

ImportOutcome run_import_file(AppHandle& app, ImportFile file, ImportBlockSource& blocks,
                              std::optional<std::string> title, const ImportCancelProbe& cancelled,
                              const ImportSessionHooks& hooks) {
  // The temporary session is destroyed at the end of this statement, so its guard has run before
  // the outcome reaches the caller.
  return ImportSession(app, std::move(file), blocks, std::move(title), cancelled, hooks).run();
}

ImportOutcome run_import_session(AppHandle& app, AdmittedImport admitted,
                                 std::optional<std::string> title,
                                 const ImportCancelProbe& cancelled) {
  // admitted is held by value and stays alive for the whole call, so the blocks can draw on its
  // decoder until the session returns.
  DecoderBlocks blocks(admitted.decoder);
  return run_import_file(app, import_file_of(admitted), blocks, std::move(title), cancelled);
}

void emit_import_reveal(AppHandle& app) {
  (void)database::emit_to_windows(app, "import:reveal", OrderedJson::object());
}

void emit_import_error(AppHandle& app, std::string_view message) {
  log::error(kTarget, "import: error surfaced — {}", message);
  (void)database::emit_to_windows(app, "import:error", OrderedJson{{"message", message}});
}

} // namespace vorma::app::engine
