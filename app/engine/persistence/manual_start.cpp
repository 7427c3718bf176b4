#include "app/engine/persistence/manual_start.h"

#include <variant>

#include "app/database/invalidation.h"
#include "app/database/pool.h"
#include "app/engine/persistence/begin.h"
#include "app/engine/persistence/prompt_candidates.h"
#include "app/engine/persistence/recording_neighbours.h"
#include "app/engine/persistence/rescue.h"
#include "app/engine/persistence/start_hooks.h"
#include "app/engine/persistence/start_identity.h"
#include "app/engine/speech_engine.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_reads.h"
#include "app/meetings/meetings_lifecycle.h"
#include "app/meetings/recovery.h"
#include "app/recording/known_call_apps.h"
#include "app/recording/outlook.h"
#include "app/recording/signals.h"
#include "app/session/session.h"
#include "app/settings/store.h"
#include "vorma-core/clock.h"
#include "vorma-core/ids.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {

namespace {

constexpr std::string_view kTarget = "vorma_app::engine::persistence::manual_start";

void reap(database::DbPool& db, std::string_view meeting_id) {
  if (auto reaped = meetings::reap_starting_meeting(db, meeting_id); !reaped)
    log::warn(kTarget, "{}", reaped.error().message);
}

// The link a parked resume goes live with: its own, else none; the user's either way.
CallLink parked_resume_link(const session::PendingResume& resume) {
  if (!resume.link) return CallLink::none(StartOrigin::User);
  session::StartProvenance provenance;
  provenance.link = *resume.link;
  provenance.kind = static_cast<std::uint8_t>(StartOrigin::User);
  return from_provenance(provenance);
}

// A Passive start whose call is no longer on the microphone is not started.
bool passive_call_gone(const CallLink& link, AppSet mic_users) {
  switch (link.state) {
  case CallLink::State::Bound: return (mic_users & session::app_bit(link.app)) == 0;
  case CallLink::State::None: return mic_users == 0;
  case CallLink::State::Waiting: return true;
  }
  return true;
}

bool still_scheduled(database::DbPool& db, std::string_view meeting_id) {
  auto reader = db.checkout_reader();
  if (!reader) return false;
  auto stmt =
      (*reader)->prepare_cached("SELECT 1 FROM meeting WHERE id = ?1 AND state = 'scheduled'");
  if (!stmt || !stmt->bind_all(meeting_id)) return false;
  auto row = stmt->step();
  return row && *row;
}

// A fresh identity's id names the new row and, later, its audio folder.
MeetingIdentity safe_identity(MeetingIdentity identity) {
  if (identity.kind == MeetingIdentity::Kind::Fresh && !is_uuid_v4(identity.meeting_id)) {
    std::string replacement = new_uuid_v4();
    log::warn(kTarget, "Fresh meeting id {:?} is not a UUID v4; recording into row {}",
              identity.meeting_id, replacement);
    identity.meeting_id = std::move(replacement);
  }
  return identity;
}

MeetingIdentity resolve(AppHandle& app, const IdentityRequest& request) {
  return safe_identity(resolve_meeting_identity(app, request));
}

AppHint app_hint(AppHandle& app, database::DbPool& db, const StartRequest& request,
                 const std::optional<std::string>& app_key, StartOrigin origin) {
  if (origin == StartOrigin::User || origin == StartOrigin::Recovery) return std::monostate{};
  if (app_key) {
    const auto found =
        recording::known_app_from_key(*recording::known_apps_snapshot(app), *app_key);
    if (found && *found < 64) return static_cast<AppIndex>(*found);
  }
  if (request.kind == StartRequest::Kind::Scheduled) {
    auto meeting = meetings::fetch_meeting(db, request.meeting_id);
    if (meeting && *meeting) return meeting_platforms(**meeting);
  }
  return std::monostate{};
}

void arm_park_timeout(AppHandle& app, std::uint64_t generation) {
  const StartHooks hooks = start_hooks(app);
  hooks.run_after(hooks.park_timeout, [&app, generation] {
    auto state = app.state();
    if (!state || !state->session || !state->db) return;
    // A start parked behind an import that is still winding down is not
    // waiting for models: the end of the import promotes it.
    if (state->session->pending().pending_generation() == generation &&
        recording_neighbours_of(app).imports->import_blocks_recording(app)) {
      log::info(kTarget, "Parked start still waits for an import; timer armed again");
      arm_park_timeout(app, generation);
      return;
    }
    auto taken = state->session->pending().take_pending_if_generation(generation);
    if (!taken) return;
    const std::string& meeting_id = session::pending_start_meeting_id(*taken);
    log::warn(kTarget, "Parked start timed out waiting for models; reaping meeting {}", meeting_id);
    reap(*state->db, meeting_id);
    emit_pending_cleared(app, *state->db, meeting_id);
  });
}

// A restart's resume that cannot go live (another recording has the session)
// ends its meeting, as a failed model load does, with the meeting's own audio:
// that recording's start may have set it aside since the rescue before.
void end_unresumed_restart(AppHandle& app, database::DbPool& db, const std::string& meeting_id) {
  rescue_orphans(meeting_id, app);
  auto ended = meetings::end_restarting_meeting(db, meeting_id);
  if (!ended)
    log::error(kTarget, "{}", ended.error().message);
  else if (*ended)
    log::info(kTarget, "Restarting meeting {} ended: its recording could not resume", meeting_id);
}

// Whether a start just handed to promotion is still on its way: parked,
// staged or live. Promotion may have dropped and reaped it instead.
bool start_still_held(AppState& state, const std::string& meeting_id) {
  if (state.session->pending().pending_meeting_id() == meeting_id) return true;
  auto session = state.session->lock_session();
  return session->meeting_id == meeting_id ||
         (session->starting_slot && session->starting_slot->meeting_id == meeting_id);
}

} // namespace

