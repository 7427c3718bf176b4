/*
 * Carries out the participant commands: arguments are read, the database work runs inside
 * `run_blocking`, and the windows hear of a change after it is stored. Adding a participant and
 * pinning one meet in `add_participant_and_apply`, where `inserted` decides whether lines are
 * re-matched and locked channels swept again. Locking takes its own path: sweep, withdraw
 * suggestions, announce, then enrol voices in the background. The steps share the pool, the active
 * matcher, the live roster and the received suggestions through `AppState`.
 */
#include "app/speaker/store/participant_commands.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/command_context.h"
#include "app/database/invalidation.h"
#include "app/database/pool.h"
#include "app/engine/persistence/lock_proposal.h"
#include "app/frame/blocking.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/meetings/people_titles.h"
#include "app/session/session.h"
#include "app/speaker/effective_vocabulary.h"
#include "app/speaker/live_roster.h"
#include "app/speaker/matcher.h"
#include "app/speaker/matcher_mutations.h"
#include "app/speaker/received/received.h"
#include "app/speaker/store/announcements.h"
#include "app/speaker/store/channel_sweep.h"
#include "app/speaker/store/channels.h"
#include "app/speaker/store/lock_proposals.h"
#include "app/speaker/store/participants.h"
#include "app/speaker/user_commands.h"
#include "app/speaker/voice_refs/anchor_sweep.h"
#include "app/speaker/voice_refs/channel_lock_sweep.h"
#include "app/speaker/voice_refs/rematch.h"
#include "app/speaker/voice_refs/retro_lock_enrol.h"
#include "vorma-core/log.h"

