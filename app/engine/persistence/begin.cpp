/*
 * Takes a chosen start to a running engine session and decides whether a resume begins now, parks
 * or waits. A start first claims the session, then begin_recording clears competing work and
 * starts the engine; if the engine fails, the claim is given back. A resume parks in the pending
 * slot while the models load or the meeting's post-stop work runs, and in the second case a
 * waiting thread promotes it later. Two counters guard against stale requests: the session
 * generation for a conditional resume, and the pending generation for a parked start.
 */
#include "app/engine/persistence/begin.h"

#include <chrono>
#include <utility>

#include "app/database/pool.h"
#include "app/download/engine_reload.h"
#include "app/engine/persistence/manual_start.h"
#include "app/engine/persistence/recording_neighbours.h"
#include "app/engine/persistence/start_hooks.h"
#include "app/engine/speech_engine.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_reads.h"
#include "app/recording/outlook.h"
#include "app/session/session.h"
#include "vorma-core/ids.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {

namespace {

constexpr std::string_view kTarget = "vorma_app::engine::persistence::begin";

session::PendingResume parked_resume(std::string meeting_id, const CallLink& link) {
  return session::PendingResume{std::move(meeting_id), to_provenance(link).link,
                                /*keep_armed=*/false};
}

} // namespace

// A missing engine counts as not ready, so a resume parks instead of failing.
bool engine_models_ready(AppHandle& app) {
  auto engine = app.managed<SpeechEngine>();
  return engine && engine->is_ready();
}

bool begin_if_idle(AppHandle& app, session::StartRequest start, const CallLink& link,
                   std::optional<std::uint64_t> park_generation) {
  auto state = app.state();
  if (!state || !state->session) return false;
  // Copied first, because `start` is moved into the claim and begin_recording still needs the id.
  const std::string meeting_id = start.meeting_id;
  // The claim comes before any side effect, so a refused start does not stop dictation or cancel a
  // summary.
  if (!session::begin_session_if_idle(*state->session, std::move(start), to_provenance(link),
                                      park_generation)) {
    log::info(kTarget, "Recording start ignored — a session is already starting or active");
    return false;
  }
  return begin_recording(app, meeting_id, link);
}

// Expects the caller to have claimed the session. On failure it resets the session, so a call
// without a claim could drop a session that belongs to another start.
bool begin_recording(AppHandle& app, std::string_view meeting_id, const CallLink& link) {
  auto state = app.state();
  if (!state || !state->session) return false;
  const auto neighbours = recording_neighbours_of(app);
  neighbours.dictation->stop_dictation_if_listening(app);
  neighbours.assistant->recording_begins(app);
  neighbours.after_meeting->cancel_summary_for_recording(app, meeting_id);
  // Runs on its own thread so that the engine start does not wait for it. The lambda keeps its own
  // `after_meeting` because `neighbours` ends with this function; `app` is held by reference and
  // must outlive the thread.
  start_hooks(app).spawn_thread("model-yield", [&app, after_meeting = neighbours.after_meeting] {
    after_meeting->yield_builtin_model_for_recording(app);
  });

  log::info(kTarget, "Starting recording session on meeting {} origin={} link={}", meeting_id,
            origin_name(link.origin), link_text(*recording::known_apps_snapshot(app), link));
  auto& calls = recording::call_detection_hooks(app);
  // Just a Bound link names one app whose microphone can be preferred; in any other state
  // `link.app` is not used.
  const std::optional<AppIndex> bound =
      link.state == CallLink::State::Bound ? std::optional<AppIndex>(link.app) : std::nullopt;
  SessionStartRequest request{.session_id = std::string(meeting_id),
                              .mic_device = calls.desired_mic(bound)};

  auto engine = app.managed<SpeechEngine>();
  // A missing engine becomes an error status, so it takes the same clean-up path as a failed
  // start.
  Status started = engine ? engine->start_session(std::move(request))
                          : Status(fail("the speech engine is not available"));
  if (started) {
    calls.poke_mic_follow(app);
    return true;
  }
  log::error(kTarget, "Engine start failed — dropping staged claim: {}", started.error().message);
  // Without the reset the claim would stay and later starts would be refused as busy. It also
  // comes before the deferred reload, which then finds no claimed session.
  session::reset_session(*state->session);
  (void)perform_deferred_engine_reload(app_reload_context(app));
  return false;
}

