#include "app/speaker/store/lock_proposals.h"

#include <memory>
#include <optional>
#include <utility>

#include "app/commands/command_context.h"
#include "app/database/invalidation.h"
#include "app/database/pool.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/speaker/live_roster.h"
#include "app/speaker/matcher_scoring.h"
#include "app/speaker/store/announcements.h"
#include "app/speaker/store/channel_sweep.h"
#include "app/speaker/store/channels.h"
#include "vorma-core/log.h"

namespace vorma::app::speaker::store {
namespace {

constexpr std::string_view kTarget = "vorma_app::database::commands::lock_proposals";

using session::LockProposal;

// One locked channel of an accepted proposal and the lines its sweep changed.
struct LockedChannel {
  std::string channel;
  AssignmentBatch changes;
};

OrderedJson meeting_payload(std::string_view meeting_id) {
  OrderedJson payload = OrderedJson::object();
  payload["meetingId"] = std::string(meeting_id);
  return payload;
}

void emit_dismissed(AppHandle& app, std::string_view meeting_id) {
  (void)database::emit_to_windows(app, "meeting:lock_proposal_dismissed",
                                  meeting_payload(meeting_id));
}

// Whether each lock's channel roster is still exactly its speaker.
Result<bool> proposal_still_holds(database::DbPool& pool, const LockProposal& proposal) {
  for (const auto& lock : proposal.locks) {
    VORMA_ASSIGN_OR_RETURN(auto roster,
                           load_channel_roster(pool, proposal.meeting_id, lock.channel));
    if (roster.size() != 1 || roster.front() != lock.speaker_id) return false;
  }
  return true;
}

// Locks the proposal's channels that are not locked yet, in one sweep.
Result<std::vector<LockedChannel>> lock_proposed_channels(database::DbPool& pool,
                                                          const LockProposal& proposal) {
  std::vector<ParticipantChange> changes;
  std::vector<LockEntry> entries;
  for (const auto& lock : proposal.locks) {
    VORMA_ASSIGN_OR_RETURN(bool locked, is_channel_locked(pool, proposal.meeting_id, lock.channel));
    if (locked) continue;
    changes.push_back(ParticipantChange{lock.speaker_id, lock.channel});
    entries.push_back(LockEntry{lock.channel, LockMode::Lock});
  }
  std::vector<LockedChannel> locked;
  if (entries.empty()) return locked;
  auto swept = sweep_locked_channels(pool, proposal.meeting_id, changes, entries);
  if (!swept) return fail("Failed to lock channels: {}", swept.error().message);
  for (std::size_t i = 0; i < entries.size(); ++i)
    locked.push_back(LockedChannel{entries[i].channel, i < swept->channel_changes.size()
                                                           ? swept->channel_changes[i]
                                                           : AssignmentBatch{}});
  return locked;
}

// The acceptance found the proposal no longer holds: back to Open, unless the
// live code withdrew or replaced it meanwhile.
void withdraw_stale(AppHandle& app, LiveRoster& roster, const LockProposal& copy) {
  bool taken = false;
  {
    auto data = roster.lock();
    taken = take_lock_proposal_if_matches(data->proposal, copy);
  }
  if (!taken) return;
  log::info(kTarget, "lock_proposal: accept withdrew a proposal that no longer holds");
  emit_dismissed(app, copy.meeting_id);
}

} // namespace

OrderedJson write_lock_proposal_json(const session::LockProposal& proposal) {
  OrderedJson locks = OrderedJson::array();
  for (const auto& lock : proposal.locks) {
    OrderedJson item = OrderedJson::object();
    item["channel"] = lock.channel;
    item["speakerId"] = lock.speaker_id;
    item["label"] = optional_json(lock.label);
    item["color"] = lock.color;
    locks.push_back(std::move(item));
  }
  OrderedJson json = OrderedJson::object();
  json["meetingId"] = proposal.meeting_id;
  json["kind"] = proposal.kind;
  json["locks"] = std::move(locks);
  return json;
}

std::vector<std::string> dismiss_channel_suggestions(LiveRoster& roster,
                                                     std::string_view meeting_id,
                                                     std::string_view source) {
  std::vector<std::string> removed, cleared;
  auto data = roster.lock();
  if (data->meeting_id != meeting_id) return removed;
  for (auto it = data->entries.begin(); it != data->entries.end();) {
    RosterEntry& entry = it->second;
    const bool heard_here = entry.evidence && entry.evidence->channel == source;
    if (!heard_here || entry.kind == RosterKind::Asserted) {
      ++it;
    } else if (entry.kind == RosterKind::Maybe) {
      removed.push_back(entry.speaker_id);
      it = data->entries.erase(it);
    } else {
      // A participant stays; only the suggestion that it is speaking goes.
      cleared.push_back(entry.speaker_id);
      entry.kind = RosterKind::Asserted;
      entry.evidence.reset();
      ++it;
    }
  }
  removed.insert(removed.end(), cleared.begin(), cleared.end());
  return removed;
}

CommandResult db_get_lock_proposal_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  std::optional<LockProposal> pending;
  {
    auto roster = state->live_roster->lock();
    if (roster->meeting_id == meeting_id) pending = clone_lock_proposal(roster->proposal);
  }
  if (!pending) return OrderedJson();
  return write_lock_proposal_json(*pending);
}

