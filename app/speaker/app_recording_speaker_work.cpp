/*
 * Ties recording start, stop and deletion to the matchers, the live roster and the voice
 * references. At the start, load_session_matchers fills both matchers and binds the roster to the
 * meeting; after a stop, the other methods forward enrolment, archiving and follow-up work. Work
 * that reads the database goes through library_state, while work on memory or files asks only for
 * the state. The roster is shared, so its release first checks which meeting it belongs to.
 */
#include "app/speaker/app_recording_speaker_work.h"

#include <string>

#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/settings/store.h"
#include "app/speaker/live_roster.h"
#include "app/speaker/seed.h"
#include "app/speaker/store/participants.h"
#include "app/speaker/voice_refs/anchor_sweep.h"
#include "app/speaker/voice_refs/auto_enrol.h"
#include "app/speaker/voice_refs/learning_outcome.h"
#include "app/speaker/voiceref_shards.h"
#include "vorma-core/log.h"

namespace vorma::app::speaker {
namespace {

constexpr std::string_view kTarget = "vorma_app::speaker::session";

// The roster belongs to the meeting again, with only its participants on it.
void bind_roster(AppState& state, std::string_view meeting_id) {
  // The participants are read before the roster is touched, but a failed read does not stop the
  // reset below. Otherwise the entries of the previous meeting would stay on the roster; this way
  // it belongs to the new meeting and is merely empty.
  auto participants = store::list_meeting_participants(*state.db, meeting_id);
  if (!participants)
    log::warn(kTarget, "Failed to load participant seeds for meeting roster: {}",
              participants.error().message);
  reset_live_roster(*state.live_roster, std::string(meeting_id));
  if (!participants) return;
  // Entries are keyed by participant id, so a repeated id overwrites its entry and does not add a
  // second one.
  auto roster = state.live_roster->lock();
  for (const store::Speaker& participant : *participants)
    roster->entries[participant.id] = RosterEntry{.speaker_id = participant.id,
                                                  .label = participant.label,
                                                  .color = participant.color,
                                                  .kind = RosterKind::Asserted};
}

// MERGE: switch to the roster's forget_meeting_roster.
void release_roster(LiveRoster& roster, std::string_view meeting_id) {
  // The check and the clearing happen under one lock, so the roster cannot change meetings between
  // them. If it is bound to meeting B and the release is for A, nothing is cleared; an unbound
  // roster is left alone too, since an empty optional differs from any id.
  auto data = roster.lock();
  if (data->meeting_id != meeting_id) return;
  data->meeting_id.reset();
  data->entries.clear();
  data->dismissed.clear();
}

// Null unless the state has a database, so callers can dereference state->db after one test.
std::shared_ptr<AppState> library_state(AppHandle& app) {
  auto state = app.state();
  return state && state->db ? state : nullptr;
}

} // namespace

// The state must already have its database, as this function dereferences it without a test;
// prime_matchers_for_meeting ensures that through library_state.
void load_session_matchers(AppState& state, std::string_view meeting_id) {
  // Missing settings count as suggestions off. The level is read once, so one value governs the
  // whole seeding.
  const auto level = state.settings ? state.settings->snapshot()->known_speaker_suggestions
                                    : settings::KnownSpeakerSuggestions::Off;
  const CandidateSeeds seeds = seed_candidate_speakers(*state.db, meeting_id, level);
  load_matcher_references(*state.active_matcher, *state.db, seeds.expected);
  load_matcher_references(*state.candidate_matcher, *state.db, seeds.frequent);
  bind_roster(state, meeting_id);
}

AutoEnrolResult AppRecordingSpeakerWork::auto_enrol(AppHandle& app, std::string_view meeting_id,
                                                    const engine::EnrolSource& audio,
                                                    double offset) {
  auto state = library_state(app);
  if (!state) return {};
  // A data file takes precedence over ready-made windows. Only the file's extractor is built with
  // the offset, but enrolment receives the offset in both cases.
  const ClipExtractor extractor =
      audio.data_file ? session_audio_window(*audio.data_file, offset) : audio.windows;
  // With neither a file nor windows there is nothing to cut clips from, so the result is the
  // default one.
  if (!extractor) return {};
  return speaker::auto_enrol(*state, *state->active_matcher, meeting_id, extractor, offset);
}

// Needs the state only for the voice reference directory, so it also runs without a database.
bool AppRecordingSpeakerWork::archive_voiceref_audio(AppHandle& app, std::string_view meeting_id,
                                                     const std::filesystem::path& data_file,
                                                     double offset) {
  auto state = app.state();
  if (!state) return false;
  return speaker::archive_voiceref_audio(data_file, state->voicerefs_dir, meeting_id, offset);
}

void AppRecordingSpeakerWork::emit_enrol_outcomes(AppHandle& app, std::string_view meeting_id,
                                                  const AutoEnrolResult& outcome) {
  speaker::emit_enrol_outcomes(app, meeting_id, outcome);
}

void AppRecordingSpeakerWork::run_anchor_sweep(AppHandle& app, std::string_view meeting_id) {
  anchor_pass(app, meeting_id);
}

void AppRecordingSpeakerWork::queue_row_maybes(AppHandle& app, std::string_view meeting_id) {
  auto state = app.state();
  if (!state) return;
  // The queue function takes a list of ids, so the single meeting is wrapped in an array of one.
  const std::string ids[] = {std::string(meeting_id)};
  enqueue_row_maybes(*state->row_maybes, ids);
}

// Without a library the matchers and roster stay as they were.
void AppRecordingSpeakerWork::prime_matchers_for_meeting(AppHandle& app,
                                                         std::string_view meeting_id) {
  if (auto state = library_state(app)) load_session_matchers(*state, meeting_id);
}

// Shares release_roster with the deletion hook below, so both paths spare a roster that is bound
// to another meeting.
void AppRecordingSpeakerWork::forget_meeting_roster(AppHandle& app, std::string_view meeting_id) {
  if (auto state = app.state()) release_roster(*state->live_roster, meeting_id);
}

void AppMeetingRosterHook::forget_meeting_roster(std::string_view meeting_id) {
  if (auto state = app_.state()) release_roster(*state->live_roster, meeting_id);
}

// Drops candidates held in memory, so no database is needed.
void AppRowMaybeCacheHook::forget_meeting(std::string_view meeting_id) {
  if (auto state = app_.state()) state->received_candidates->forget_meeting(meeting_id);
}

} // namespace vorma::app::speaker