namespace vorma::app::speaker::store {
namespace {

constexpr std::string_view kTarget = "vorma_app::commands::participants";

// Tests the state and its pool together, so a caller that got a value can dereference `state->db`
// at once. The returned pointer also keeps the state alive while the caller works.
Result<std::shared_ptr<AppState>> library_state(AppHandle& app) {
  auto state = app.state();
  if (!state || !state->db) return fail("The library database is not open");
  return state;
}

// The emit's result is dropped on purpose: the lock behind the dismissal is already stored, and a
// window that misses the event must not turn the command into a failure.
void emit_candidate_dismissed(AppHandle& app, std::string_view meeting_id,
                              std::string_view speaker_id) {
  OrderedJson payload = OrderedJson::object();
  payload["meetingId"] = std::string(meeting_id);
  payload["speakerId"] = std::string(speaker_id);
  (void)database::emit_to_windows(app, "speaker:candidate_dismissed", payload);
}

OrderedJson participant_channels_json(const std::vector<ParticipantChannel>& channels) {
  // Begins as an array, so a meeting without participants answers [] and not null. An unpinned
  // participant keeps its entry, with a null channel.
  OrderedJson list = OrderedJson::array();
  for (const ParticipantChannel& entry : channels) {
    OrderedJson json = OrderedJson::object();
    json["speakerId"] = entry.speaker_id;
    json["channel"] = optional_json(entry.channel);
    list.push_back(std::move(json));
  }
  return list;
}

// The pin and the locked channels' lines, one transaction (by the sweep).
Result<SweepOutcome> pin_participant(database::DbPool& pool, std::string_view meeting_id,
                                     std::string_view speaker_id,
                                     const std::optional<std::string>& channel) {
  // The sweep takes a list of changes; a pin is a list of one. An empty `channel` in it asks for
  // the pin to be removed.
  const ParticipantChange changes[] = {{std::string(speaker_id), channel}};
  VORMA_ASSIGN_OR_RETURN(auto outcome, channel_locks_for_meeting(pool, meeting_id, changes));
  // The command reads the first previous channel without a check of its own, so an empty list has
  // to end here as an error.
  if (outcome.previous_channels.empty()) return fail("participant pin produced no upsert");
  return outcome;
}

// The channel's re-attributed lines, or nothing when the lock already has
// the asked value.
Result<std::optional<AssignmentBatch>> set_channel_lock(database::DbPool& pool,
                                                        std::string_view meeting_id,
                                                        std::string_view channel, bool locked) {
  // No value and an empty batch mean different things to the caller. Asking for `locked` on a
  // locked channel gives no value and no event; a real change that moves no lines gives an empty
  // batch, and the chrome is still refreshed.
  VORMA_ASSIGN_OR_RETURN(bool current, is_channel_locked(pool, meeting_id, channel));
  if (current == locked) return std::optional<AssignmentBatch>();
  // Only locking needs somebody on the channel, since a locked channel's lines go to its roster.
  // The check stands before the sweep so that a refusal leaves the stored flag as it was.
  if (locked) {
    VORMA_ASSIGN_OR_RETURN(auto roster, load_channel_roster(pool, meeting_id, channel));
    if (roster.empty()) return fail("Cannot lock a channel with no participants.");
  }
  VORMA_ASSIGN_OR_RETURN(auto batch, channel_lock_sweep(pool, meeting_id, channel, locked));
  return std::optional<AssignmentBatch>(std::move(batch));
}

} // namespace

// The answer holds for this moment only. `add_participant_and_apply` takes it as a parameter, so
// all its steps follow one answer even when the recording stops between them.
bool meeting_is_live(AppHandle& app, std::string_view meeting_id) {
  auto state = app.state();
  if (!state || !state->session) return false;
  return session::active_meeting_id(*state->session) == meeting_id;
}

Result<AssignmentBatch> rematch_for_added_participant(database::DbPool& pool,
                                                      SpeakerMatcher& live_matcher,
                                                      std::string_view meeting_id,
                                                      std::string_view speaker_id, bool inserted,
                                                      bool is_live) {
  if (!inserted) return AssignmentBatch{};
  // The recording's own lines keep matching the new participant from now on.
  if (is_live && !matcher_has_speaker(live_matcher, speaker_id))
    promote_speaker(live_matcher, pool, speaker_id);
  // A matcher made for this meeting alone: re-matching an ended meeting leaves the recording's
  // matcher untouched. It must be built after the participant's row is stored, which both callers
  // see to.
  auto working = build_meeting_matcher(pool, meeting_id);
  // A speaker without a usable voice is absent from the matcher and could win no line, so the
  // other lines are not scored again for nothing.
  if (!matcher_has_speaker(*working, speaker_id)) return AssignmentBatch{};
  return rematch_meeting(pool, *working, meeting_id);
}

Result<std::size_t> add_participant_and_apply(AppHandle& app, std::string_view meeting_id,
                                              std::string_view speaker_id, bool inserted,
                                              bool is_live) {
  VORMA_ASSIGN_OR_RETURN(auto state, library_state(app));
  // The pool and the two strings are held as locals because the jobs below capture by reference;
  // each job's result is awaited here, so they outlive it.
  const std::shared_ptr<database::DbPool> pool = state->db;
  const std::string meeting(meeting_id);
  const std::string speaker(speaker_id);

  // Received suggestions belong to meetings that are not being recorded; a live meeting's are on
  // the roster, handled below. With ana and bo pending, adding ana leaves bo. Someone who was
  // already a participant changes neither.
  if (inserted && !is_live && state->received_candidates)
    dismiss_received_candidate(*state->received_candidates, app, meeting, speaker);
  if (inserted && is_live) {
    // A suggestion of the speaker becomes a confirmed participant.
    (void)dismiss_roster_candidate(app, meeting, speaker);
    // The meeting's vocabulary carries its participants' group terms.
    refresh_vocabulary_for_meeting_async(app, meeting);
  }

  const std::shared_ptr<SpeakerMatcher> live_matcher = state->active_matcher;
  // A failure here returns before the locks, the announcements and the title. The participant's
  // row was committed by the caller and stays.
  VORMA_ASSIGN_OR_RETURN(AssignmentBatch rematched, run_blocking<AssignmentBatch>(app, [&] {
                           return rematch_for_added_participant(*pool, *live_matcher, meeting,
                                                                speaker, inserted, is_live);
                         }));

  if (inserted) {
    // Comes after the re-match, so the sweep works on lines that already carry the new
    // participant's matches.
    VORMA_ASSIGN_OR_RETURN(ChannelLocksResult relocked, run_blocking<ChannelLocksResult>(app, [&] {
                             return apply_channel_locks(*pool, meeting);
                           }));
    // A lock that lost its last participant changes what the meeting's chrome shows, beyond the
    // lines themselves.
    if (relocked.lost_roster)
      database::emit_db_invalidated(app, {database::DbDomain::MeetingChrome});
    for (const AssignmentBatch& batch : relocked.channel_changes)
      VORMA_TRY(announce_batch_assigned(app, batch));
    // The participant and the swept lines are stored: a hint that fails is only logged.
    if (auto hinted = apply_copied_lock_hints_and_announce(app, meeting); !hinted)
      log::error(kTarget, "participants: lock hints failed (meeting={}): {}", meeting,
                 hinted.error().message);
  }

  // Not tied to `inserted`: a participant who was already there may have been moved to another
  // channel, and a proposal that gave that channel to one speaker may no longer hold.
  if (is_live) engine::withdraw_lock_proposals(app, meeting);

  // Runs as a blocking job because the announcement is given the pool. An empty batch, as for an
  // existing participant, emits nothing.
  VORMA_TRY(run_blocking(app, [&]() -> Status {
    emit_batch_assigned(app, *pool, rematched);
    return {};
  }));
  meetings::refresh_people_title(app, {meeting});
  // Counts the re-match only; lines moved by the channel sweep are announced above but not added
  // here.
  return rematched.assignments.size();
}

Result<std::size_t> add_meeting_participant(AppHandle& app, std::string_view meeting_id,
                                            std::string_view speaker_id) {
  VORMA_ASSIGN_OR_RETURN(auto state, library_state(app));
  const std::shared_ptr<database::DbPool> pool = state->db;
  // The insert is committed before the follow-up begins. For an existing participant `inserted` is
  // false even if a removal mark was cleared, so no lines are re-matched.
  VORMA_ASSIGN_OR_RETURN(ParticipantInsert added, run_blocking<ParticipantInsert>(app, [&] {
                           return insert_participant_clearing_removal(*pool, meeting_id,
                                                                      speaker_id);
                         }));
  return add_participant_and_apply(app, meeting_id, speaker_id, added.inserted,
                                   meeting_is_live(app, meeting_id));
}

CommandResult db_list_meeting_participants_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  VORMA_ASSIGN_OR_RETURN(auto speakers, run_blocking<std::vector<Speaker>>(call.app(), [&] {
                           return list_meeting_participants(*pool, meeting_id);
                         }));
  OrderedJson list = OrderedJson::array();
  for (const Speaker& speaker : speakers)
    list.push_back(serialize_speaker(speaker));
  return list;
}