CommandResult db_dismiss_lock_proposal_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  bool was_pending = false;
  {
    auto roster = state->live_roster->lock();
    if (roster->meeting_id != meeting_id) return OrderedJson();
    // Closed even when nothing is pending: the user does not want one for this meeting.
    was_pending = close_lock_proposal(roster->proposal);
  }
  if (was_pending) emit_dismissed(call.app(), meeting_id);
  return OrderedJson();
}

CommandResult accept_lock_proposal(CommandContext& call, const BatchAnnouncer& announce) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  AppHandle& app = call.app();
  LiveRoster& roster = *state->live_roster;

  // A copy: the roster lock is never held across database work.
  std::optional<LockProposal> copy;
  {
    auto data = roster.lock();
    if (data->meeting_id == meeting_id) copy = clone_lock_proposal(data->proposal);
  }
  if (!copy) return OrderedJson();

  // One that no longer holds, or cannot be checked, goes back to Open.
  auto checked = run_blocking<Result<bool>>(app, [pool, copy]() -> Result<Result<bool>> {
    // The read's own failure travels inside: the outer one is the task's.
    return Result<Result<bool>>(std::in_place, proposal_still_holds(*pool, *copy));
  });
  bool holds = false;
  if (!checked)
    log::warn(kTarget, "lock_proposal: accept roster check failed: {}", checked.error().message);
  else if (!*checked)
    log::warn(kTarget, "lock_proposal: accept could not read the roster: {}",
              checked->error().message);
  else
    holds = **checked;
  if (!holds) {
    withdraw_stale(app, roster, *copy);
    return OrderedJson();
  }

  // Taken only if the live code did not withdraw or replace it meanwhile.
  {
    auto data = roster.lock();
    if (!take_lock_proposal_if_matches(data->proposal, *copy)) return OrderedJson();
    close_lock_proposal(data->proposal);
  }

  // The locks, in one sweep; a task that cannot be joined still drops the proposal.
  auto step = run_blocking<Result<std::vector<LockedChannel>>>(
      app, [pool, copy]() -> Result<Result<std::vector<LockedChannel>>> {
        return Result<Result<std::vector<LockedChannel>>>(std::in_place,
                                                          lock_proposed_channels(*pool, *copy));
      });
  if (!step) {
    emit_dismissed(app, meeting_id);
    return std::unexpected(step.error());
  }
  const std::vector<LockedChannel> locked =
      *step ? std::move(**step) : std::vector<LockedChannel>{};

  // Per channel: its lines, then the suggestions the lock has settled.
  Status announced;
  for (const auto& channel : locked) {
    announced = announce(app, channel.changes);
    // The locks are written: the events below still go out, so that the
    // page drops the proposal and shows the locks.
    if (!announced) break;
    auto word = channel_word(channel.channel);
    if (!word) continue;
    for (const auto& speaker_id : dismiss_channel_suggestions(roster, meeting_id, *word)) {
      OrderedJson payload = meeting_payload(meeting_id);
      payload["speakerId"] = speaker_id;
      (void)database::emit_to_windows(app, "speaker:candidate_dismissed", payload);
    }
  }

  // The chrome shows the locks and the page drops the proposal.
  if (!locked.empty())
    database::emit_db_invalidated(
        app, {database::DbDomain::MeetingChrome, database::DbDomain::Participants});
  emit_dismissed(app, meeting_id);
  VORMA_TRY(*step);
  VORMA_TRY(announced);
  return OrderedJson();
}

CommandResult db_accept_lock_proposal_command(CommandContext& call) {
  return accept_lock_proposal(call, announce_batch_assigned);
}

} // namespace vorma::app::speaker::store
