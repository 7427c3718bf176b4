#include "app/engine/persistence/stop.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/audio/meeting_folder.h"
#include "app/audio/segment_manifest.h"
#include "app/database/connection.h"
#include "app/database/invalidation.h"
#include "app/database/pool.h"
#include "app/download/engine_reload.h"
#include "app/engine/persistence/post_stop.h"
#include "app/engine/persistence/recording_neighbours.h"
#include "app/engine/persistence/stop_disposition.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_reads.h"
#include "app/meetings/post_meeting_queue.h"
#include "app/recording/outlook.h"
#include "app/recording/signals.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/clock.h"
#include "vorma-core/duration_text.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {
namespace {

namespace fs = std::filesystem;
using database::DbDomain;

constexpr std::string_view kTarget = "vorma_app::engine::persistence::stop";
constexpr std::string_view kAutoStopTarget = "vorma_app::engine::persistence::auto_stop_notice";

// What the claim takes out of the session.
struct StoppedMeeting {
  std::string id;
  session::CallLink link;
  std::optional<double> user_linked_at;
  std::uint64_t generation = 0;
};

// The audio step's outcome.
struct SessionAudio {
  std::optional<fs::path> folder;
  bool moved = false;
  bool recording_enabled = true;
  double offset = 0;
};

// The linked app's key, when the link follows an app.
std::optional<std::string> end_app_key(AppHandle& app, const session::CallLink& link) {
  const auto* bound = std::get_if<session::CallLinkApp>(&link);
  if (!bound) return std::nullopt;
  return recording::call_app_key(*recording::known_apps_snapshot(app), bound->linked_app);
}

Status finalize_meeting(database::DbPool& db, const StoppedMeeting& stopped, double ended_at,
                        StopReason reason, const std::optional<std::string>& end_app) {
  auto writer = db.lock_writer();
  if (!writer)
    return fail("Failed to begin finalize of {}: {}", stopped.id, writer.error().message);
  auto tx = writer->connection().begin();
  if (!tx) return fail("Failed to begin finalize of {}: {}", stopped.id, tx.error().message);
  if (auto updated = database::run_statement(
          tx->connection(),
          "UPDATE meeting SET endedAt = ?1, state = 'ended', stopCause = ?3, endApp = ?4, "
          "userLinkedAt = ?5 WHERE id = ?2",
          ended_at, stopped.id, stop_cause_value(reason), end_app, stopped.user_linked_at);
      !updated)
    return fail("Failed to finalize recording {}: {}", stopped.id, updated.error().message);
  VORMA_TRY(meetings::queue_post_meeting_work(tx->connection(), stopped.id, ended_at));
  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit finalize of {}: {}", stopped.id, committed.error().message);
  return {};
}

void release_slot(AppState& state, std::string_view id, std::optional<std::uint64_t> claim) {
  if (claim) state.recording->post_stop.release_post_stop_slot(id, *claim);
}

// Archives a resumed meeting's earlier stretch, then moves this session's
// files into the meeting folder (the engine creates it).
SessionAudio move_session_audio(AppHandle& app, AppState& state, std::string_view id) {
  SessionAudio audio;
  {
    auto session = state.session->lock_session();
    audio.offset = session->stop_offset;
  }
  if (state.settings) audio.recording_enabled = state.settings->snapshot()->audio_recording_enabled;
  audio.folder = audio::meeting_audio_folder(state.audio_dir, id);
  if (!audio.folder) {
    log::warn(kTarget, "Session audio of {} not moved: the meeting id names no folder", id);
    return audio;
  }
  const auto engine = app.managed<SpeechEngine>();
  if (!engine) return audio;
  if (audio.offset > 0) {
    audio::archive_previous_audio(*audio.folder);
    audio::write_pending_offset(*audio.folder, audio.offset);
  }
  audio.moved = engine->move_session_audio(*audio.folder, audio.recording_enabled);
  return audio;
}

// A kept recording's audio: told to the windows and handed to the post-stop
// thread; with nothing moved the slot is freed and the signal given here.
void finish_kept_audio(AppHandle& app, AppState& state, const StoppedMeeting& stopped,
                       const SessionAudio& audio, std::optional<std::uint64_t> claim,
                       const MixDone& mix_done) {
  if (!audio.moved) {
    release_slot(state, stopped.id, claim);
    mix_done->notify();
    return;
  }
  if (audio.recording_enabled)
    (void)database::emit_to_windows(app, "audio:available", OrderedJson(stopped.id));
  spawn_post_stop(app, PostStopJob{.claim = claim,
                                   .meeting_id = stopped.id,
                                   .generation = stopped.generation,
                                   .meeting_dir = *audio.folder,
                                   .mix_done = mix_done,
                                   .offset = audio.offset,
                                   .audio_recording_enabled = audio.recording_enabled});
}

// Whether a row with the id is left in any state; a failed read counts as one.
bool meeting_row_left(database::DbPool& db, std::string_view id) {
  const auto meeting = meetings::fetch_meeting(db, id);
  return !meeting || meeting->has_value();
}

void set_last_stop(AppState& state, session::LastStop::Outcome outcome, const std::string& id) {
  auto session = state.session->lock_session();
  session->last_stop = session::LastStop{outcome, id};
}

void show_auto_stop_card(AppHandle& app, AppState& state, const StoppedMeeting& stopped) {
  log::info(kAutoStopTarget, "Auto-stop notice for {} gen {}", stopped.id, stopped.generation);
  recording::NotificationCard card;
  card.kind = recording::CardKind::RecordingAutoStopped;
  card.meeting_id = stopped.id;
  card.generation =
      recording::GenerationRef{recording::GenerationRef::Kind::Session, stopped.generation};
  if (auto meeting = meetings::fetch_meeting(*state.db, stopped.id); meeting && *meeting)
    card.join_url = (*meeting)->meeting_url;
  card.app_name =
      recording::recording_signal_app(*recording::known_apps_snapshot(app), stopped.link);
  card.resume_link = stopped.link;
  card.actions.push_back({"resume", "Resume recording"});
  const bool recording = session::active_meeting_id(*state.session).has_value();
  (void)recording::signal_services(app).show_keyed_notification(card, recording);
}

DiscardReason discard_reason_of(StopDisposition disposition) {
  return disposition == StopDisposition::MicOnly ? DiscardReason::MicOnly
                                                 : DiscardReason::NothingCaptured;
}

} // namespace

