/*
 * Turns a staged session start into a recording: it settles which meeting row is used, marks that
 * row 'recording' and pins the matching state in the session. persist_session_start copies the
 * claim under the session lock, does the database work without it, then takes it again to go live
 * and afterwards informs the assistant, the prompt and the speaker matchers. The row may get
 * another id than the one claimed, so everything after the commit uses the committed id. A failed
 * commit drops the claim and yields no record, while failed channel locks, offset folders or
 * assistant reads do not stop the start.
 */
#include "app/engine/persistence/go_live.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/audio/meeting_folder.h"
#include "app/audio/segment_manifest.h"
#include "app/database/connection.h"
#include "app/database/invalidation.h"
#include "app/database/pool.h"
#include "app/database/row_helpers.h"
#include "app/engine/persistence/discard_prompt.h"
#include "app/engine/persistence/recording_neighbours.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_reads.h"
#include "app/meetings/meetings_lifecycle.h"
#include "app/recording/outlook.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "app/speaker/live_speaker_services.h" // short_id
#include "app/speaker/store/channels.h"
#include "app/speaker/store/speaker_emails.h"
#include "vorma-core/clock.h"
#include "vorma-core/ids.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {
namespace {

constexpr std::string_view kTarget = "vorma_app::engine::persistence::go_live";

using database::DbDomain;
using speaker::short_id;

// The staged start as copied out of the session.
struct Claim {
  // All three members are owned copies, so they stay valid after the session lock is released and
  // whatever happens to the staged slot meanwhile.
  StartKind kind = StartKind::FreshIdentity;
  session::StartRequest request;
  CallLink link;
};

// What the database step made of the claim.
struct Committed {
  // The row that really records. It differs from the requested id when a scheduled row was no
  // longer available or the id was not a UUID v4.
  std::string meeting_id;
  double started_at = 0;
  double offset = 0; // seconds already recorded (a resume)
  // True only if the scheduled row itself was switched to 'recording'; a fallback into a fresh row
  // leaves it false.
  bool flipped = false;
  bool resume = false;
};

// An absent cause is bound as NULL, so `COALESCE(startCause, ?)` in the updates below leaves the
// column as it is.
std::optional<std::string> cause_text(std::optional<meetings::StartCause> cause) {
  if (!cause) return std::nullopt;
  return std::string(meetings::start_cause_text(*cause));
}

// The id is a parameter of its own because callers may replace the claimed one. Offset and flags
// keep their defaults: nothing was recorded before, and the row is neither flipped nor resumed.
Result<Committed> insert_fresh(database::DbPool& db, std::string meeting_id, const Claim& claim,
                               double now, std::optional<meetings::StartCause> cause) {
  // A 'starting' row's claim carries no source of its own.
  // Not a conditional expression: mixing the literal with the string makes a
  // temporary string, which a view would outlive.
  std::string_view source = claim.request.source;
  if (source.empty()) source = "manual";
  VORMA_TRY(meetings::create_meeting(db, meeting_id, now, source, claim.request.label, cause,
                                     "recording"));
  return Committed{.meeting_id = std::move(meeting_id), .started_at = now};
}

// The state test inside the UPDATE decides whether the row is still free, so no other writer can
// slip in between a check and the change. startedAt becomes the real start, while a detected app
// or start cause already on the row wins over the claim's.
Result<Committed> flip_scheduled(database::DbPool& db, const Claim& claim, double now,
                                 std::optional<meetings::StartCause> cause) {
  const std::string& id = claim.request.meeting_id;
  bool flipped = false;
  {
    // The block ends before the fallback below, so the writer and the transaction are gone when
    // insert_fresh uses the pool; still holding them there could block its write.
    auto writer = db.lock_writer();
    if (!writer)
      return fail("Failed to begin flip of scheduled meeting {}: {}", id, writer.error().message);
    auto tx = writer->connection().begin();
    if (!tx)
      return fail("Failed to begin flip of scheduled meeting {}: {}", id, tx.error().message);
    auto changed = database::run_statement(
        tx->connection(),
        "UPDATE meeting SET state = 'recording', startedAt = ?2, endedAt = NULL, "
        "detectedApp = COALESCE(detectedApp, ?3), startCause = COALESCE(startCause, ?4) "
        "WHERE id = ?1 AND state = 'scheduled'",
        id, now, claim.request.label, cause_text(cause));
    if (!changed)
      return fail("Failed to flip scheduled meeting {} to recording: {}", id,
                  changed.error().message);
    flipped = *changed > 0;
    // Has to follow the UPDATE in the same transaction: the pin tests the row's startCause, which
    // that statement may just have filled in. If it fails, the function returns before the commit
    // and the flip is not committed either.
    if (flipped) VORMA_TRY(pin_in_person_invitees(tx->connection(), id));
    if (auto committed = database::commit_transaction(*tx); !committed)
      return fail("Failed to commit flip of scheduled meeting {}: {}", id,
                  committed.error().message);
  }
  // The planned row was changed or removed after the start was staged. The recording is about to
  // run all the same, so it gets a row of its own instead of failing.
  if (!flipped) {
    std::string fresh = new_uuid_v4();
    log::warn(kTarget,
              "Scheduled meeting {} no longer scheduled at go-live — recording into fresh row {}",
              short_id(id), short_id(fresh));
    return insert_fresh(db, std::move(fresh), claim, now, cause);
  }
  return Committed{.meeting_id = id, .started_at = now, .flipped = true};
}

// Unlike a scheduled row, a 'starting' row has no fallback: it was made for this start, and if it
// is no longer in that state the start fails. One statement is enough here, so there is no
// explicit transaction.
Result<Committed> mark_starting(database::DbPool& db, const Claim& claim, double now,
                                std::optional<meetings::StartCause> cause) {
  const std::string& id = claim.request.meeting_id;
  auto writer = db.lock_writer();
  if (!writer)
    return fail("Failed to mark starting meeting {} recording: {}", id, writer.error().message);
  auto changed = database::run_statement(
      writer->connection(),
      "UPDATE meeting SET state = 'recording', startedAt = ?2, endedAt = NULL, "
      "startCause = COALESCE(startCause, ?3) WHERE id = ?1 AND state = 'starting'",
      id, now, cause_text(cause));
  if (!changed)
    return fail("Failed to mark starting meeting {} recording: {}", id, changed.error().message);
  // The error makes persist_session_start drop the claim and return without a record.
  if (*changed == 0)
    return fail("Starting meeting {} was not in 'starting' at go-live (reaped?)", id);
  return Committed{.meeting_id = id, .started_at = now};
}

// Reopens a finished meeting. startedAt is left alone, because the position of the new audio is
// measured from the original start.
Result<Committed> resume_ended(database::DbPool& db, const Claim& claim, double now) {
  const std::string& id = claim.request.meeting_id;
  // A resume records into the meeting's existing folder, named by its id.
  if (!is_uuid_v4(id)) return fail("Refusing to resume meeting {}: its id is not a UUID v4", id);
  {
    auto writer = db.lock_writer();
    if (!writer) return fail("Failed to begin resume of {}: {}", id, writer.error().message);
    auto tx = writer->connection().begin();
    if (!tx) return fail("Failed to begin resume of {}: {}", id, tx.error().message);
    // The end fields are cleared so the row no longer reads as finished. Imports and content other
    // than meetings are shut out in the same condition, so a count of 0 can mean a missing row, a
    // wrong state or a wrong kind; the error text covers these cases together.
    auto changed = database::run_statement(
        tx->connection(),
        "UPDATE meeting SET state = 'recording', endedAt = NULL, stopCause = NULL, "
        "endApp = NULL, userLinkedAt = NULL WHERE id = ?1 AND state IN ('ended', 'restarting') "
        "AND source != 'imported' AND contentKind = 'meeting'",
        id);
    if (!changed) return fail("Failed to resume meeting {}: {}", id, changed.error().message);
    if (*changed == 0)
      return fail(
          "Meeting {} not found, not in 'ended'/'restarting' state, or is filed as an import", id);
    // No longer finished as far as sync is concerned.
    if (auto cleared = database::run_statement(tx->connection(),
                                               "DELETE FROM sync_ready WHERE meetingId = ?1", id);
        !cleared)
      return fail("Failed to clear sync readiness of {}: {}", id, cleared.error().message);
    // Commits the reopened state and the removed readiness together, so sync cannot find the
    // meeting recording and still marked as finished.
    if (auto committed = database::commit_transaction(*tx); !committed)
      return fail("Failed to commit resume of {}: {}", id, committed.error().message);
  }
  // If the row cannot be read back, `now` stands in for the start. The offset is then 0 and the
  // resume goes on.
  double started_at = now;
  if (auto meeting = meetings::fetch_meeting(db, id); meeting && *meeting)
    started_at = (*meeting)->started_at;
  // The offset is wall time since the original start, including the gap after the stop. A meeting
  // started at 1000, ended at 1300 and resumed at 1600 gets 600. A clock set back below the start
  // gives 0 instead of a negative offset.
  return Committed{.meeting_id = id,
                   .started_at = started_at,
                   .offset = std::max(now - started_at, 0.0),
                   .resume = true};
}

// Picks the database step by the kind of start and returns what the rest of the go-live needs to
// know about the row.
Result<Committed> commit_identity(database::DbPool& db, const Claim& claim, double now,
                                  std::optional<meetings::StartCause> cause) {
  // Comes before the id check below, which would replace a bad id. A resume under a new id would
  // lose its earlier recording, so resume_ended refuses instead.
  if (claim.kind == StartKind::Resume) return resume_ended(db, claim, now);
  const std::string& id = claim.request.meeting_id;
  if (!is_uuid_v4(id)) {
    // Such an id can never name the meeting's audio folder.
    std::string fresh = new_uuid_v4();
    log::warn(kTarget, "Meeting id {} is not a UUID v4 — recording into fresh row {}", short_id(id),
              short_id(fresh));
    // A scheduled or starting row with such an id is not touched here and keeps its state.
    return insert_fresh(db, std::move(fresh), claim, now, cause);
  }
  switch (claim.kind) {
  case StartKind::ScheduledIdentity: return flip_scheduled(db, claim, now, cause);
  case StartKind::StartingRow: return mark_starting(db, claim, now, cause);
  // Fresh starts end up here, with the claimed id as it is; a resume has already returned above.
  default: return insert_fresh(db, id, claim, now, cause);
  }
}

// Locks the microphone channel to the user when the settings say so. Failures are logged and the
// recording goes on unlocked.
void lock_mic_channel(AppHandle& app, database::DbPool& db, const settings::Settings& prefs,
                      std::string_view meeting_id, StartOrigin origin, session::AppSet on_mic) {
  using settings::AssumeMeOnMic;
  const AssumeMeOnMic rule = prefs.assume_me_on_mic;
  if (rule != AssumeMeOnMic::OnCalls && rule != AssumeMeOnMic::Always) return;
  // Under OnCalls, a start by the user or by recovery needs a known app on the microphone to count
  // as a call; the other origins count as one without it. So User with an empty set is not locked,
  // while UserJoin with the same empty set is. Always skips this test.
  if (rule == AssumeMeOnMic::OnCalls && on_mic == 0 &&
      (origin == StartOrigin::User || origin == StartOrigin::Recovery)) {
    log::info(kTarget,
              "mic_lock: not a call at start for meeting {} (origin {}, no known app on the mic)",
              short_id(meeting_id), origin_name(origin));
    return;
  }
  auto changed = speaker::store::set_channel_locked(db, meeting_id, "mic");
  if (!changed) {
    log::warn(kTarget, "mic_lock: set_meeting_channel_locked failed: {}", changed.error().message);
    return;
  }
  // False means the channel was not changed, so there is no lock to log and no window to refresh.
  if (!*changed) return;
  log::info(kTarget,
            "mic_lock: auto-locked mic channel for meeting {} (known_app_on_mic: {}, origin {})",
            short_id(meeting_id), on_mic != 0, origin_name(origin));
  database::emit_db_invalidated(app, {DbDomain::MeetingChrome});
}

// Locks the other side's channel when its roster is small enough to be taken as complete. The
// caller leaves this out when the limit is 0.
void lock_system_channel(AppHandle& app, database::DbPool& db, std::uint32_t max_participants,
                         std::string_view meeting_id) {
  auto roster = speaker::store::load_channel_roster(db, meeting_id, "system");
  if (!roster) {
    log::warn(kTarget, "system_lock: channel_roster failed: {}", roster.error().message);
    return;
  }
  // With a limit of 3, rosters of one to three are locked and four is not. An empty roster is left
  // open, because a lock would leave nobody to attribute the speech to.
  if (roster->empty() || roster->size() > max_participants) return;
  auto changed = speaker::store::set_channel_locked(db, meeting_id, "system");
  if (!changed) {
    log::warn(kTarget, "system_lock: set_meeting_channel_locked failed: {}",
              changed.error().message);
    return;
  }
  if (!*changed) return;
  log::info(kTarget, "system_lock: auto-locked system channel (roster within {}) for meeting {}",
            max_participants, short_id(meeting_id));
  database::emit_db_invalidated(app, {DbDomain::MeetingChrome});
}

// Unpacks the bit set into a list in ascending index order. 64 is the width of the set, so a set
// with apps 1 and 5 gives the list 1, 5.
session::AppList apps_of(session::AppSet set) {
  session::AppList list;
  for (session::AppIndex app = 0; app < 64; ++app)
    if (set & session::app_bit(app)) list.push(app);
  return list;
}

// The assistant mode of the meeting row: on unless its workspace is "none";
// a row that cannot be read counts as off.
struct AssistantMode {
  bool on = false;
  // Empty when the row names no workspace, which still counts as on; only the text "none" means
  // off.
  std::optional<std::string> workspace;
};

AssistantMode assistant_mode(database::DbPool& db, std::string_view meeting_id) {
  auto meeting = meetings::fetch_meeting(db, meeting_id);
  if (!meeting || !*meeting) {
    log::warn(kTarget, "agent: meeting went live with its assistant unread, so off: {}",
              meeting ? fmt::format("meeting {} not found", meeting_id) : meeting.error().message);
    // Returns "none" as well as false, so the choice later copied into the session agrees with the
    // mode being off.
    return {false, std::string("none")};
  }
  const auto& workspace = (*meeting)->agent_workspace_id;
  // An empty optional compares unequal to "none", which is what makes the assistant on by default.
  return {workspace != "none", workspace};
}

// Slot and provenance go together under one lock, so a later start cannot be paired with the
// origin of the failed one.
void clear_claim(session::SessionRegistry& registry) {
  auto session = registry.lock_session();
  session->starting_slot.reset();
  session->start_provenance.reset();
}

} // namespace