CommandResult db_list_meeting_participant_channels_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  VORMA_ASSIGN_OR_RETURN(auto channels,
                         run_blocking<std::vector<ParticipantChannel>>(call.app(), [&] {
                           return list_meeting_participant_channels(*pool, meeting_id);
                         }));
  return participant_channels_json(channels);
}

CommandResult db_set_meeting_participant_channel_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto speaker_id, call.arg<std::string>("speakerId"));
  // A null channel arrives as an empty optional and removes the pin.
  VORMA_ASSIGN_OR_RETURN(auto channel, call.optional_arg<std::string>("channel"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  AppHandle& app = call.app();

  // The sweep's transaction writes the pin (clearing a removal, inserting
  // the row when missing) together with the locked channels' lines.
  VORMA_ASSIGN_OR_RETURN(SweepOutcome swept, run_blocking<SweepOutcome>(app, [&] {
                           return pin_participant(*pool, meeting_id, speaker_id, channel);
                         }));
  // One change went in, so the first entry is this speaker's state from before the sweep. The row
  // exists by now in either case, and only this entry can tell a new participant from an old one.
  const PreviousChannel& previous = swept.previous_channels.front();
  const bool inserted = !previous.was_participant;

  // From "mic" to "mic" nothing is sent; from "mic" to "system" or to null the lists are
  // invalidated. `inserted` is tested separately because a new participant without a pin has no
  // channel before or after, which would look unchanged.
  if (inserted || swept.lost_roster || previous.channel != channel) {
    std::vector<database::DbDomain> domains = {database::DbDomain::Meetings,
                                               database::DbDomain::Upcoming,
                                               database::DbDomain::Participants};
    if (swept.lost_roster) domains.push_back(database::DbDomain::MeetingChrome);
    database::emit_db_invalidated(app, domains);
  }
  for (const AssignmentBatch& batch : swept.channel_changes)
    VORMA_TRY(announce_batch_assigned(app, batch));

  // The row is already written, so nothing is inserted again; passing `inserted` on is what gets a
  // newly pinned speaker re-matched like any other addition.
  VORMA_TRY(add_participant_and_apply(app, meeting_id, speaker_id, inserted,
                                      meeting_is_live(app, meeting_id)));
  return OrderedJson();
}

CommandResult db_set_meeting_channel_locked_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto channel, call.arg<std::string>("channel"));
  VORMA_ASSIGN_OR_RETURN(bool locked, call.arg<bool>("locked"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<AppState> state, call.state());
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  AppHandle& app = call.app();

  VORMA_ASSIGN_OR_RETURN(auto swept, run_blocking<std::optional<AssignmentBatch>>(app, [&] {
                           return set_channel_lock(*pool, meeting_id, channel, locked);
                         }));
  if (!swept) return OrderedJson();

  // Sent even when the batch is empty, since the lock itself has changed.
  database::emit_db_invalidated(app, {database::DbDomain::MeetingChrome});
  if (locked && state->live_roster) {
    // A locked channel's lines belong to its roster: no more suggestions there.
    if (auto source = channel_word(channel)) {
      // The command and the roster name channels differently: "mic" here is "microphone" there,
      // and `channel_word` translates. Each speaker dropped from the roster gets its own event;
      // suggestions on the other channel stay.
      for (const std::string& speaker_id :
           dismiss_channel_suggestions(*state->live_roster, meeting_id, *source))
        emit_candidate_dismissed(app, meeting_id, speaker_id);
    }
  }
  VORMA_TRY(announce_batch_assigned(app, *swept));

  // The recording enrols its own voices as it goes; a finished meeting's
  // newly locked channel is enrolled from its stored audio.
  if (locked && !meeting_is_live(app, meeting_id)) {
    // The command answers without waiting for the enrolment. The state, the meeting id and the
    // channel are copied into the job because they would end with this call; `app` is held by
    // reference and has to outlive the job.
    app.runtime().spawn_blocking(
        [&app, state, meeting_id, channel] { retro_lock_enrol(app, *state, meeting_id, channel); });
  }
  return OrderedJson();
}

} // namespace vorma::app::speaker::store