std::optional<std::string> stop_cause_value(StopReason reason) {
  if (reason == StopReason::User) return "user";
  if (reason == StopReason::CallEnded) return "callEnded";
  return std::nullopt;
}

std::string_view stop_reason_name(StopReason reason) {
  switch (reason) {
  case StopReason::User: return "User";
  case StopReason::CallEnded: return "MicReleased";
  case StopReason::Unstated: return "CaptureFailed";
  case StopReason::AbortedStart: return "GoLiveRollback";
  }
  return "User";
}

void stop_live_capture(AppHandle& app) {
  if (!app.state()) return;
  const auto engine = app.managed<SpeechEngine>();
  if (!engine) return;
  if (engine->has_dictation_tap()) recording_neighbours_of(app).dictation->end_dictation_hold(app);
  engine->stop_engine_capture();
}

bool handle_session_stopped(AppHandle& app, std::optional<std::uint64_t> scope, StopReason reason) {
  return handle_session_stopped(app, scope, reason, StopHooks{});
}

bool handle_session_stopped(AppHandle& app, std::optional<std::uint64_t> scope, StopReason reason,
                            const StopHooks& hooks) {
  const auto state = app.state();
  if (!state || !state->session || !state->db) {
    log::warn(kTarget, "sessionStopped ({}) without the application state — nothing to finish",
              stop_reason_name(reason));
    return true;
  }

  // 1. The claim: the meeting leaves the session in one hold.
  enum class Claim { NoOp, NothingLive, Taken } claim_result = Claim::Taken;
  StoppedMeeting stopped;
  {
    auto session = state->session->lock_session();
    const bool importing = session->starting_slot && session->starting_slot->source == "imported";
    if (scope ? (*scope != session->generation || !session->meeting_id)
              : (!session->meeting_id && importing)) {
      claim_result = Claim::NoOp;
    } else if (!session->meeting_id) {
      // The engine announces the stop with `last_stop`: an earlier stop's
      // meeting must not pass for this one's.
      session->last_stop.reset();
      claim_result = Claim::NothingLive;
    } else {
      stopped.id = *session->meeting_id;
      stopped.link = session->call.link;
      if (session->call.choice != 2) stopped.user_linked_at = session->call.chosen_at;
      stopped.generation = session->generation;
      session->stop_offset = session->meeting_offset;
      session->meeting_offset = 0;
      session::stop_live(*session, session->generation);
      session->detected_call.reset();
    }
  }
  if (claim_result == Claim::NoOp) {
    log::info(kTarget, "Scoped stop: no live session at the requested generation — no-op");
    return false;
  }
  if (claim_result == Claim::NothingLive) {
    log::warn(kTarget, "sessionStopped ({}) but no active meeting", stop_reason_name(reason));
    stop_live_capture(app);
    return true;
  }
  const auto started = std::chrono::steady_clock::now();
  database::DbPool& db = *state->db;

  // 2. The post-stop slot.
  const auto claim = state->recording->post_stop.claim_meeting_generation(stopped.id);
  if (!claim)
    log::warn(kTarget, "post-stop slot for {} already held; post-stop proceeds unclaimed",
              stopped.id);

  // 3. The ended outlook.
  std::optional<recording::RecordingOutlook> outlook;
  {
    auto session = state->session->lock_session();
    outlook = recording::stopped_outlook(*session, stopped.id, stopped.generation);
  }
  recording::emit_outlook(app, std::move(*outlook));

  // 4. The summary yield gate.
  const auto neighbours = recording_neighbours_of(app);
  neighbours.after_meeting->note_recording_ended(now_seconds());

  // 5-6. The row ends whatever comes next.
  const double ended_at = now_seconds();
  if (auto finalized =
          finalize_meeting(db, stopped, ended_at, reason, end_app_key(app, stopped.link));
      !finalized)
    log::error(kTarget, "Failed to finalize meeting {}: {}", stopped.id, finalized.error().message);
  log::info(kTarget, "Meeting finalized: {} at {:.3f} ({})", stopped.id, ended_at,
            stop_reason_name(reason));

  // 7-8. The disposition.
  bool text_transcribed = false;
  bool discard_claimed = false;
  {
    auto session = state->session->lock_session();
    text_transcribed = session->speech_heard;
    discard_claimed = session->discard_claimed;
    session->discard_claimed = false;
  }
  const StopDisposition disposition =
      decide_stop_disposition(app, db, stopped.id, discard_claimed, text_transcribed);

  // 9-11. The audio moves into the meeting folder on every branch, so that a
  // discard removes it with the folder and a keep finds it there.
  const MixDone mix_done = make_mix_done();
  const SessionAudio audio = move_session_audio(app, *state, stopped.id);
  if (!is_discard(disposition)) finish_kept_audio(app, *state, stopped, audio, claim, mix_done);
  stop_live_capture(app);

  // 12. The discard.
  bool ask = asks_user(disposition);
  bool gone = false;
  if (is_discard(disposition)) {
    ask = false;
    const DiscardOutcome outcome =
        hooks.discard(db, stopped.id, app, disposition == StopDisposition::ClaimedDiscard);
    if (outcome == DiscardOutcome::Reverted || outcome == DiscardOutcome::Deleted) {
      release_slot(*state, stopped.id, claim);
      mix_done->notify();
      set_last_stop(*state, session::LastStop::Outcome::Discarded, stopped.id);
      start_discarded_assistant_release(app);
      log::info(kTarget, "[TIMING] handle_session_stopped completed in {}",
                duration_text(std::chrono::steady_clock::now() - started));
      return true;
    }
    if (outcome == DiscardOutcome::Missing && !meeting_row_left(db, stopped.id)) {
      gone = true;
      log::info(kTarget, "Discard of {} found no row — already gone", stopped.id);
      if (audio.folder) {
        std::error_code ec;
        fs::remove_all(*audio.folder, ec);
        if (ec) log::warn(kTarget, "Failed to remove audio of {}: {}", stopped.id, ec.message());
      }
      release_slot(*state, stopped.id, claim);
      mix_done->notify();
    } else {
      log::warn(kTarget, "Discard of {} revalidated as a keep — finishing the stop with its audio",
                stopped.id);
      finish_kept_audio(app, *state, stopped, audio, claim, mix_done);
    }
  }

  // 13-14. The keep.
  database::emit_db_invalidated(
      app, {DbDomain::Meetings, DbDomain::Upcoming, DbDomain::MeetingChrome, DbDomain::Speakers});
  set_last_stop(*state, session::LastStop::Outcome::Kept, stopped.id);
  (void)perform_deferred_engine_reload(app_reload_context(app));
  if (ask)
    hooks.ask(app, stopped.id, discard_reason_of(disposition), stopped.generation, mix_done);
  else
    run_post_stop_hooks_for(app, stopped.id, mix_done);

  // 15. The auto-stop card after a call ended by itself.
  if (reason == StopReason::CallEnded && !ask && !gone) show_auto_stop_card(app, *state, stopped);

  log::info(kTarget, "[TIMING] handle_session_stopped completed in {}",
            duration_text(std::chrono::steady_clock::now() - started));
  return true;
}

} // namespace vorma::app::engine