// Maps where a start came from to the cause stored on the row. Recovery has no cause of its own
// and gives none, so a cause already on the row is kept.
std::optional<meetings::StartCause> start_cause_of(StartOrigin origin) {
  switch (origin) {
  case StartOrigin::Passive:
  case StartOrigin::OfferedCall: return meetings::StartCause::CallDetected;
  case StartOrigin::OfferedReminder: return meetings::StartCause::Reminder;
  case StartOrigin::User:
  case StartOrigin::UserJoin: return meetings::StartCause::User;
  case StartOrigin::Recovery: return std::nullopt;
  }
  // Reached only by a value outside the enumerators; the switch has no default, so the compiler
  // can point out a newly added origin.
  return std::nullopt;
}

// Assigns the invited people of an in-person meeting to the microphone and returns how many
// participants changed. In person means no meeting link, no conferencing provider, no detected app
// and a start by the user or a reminder. The row's startCause must therefore be written before the
// call, on the same connection if the change is not yet committed.
Result<std::int64_t> pin_in_person_invitees(database::Connection& conn,
                                            std::string_view meeting_id) {
  const auto failed = [](const Error& e) {
    return fail("Failed to pin in-person invitees to mic: {}", e.message);
  };
  // Attendee rows keep the address as the calendar gave it while bindings hold
  // it normalised; SQL's TRIM and LOWER are narrower than that normalisation.
  auto read =
      conn.prepare_cached("SELECT email FROM meeting_attendee WHERE meetingId = ?1 AND isSelf = 0 "
                          "AND email IS NOT NULL AND COALESCE(responseStatus, '') != 'declined'");
  if (!read) return failed(read.error());
  if (auto bound = read->bind_all(meeting_id); !bound) return failed(bound.error());
  auto emails = database::collect_first_texts(*read);
  if (!emails) return failed(emails.error());

  // Order matters: the meeting id is ?1 and the addresses follow from ?2 on. Two addresses give ?2
  // and ?3, and ?1 is bound once although the statement uses it several times.
  std::vector<database::SqlValue> values{std::string(meeting_id)};
  for (const std::string& email : *emails)
    values.emplace_back(speaker::store::normalize_email(email));
  // Prepared afresh, not cached, because the text changes with the number of addresses.
  // Participants who already have a channel are left alone, and so is the user's own speaker; a
  // speaker without a row counts as not the user.
  auto pin = conn.prepare(fmt::format(
      "UPDATE meeting_participant SET channel = 'mic' "
      "WHERE meetingId = ?1 AND channel IS NULL "
      "AND EXISTS (SELECT 1 FROM meeting m WHERE m.id = ?1 "
      "  AND COALESCE(m.meetingUrl, '') = '' AND COALESCE(m.conferencingProviders, '') = '' "
      "  AND COALESCE(m.detectedApp, '') = '' AND m.startCause IN ('user', 'reminder')) "
      "AND EXISTS (SELECT 1 FROM speaker_email e "
      "  WHERE e.speakerId = meeting_participant.speakerId AND e.email IN ({})) "
      "AND COALESCE((SELECT s.isUser FROM speaker s "
      "  WHERE s.id = meeting_participant.speakerId), 0) = 0",
      database::numbered_placeholders(emails->size(), 2)));
  if (!pin) return failed(pin.error());
  if (auto bound = pin->bind_list(values); !bound) return failed(bound.error());
  auto pinned = pin->run();
  if (!pinned) return failed(pinned.error());
  return *pinned;
}