// Checks run in a fixed order: id, models, post-stop work, then the claim. With
// `only_if_generation`, a resume made at generation 3 is refused once the session has reached 4.
void resume_recording(AppHandle& app, std::string meeting_id, CallLink link,
                      bool only_if_generation, std::uint64_t generation) {
  auto state = app.state();
  if (!state || !state->session) return;
  // Noted before any check, so a resume that is refused or parked counts as intent too.
  state->recording->start_intent.note();
  log::info(kTarget, "Resume meeting requested: {}", meeting_id);
  // The resume writes into the meeting's folder, which only a UUID v4 may name.
  if (!is_uuid_v4(meeting_id)) {
    log::warn(kTarget, "Resume of {:?} refused: the meeting id is not a UUID v4", meeting_id);
    return;
  }
  if (!engine_models_ready(app)) {
    (void)park_start(app, parked_resume(meeting_id, link), only_if_generation, generation,
                     /*promote_if_ready=*/true);
    return;
  }
  if (state->recording->post_stop.post_stop_in_flight(meeting_id)) {
    resume_after_post_stop(app, std::move(meeting_id), link, only_if_generation, generation);
    return;
  }
  if (!only_if_generation) {
    (void)begin_if_idle(app, resume_start(meeting_id), link);
    return;
  }
  bool staged = false;
  {
    // The generation check and the claim share one lock; otherwise another session could run
    // between them and a stale resume would still pass. The scope releases the lock before
    // begin_recording, which may reset the session.
    auto session = state->session->lock_session();
    staged = session->generation == generation &&
             session::begin_if_idle(*session, resume_start(meeting_id), to_provenance(link));
  }
  if (!staged) {
    log::info(kTarget,
              "Resume of {} refused — a session is starting or active, or one has run since gen {}",
              meeting_id, generation);
    return;
  }
  (void)begin_recording(app, meeting_id, link);
}

void resume_after_post_stop(AppHandle& app, std::string meeting_id, CallLink link,
                            bool only_if_generation, std::uint64_t generation) {
  log::info(kTarget, "Resume of {} waits for its last stop's post-stop", meeting_id);
  // Parked without promotion although the models are ready, since the post-stop work still has to
  // finish. The returned pending generation tells the thread which parked start is its own.
  const auto [parked, pending_generation] =
      park_start(app, parked_resume(meeting_id, link), only_if_generation, generation,
                 /*promote_if_ready=*/false);
  if (!parked) return;
  start_hooks(app).spawn_thread("resume-wait",
                                [&app, meeting_id = std::move(meeting_id), pending_generation] {
                                  resume_wait(app, meeting_id, pending_generation);
                                });
}

// Blocks its thread until the post-stop work ends or the limit passes. Running over the limit is
// logged but does not cancel the resume.
void resume_wait(AppHandle& app, std::string meeting_id, std::uint64_t pending_generation) {
  auto state = app.state();
  if (!state || !state->session) return;
  const auto limit = start_hooks(app).resume_wait_limit;
  const bool free = state->recording->post_stop.wait_until_free(
      meeting_id, PostStopRegistry::Clock::now() + limit);
  if (!free)
    log::warn(kTarget, "post-stop for {} still running after {}s; resuming anyway", meeting_id,
              std::chrono::duration<double>(limit).count());

  auto& pending = state->session->pending();
  if (pending.pending_generation() != pending_generation) return; // cancelled or replaced
  // The start stays in the slot here, so it can still be taken once the engine is ready.
  if (!engine_models_ready(app)) {
    log::info(kTarget, "Resume of {} waits for the engine to reload", meeting_id);
    return;
  }
  // Taken by generation although it was just compared, because the slot may be cancelled or
  // replaced between the two steps.
  if (auto start = pending.take_pending_if_generation(pending_generation))
    promote_parked_start(app, session::TakenPending{std::move(*start), pending_generation});
}

bool load_card_meeting(AppHandle& app, const std::optional<std::string>& meeting_id) {
  auto state = app.state();
  if (!meeting_id || !state || !state->db) return false;
  auto meeting = meetings::fetch_meeting(*state->db, *meeting_id);
  if (!meeting) {
    log::warn(kTarget, "Opt-out lookup failed for {}, treating it as opted out: {}", *meeting_id,
              meeting.error().message);
    return true;
  }
  // A missing row reads as not opted out, unlike a failed read, which must not lead to a recording
  // the user may have declined.
  return *meeting && (*meeting)->skip_auto_record;
}

} // namespace vorma::app::engine
