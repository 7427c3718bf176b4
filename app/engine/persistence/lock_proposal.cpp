/*
 * Builds a proposal to lock a channel to its single matched voice, checks it against the channel
 * rosters, and withdraws it once a roster disagrees. The pending proposal lives in the shared live
 * roster, whose lock is held only to copy or clear it, never while rosters are loaded or windows
 * notified. Two further helpers sweep the locked channels of a meeting and take one participant's
 * entry out of a list.
 */
#include "app/engine/persistence/lock_proposal.h"

#include <map>

#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/speaker/live_roster.h"
#include "app/speaker/store/lock_proposals.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {
namespace {

constexpr std::string_view kTarget = "vorma_app::engine::persistence::lock_proposal";

session::ProposedLock lock_for(std::string channel, const speaker::MatchedSpeaker& row) {
  return session::ProposedLock{std::move(channel), row.speaker_id, row.label, row.color};
}

} // namespace

// Counts the matched rows per source. One microphone row and three system rows give "soloMic" with
// a mic lock; one of each gives "oneOnOne", with just the system lock if mic is already locked.
// Two or more on both sides, or none on one, give nothing.
std::optional<session::LockProposal>
build_lock_proposal(std::string_view meeting_id, std::span<const speaker::MatchedSpeaker> rows,
                    bool mic_locked, bool system_locked) {
  std::vector<const speaker::MatchedSpeaker*> mic, system;
  for (const auto& row : rows) {
    // Rows say "microphone" where locks and rosters say "mic"; rows of other sources are not
    // counted.
    if (row.source == "microphone")
      mic.push_back(&row);
    else if (row.source == "system")
      system.push_back(&row);
  }
  session::LockProposal proposal;
  proposal.meeting_id = std::string(meeting_id);
  if (mic.size() == 1 && system.size() == 1) {
    proposal.kind = "oneOnOne";
    if (!mic_locked) proposal.locks.push_back(lock_for("mic", *mic.front()));
    if (!system_locked) proposal.locks.push_back(lock_for("system", *system.front()));
  } else if (mic.size() == 1 && system.size() >= 2) {
    proposal.kind = "soloMic";
    if (!mic_locked) proposal.locks.push_back(lock_for("mic", *mic.front()));
  } else if (mic.size() >= 2 && system.size() == 1) {
    proposal.kind = "soloSystem";
    if (!system_locked) proposal.locks.push_back(lock_for("system", *system.front()));
  }
  // Also covers a recognised kind whose channels are all locked already.
  if (proposal.locks.empty()) return std::nullopt;
  return proposal;
}

// Holds while each proposed channel's roster is exactly the proposed speaker; an empty roster
// fails too. A roster that cannot be loaded is returned as an error, not as false.
Result<bool> lock_proposal_holds(speaker::LiveSpeakerServices& speakers,
                                 const session::LockProposal& proposal) {
  for (const auto& lock : proposal.locks) {
    VORMA_ASSIGN_OR_RETURN(auto roster,
                           speakers.load_channel_roster(proposal.meeting_id, lock.channel));
    if (roster.size() != 1 || roster.front() != lock.speaker_id) return false;
  }
  return true;
}

Status emit_lock_proposal_suggested(AppHandle& app, const session::LockProposal& proposal) {
  return database::emit_to_windows(app, "meeting:lock_proposal_suggested",
                                   speaker::store::write_lock_proposal_json(proposal));
}

// Works in three steps: copy the proposal under the lock, check it unlocked, then lock again and
// clear it only if it is still the same one.
void withdraw_contradicted_lock_proposal(AppHandle& app, std::string_view meeting_id) {
  auto state = app.state();
  if (!state) return;
  std::optional<session::LockProposal> pending;
  {
    auto roster = state->live_roster->lock();
    if (roster->meeting_id == meeting_id) pending = speaker::clone_lock_proposal(roster->proposal);
  }
  if (!pending || pending->meeting_id != meeting_id) return;

  auto holds = lock_proposal_holds(*speaker::live_speaker_services_of(app), *pending);
  if (!holds) {
    // A failed check proves nothing against the proposal, so it stays pending.
    log::warn(kTarget, "lock_proposal: channel_roster failed: {}", holds.error().message);
    return;
  }
  if (*holds) return;

  bool cleared = false;
  {
    // The other source's dispatch, or the user, may have replaced, taken or
    // closed it meanwhile.
    auto roster = state->live_roster->lock();
    cleared = speaker::take_lock_proposal_if_matches(roster->proposal, *pending);
  }
  // Without a clear by this call there is nothing to announce, so windows are not told to dismiss
  // a newer proposal.
  if (!cleared) return;
  log::info(kTarget,
            "lock_proposal: withdrew {} for meeting {}, a channel no longer holds only its "
            "proposed voice",
            pending->kind, speaker::short_id(meeting_id));
  OrderedJson payload = OrderedJson::object();
  payload["meetingId"] = std::string(meeting_id);
  (void)database::emit_to_windows(app, "meeting:lock_proposal_dismissed", payload);
}

void withdraw_lock_proposals(AppHandle& app, std::string meeting_id) {
  // The task reports success even when the roster check fails, since that is logged inside; an
  // error here comes from running the task itself.
  auto done = run_blocking(app, [&app, meeting_id = std::move(meeting_id)]() -> Status {
    withdraw_contradicted_lock_proposal(app, meeting_id);
    return {};
  });
  if (!done) log::warn(kTarget, "lock_proposal: withdraw task failed: {}", done.error().message);
}

Result<speaker::SweepResult>
pin_and_sweep_locked_channels(speaker::LiveSpeakerServices& speakers, std::string_view meeting_id,
                              std::span<const speaker::ChannelPin> pins) {
  std::vector<std::string> locked;
  for (std::string_view channel : {"mic", "system"}) {
    // An error on either channel returns before the sweep, so it never runs on a partial list of
    // locked channels.
    VORMA_ASSIGN_OR_RETURN(bool is_locked, speakers.is_channel_locked(meeting_id, channel));
    if (is_locked) locked.emplace_back(channel);
  }
  return speakers.sweep_locked_channels(meeting_id, pins, locked);
}

// Takes the first entry for the speaker and keeps the others in order; a duplicate stays for a
// later call.
std::optional<speaker::store::ParticipantChannel>
take_participant_entry(std::vector<speaker::store::ParticipantChannel>& entries,
                       std::string_view speaker_id) {
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->speaker_id != speaker_id) continue;
    auto entry = std::move(*it);
    // Invalidates the iterator, so the loop must end here.
    entries.erase(it);
    return entry;
  }
  return std::nullopt;
}

} // namespace vorma::app::engine