StartOutcome manual_start(AppHandle& app, StartRequest request,
                          std::optional<std::string> detected_app,
                          std::optional<std::string> app_key, StartOrigin origin) {
  auto state = app.state();
  if (!state || !state->session || !state->db || !state->settings) return StartOutcome::NotStarted;
  state->recording->start_intent.note();
  const bool active = session::session_active_or_starting(*state->session);
  const bool ready = engine_models_ready(app);
  const auto settings = state->settings->snapshot();

  if (request.kind == StartRequest::Kind::Prompted) {
    std::optional<std::string> viewed;
    {
      std::lock_guard lock(state->viewed_meeting_mutex);
      viewed = state->viewed_meeting;
    }
    if (revalidate_prompt_candidate(*state->db, now_seconds(), request.meeting_id,
                                    settings->calendar.visibility, viewed)) {
      request = StartRequest::scheduled(std::move(request.meeting_id));
    } else {
      log::info(kTarget, "Prompted candidate {} no longer current at click; falling back",
                request.meeting_id);
      request = StartRequest::automatic();
    }
  }
  if (request.kind == StartRequest::Kind::Auto && !settings->auto_link_recordings_to_meetings)
    request = StartRequest::fresh();
  const bool automatic = request.kind == StartRequest::Kind::Auto;

  IdentityRequest identity_request;
  identity_request.detected_app = std::move(detected_app);
  if (request.kind == StartRequest::Kind::Scheduled)
    identity_request.explicit_scheduled_id = request.meeting_id;
  identity_request.fresh = request.kind == StartRequest::Kind::Fresh;

  const CallLink link =
      call_link_for_start(app, origin, app_hint(app, *state->db, request, app_key, origin));

  if (active) {
    auto imports = recording_neighbours_of(app).imports;
    if (imports->import_batch_on_meeting(app)) {
      if (!imports->preempt_phone_import(app, resolve(app, identity_request), link))
        return StartOutcome::NotStarted;
      log::info(kTarget, "Manual start: parked over a phone import");
      return StartOutcome::Parked;
    }
    if (imports->import_blocks_recording(app)) {
      log::info(kTarget, "Manual start: refused import=yes");
      (void)database::emit_to_windows(app, "import:blocked-record", nullptr);
      return StartOutcome::ImportBlocked;
    }
    log::info(kTarget, "Manual start: session already active");
    return StartOutcome::NotStarted;
  }

  const MeetingIdentity identity = resolve(app, identity_request);
  const bool scheduled = identity.kind == MeetingIdentity::Kind::Scheduled;
  if (ready) {
    if (!begin_if_idle(app, staged_start(identity), link)) return StartOutcome::BeginRefused;
    if (automatic && scheduled) recording::send_recording_signal(app, std::nullopt, false);
    return StartOutcome::Started;
  }

  const bool parked = create_starting_meeting(app, identity, link, /*promote_if_ready=*/true);
  if (parked && automatic && scheduled) {
    bool has_meeting = state->session->pending().pending_meeting_id().has_value();
    {
      auto session = state->session->lock_session();
      has_meeting = has_meeting || session->meeting_id || session->starting_slot;
    }
    if (has_meeting) recording::send_recording_signal(app, std::nullopt, false);
  }
  if (parked || state->session->pending().pending_meeting_id() == identity.meeting_id)
    return StartOutcome::Parked;
  return StartOutcome::NotStarted;
}

bool create_starting_meeting(AppHandle& app, const MeetingIdentity& identity, const CallLink& link,
                             bool promote_if_ready) {
  auto state = app.state();
  if (!state || !state->db) return false;
  session::PendingRecording start{staged_start(identity), to_provenance(link)};
  if (identity.kind == MeetingIdentity::Kind::Fresh) {
    auto created =
        meetings::create_meeting(*state->db, identity.meeting_id, now_seconds(), identity.source,
                                 identity.detected_app, std::nullopt, "starting");
    if (!created) {
      log::error(kTarget, "Failed to stage parked start: {}", created.error().message);
      return false;
    }
    start.request = starting_row_start(identity.meeting_id);
  }
  return park_start(app, std::move(start), /*only_if_idle=*/false, 0, promote_if_ready).first;
}