std::optional<GoLiveRecord> persist_session_start(AppHandle& app, bool live,
                                                  std::uint64_t start_stamp) {
  return persist_session_start(app, live, start_stamp, GoLiveHooks{});
}

// Returns a record only when the meeting is live in the session. Without a state, a session or a
// staged claim it returns before changing anything; after a failed commit it has also dropped the
// claim.
std::optional<GoLiveRecord> persist_session_start(AppHandle& app, bool live,
                                                  std::uint64_t start_stamp,
                                                  const GoLiveHooks& hooks) {
  const auto state = app.state();
  if (!state || !state->session) return std::nullopt;
  session::SessionRegistry& registry = *state->session;

  // 1. Copy the staged claim; the database work runs without the session lock.
  Claim claim;
  {
    auto session = registry.lock_session();
    if (!session->starting_slot) return std::nullopt;
    claim.request = *session->starting_slot;
    // Worked out from the copy just taken, so kind and request belong to the same claim even if
    // the slot changes later.
    claim.kind = start_kind(claim.request);
    // A start staged without provenance is treated as a default one instead of failing.
    claim.link = from_provenance(session->start_provenance.value_or(session::StartProvenance{}));
  }
  const StartOrigin origin = claim.link.origin;

  // 2. and 3. The meeting row.
  const double now = hooks.now ? hooks.now() : now_seconds();
  // A recording that is not live gets no start cause, so a fresh row is created without one and an
  // existing row keeps its own.
  const auto cause = live ? start_cause_of(origin) : std::nullopt;
  // A missing database becomes an ordinary failure here, so it takes the same path below as a
  // failed write.
  Result<Committed> committed = state->db
                                    ? commit_identity(*state->db, claim, now, cause)
                                    : Result<Committed>(fail("The library database is not open"));
  if (!committed) {
    log::error(kTarget, "Failed to commit meeting identity at go-live: {}",
               committed.error().message);
    // Without this the failed claim would stay staged in the session.
    clear_claim(registry);
    return std::nullopt;
  }
  // Not null at this point: without a database `committed` holds an error and the function has
  // returned.
  database::DbPool& db = *state->db;
  // A reference into `committed`, which must therefore not be moved from below. Use it instead of
  // the claim's id, which may name a row that was not used.
  const std::string& meeting_id = committed->meeting_id;
  // One snapshot serves both channel locks, so a settings change in between cannot mix two
  // versions. Without a settings store the defaults apply.
  const std::shared_ptr<const settings::Settings> current =
      state->settings ? state->settings->snapshot() : std::make_shared<const settings::Settings>();
  auto& detection = recording::call_detection_hooks(app);
  // Read once, so the mic lock and the app list pinned in the session rest on the same
  // observation.
  const session::AppSet on_mic = detection.mic_user_app_mask();

  // 4. Automatic channel locks of a live recording that starts afresh.
  if (live && !committed->resume) {
    // Left out on a resume, which keeps the locks the row already has, including any the user has
    // changed since.
    lock_mic_channel(app, db, *current, meeting_id, origin, on_mic);
    // Only a scheduled row that was really flipped is tried, and a setting of 0 turns the system
    // lock off.
    if (committed->flipped && current->auto_lock_system_max_participants > 0)
      lock_system_channel(app, db, current->auto_lock_system_max_participants, meeting_id);
  }

  // 5. The resume offset survives a crash in the meeting's folder.
  if (committed->offset > 0) {
    // Done as far as possible: if the folder path or its creation fails, the recording goes on
    // with the offset held in the session alone.
    if (auto folder = audio::meeting_audio_folder(state->audio_dir, meeting_id)) {
      std::error_code error;
      std::filesystem::create_directories(*folder, error);
      if (!error) audio::write_pending_offset(*folder, committed->offset);
    }
  }

  // 7. The assistant mode of the meeting.
  const AssistantMode assistant = assistant_mode(db, meeting_id);

  // 8. Pin the in-progress state.
  const auto apps = recording::known_apps_snapshot(app);
  {
    // The session was unlocked during the database work. This second lock covers the whole block,
    // so no reader sees the new meeting id with counters left from the previous recording.
    auto session = registry.lock_session();
    session::GoLive go;
    go.meeting_id = meeting_id;
    // 0 marks a recording that is not live; `now` below is set either way.
    go.live_mark = live ? now : 0;
    go.now = now;
    go.resumed = committed->resume;
    go.on_mic = apps_of(on_mic); // 6. the call apps on the microphone
    // Only a live recording follows a call.
    if (live) go.tracking_handle = session::TrackingHandle{start_stamp, session->generation + 1};
    // The tracking handle above uses the current generation plus one, so it has to be computed
    // before this call. With generation 4 the handle carries 5.
    session::go_live(*session, std::move(go));
    // Still under the lock and after go_live, so the order is worked out on the call of the new
    // meeting.
    detection.update_app_order(session->call, *apps);

    session->meeting_offset = committed->offset;
    // Seconds to milliseconds: 1700.5 becomes 1700500. Starting from the go-live keeps a silence
    // measured from the last speech from reaching back before this recording.
    session->last_speech_ms = static_cast<std::int64_t>(now * 1000.0);
    session->silence_nudges = 0;
    session->speech_heard = false;
    session->lock_first_qualifying_ms.reset();
    session->lock_qualifying_lines = 0;
    // (The lock-proposal slot opens again when step 12 rebinds the roster.)
    if (!committed->resume) session->disclosure_armed = true;
    // The stamp is the same one given to the tracking handle, so the two can be matched later.
    session->start_stamp = start_stamp;
    // The assistant choice follows the row of the meeting that went live.
    if (session->last_meeting_id == meeting_id)
      session->agent_workspace_choice = assistant.workspace;
  }

  // 9. The assistant windows.
  auto neighbours = recording_neighbours_of(app);
  // The neighbours are called after the session lock is released, so they can take it themselves
  // without a deadlock. Only a live recording is announced here, while the next call is made for
  // every start and carries the assistant mode.
  if (live) neighbours.assistant->meeting_live(app, meeting_id);
  neighbours.assistant->meeting_went_live(app, meeting_id, assistant.on, committed->resume);
  neighbours.assistant->resolve_agent_profile(app);

  // 10. A pending "Delete recording?" question no longer applies.
  withdraw_discard_prompt(app, meeting_id);

  // 11.
  log::info(kTarget, "Session live: meeting {} at {} (resume: {}, offset: {}s) origin={} link={}",
            short_id(meeting_id), committed->started_at, committed->resume, committed->offset,
            origin_name(origin), link_text(*apps, claim.link));

  // 12. The speaker matchers' roster.
  neighbours.speakers->prime_matchers_for_meeting(app, meeting_id);

  // Reports the row that was used. promoted_scheduled is false if the scheduled row was gone and a
  // fresh one took its place, so callers should go by this record and not by the claim.
  return GoLiveRecord{.meeting_id = meeting_id,
                      .started_at = committed->started_at,
                      .promoted_scheduled = committed->flipped,
                      .is_resume = committed->resume};
}

} // namespace vorma::app::engine