std::pair<bool, std::uint64_t> park_start(AppHandle& app, session::PendingStart start,
                                          bool only_if_idle, std::uint64_t generation,
                                          bool promote_if_ready) {
  auto state = app.state();
  if (!state || !state->session || !state->db) return {false, generation};
  const std::string meeting_id = session::pending_start_meeting_id(start);
  const bool resume = std::holds_alternative<session::PendingResume>(start);

  std::optional<std::uint64_t> parked =
      only_if_idle
          ? session::park_if_session_unchanged(*state->session, std::move(start), generation)
          : state->session->pending().set_pending_start(std::move(start));
  if (!parked) {
    log::info(kTarget,
              "Start not parked: another start is pending, or the stopped session moved on; "
              "meeting {}",
              meeting_id);
    if (!resume) reap(*state->db, meeting_id);
    return {false, generation};
  }

  database::emit_db_invalidated(app,
                                {database::DbDomain::Meetings, database::DbDomain::MeetingChrome});
  (void)database::emit_to_windows(app, "recording:navigate-starting", meeting_id);
  if (promote_if_ready && engine_models_ready(app)) {
    resume_parked_if_ready(app);
    return {start_still_held(*state, meeting_id), *parked};
  }
  log::info(kTarget, "Start parked; meeting {}", meeting_id);
  arm_park_timeout(app, *parked);
  return {true, *parked};
}

void promote_parked_start(AppHandle& app, session::TakenPending parked) {
  auto state = app.state();
  if (!state || !state->session || !state->db) return;
  database::DbPool& db = *state->db;

  if (const auto* resume = std::get_if<session::PendingResume>(&parked.start)) {
    CallLink link = parked_resume_link(*resume);
    if (resume->keep_armed) {
      rescue_orphans(resume->meeting_id, app);
      link = CallLink::none(StartOrigin::Recovery);
    }
    if (!begin_if_idle(app, resume_start(resume->meeting_id), link, parked.generation)) {
      log::warn(kTarget, "Parked resume failed to go live; meeting {}", resume->meeting_id);
      if (resume->keep_armed) end_unresumed_restart(app, db, resume->meeting_id);
      emit_pending_cleared(app, db, resume->meeting_id);
    }
    return;
  }

  const auto& recording = std::get<session::PendingRecording>(parked.start);
  const std::string& meeting_id = recording.request.meeting_id;
  const CallLink link = from_provenance(recording.provenance);
  const bool passive = link.origin == StartOrigin::Passive;
  if (passive &&
      passive_call_gone(link, recording::call_detection_hooks(app).mic_user_app_mask())) {
    log::info(kTarget, "Parked auto-start dropped: meeting={} link={} gone=yes", meeting_id,
              link_text(*recording::known_apps_snapshot(app), link));
    reap(db, meeting_id);
    emit_pending_cleared(app, db, meeting_id);
    return;
  }
  if (start_kind(recording.request) == StartKind::ScheduledIdentity &&
      !still_scheduled(db, meeting_id)) {
    log::info(kTarget, "Parked scheduled join {} is no longer scheduled at go-live — dropping",
              meeting_id);
    emit_pending_cleared(app, db, meeting_id);
    return;
  }
  if (!begin_if_idle(app, recording.request, link, parked.generation)) {
    log::warn(kTarget, "Parked start failed to go live; reaping {}", meeting_id);
    reap(db, meeting_id);
    emit_pending_cleared(app, db, meeting_id);
    return;
  }
  if (session::active_meeting_id(*state->session) != meeting_id)
    recording::send_recording_signal(app, std::nullopt, passive);
}

void emit_pending_cleared(AppHandle& app, database::DbPool& db, std::string_view meeting_id) {
  database::emit_db_invalidated(app,
                                {database::DbDomain::Meetings, database::DbDomain::MeetingChrome});
  auto row = meetings::fetch_meeting(db, meeting_id);
  const bool reaped = !row || !*row;
  OrderedJson payload = OrderedJson::object();
  payload["meetingId"] = meeting_id;
  payload["reaped"] = reaped;
  (void)database::emit_to_windows(app, "recording:pending-cleared", payload);
}

bool cancel_parked_start(AppHandle& app) {
  auto state = app.state();
  if (!state || !state->session || !state->db) return false;
  auto meeting_id = session::cancel_parked_start(state->session->pending(), *state->db);
  if (!meeting_id) return false;
  emit_pending_cleared(app, *state->db, *meeting_id);
  return true;
}

void resume_parked_if_ready(AppHandle& app) {
  auto state = app.state();
  if (!state || !state->session || !engine_models_ready(app)) return;
  auto parked = state->session->pending().take_pending_for_start();
  if (!parked) return;
  // The engine's own dispatch of a parked start: a resume whose last stop is
  // still writing its files waits for that first.
  const auto* resume = std::get_if<session::PendingResume>(&parked->start);
  if (resume && !resume->keep_armed &&
      state->recording->post_stop.post_stop_in_flight(resume->meeting_id)) {
    resume_after_post_stop(app, resume->meeting_id, parked_resume_link(*resume), false, 0);
    return;
  }
  promote_parked_start(app, std::move(*parked));
}

} // namespace vorma::app::engine
