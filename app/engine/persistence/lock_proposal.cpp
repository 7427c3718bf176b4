#include "app/engine/persistence/lock_proposal.h"

#include <exception>
#include <map>

#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {
namespace {

constexpr std::string_view kTarget = "vorma_app::engine::persistence::lock_proposal";

session::ProposedLock lock_for(std::string channel, const speaker::MatchedSpeaker& row) {
  return session::ProposedLock{std::move(channel), row.speaker_id, row.label, row.color};
}

OrderedJson proposal_json(const session::LockProposal& proposal) {
  OrderedJson locks = OrderedJson::array();
  for (const auto& lock : proposal.locks) {
    OrderedJson item = OrderedJson::object();
    item["channel"] = lock.channel;
    item["speakerId"] = lock.speaker_id;
    item["label"] = optional_json(lock.label);
    item["color"] = lock.color;
    locks.push_back(std::move(item));
  }
  OrderedJson payload = OrderedJson::object();
  payload["meetingId"] = proposal.meeting_id;
  payload["kind"] = proposal.kind;
  payload["locks"] = std::move(locks);
  return payload;
}

} // namespace

std::optional<session::LockProposal>
build_lock_proposal(std::string_view meeting_id, std::span<const speaker::MatchedSpeaker> rows,
                    bool mic_locked, bool system_locked) {
  std::vector<const speaker::MatchedSpeaker*> mic, system;
  for (const auto& row : rows) {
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
  if (proposal.locks.empty()) return std::nullopt;
  return proposal;
}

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
  return database::emit_to_windows(app, "meeting:lock_proposal_suggested", proposal_json(proposal));
}

void withdraw_contradicted_lock_proposal(AppHandle& app, std::string_view meeting_id) {
  auto state = app.state();
  if (!state || !state->session) return;
  std::optional<session::LockProposal> pending =
      state->session->lock_session()->pending_lock_proposal;
  if (!pending || pending->meeting_id != meeting_id) return;

  auto holds = lock_proposal_holds(*speaker::live_speaker_services_of(app), *pending);
  if (!holds) {
    log::warn(kTarget, "lock_proposal: channel_roster failed: {}", holds.error().message);
    return;
  }
  if (*holds) return;

  bool cleared = false;
  {
    // The other source's dispatch may have replaced or withdrawn it meanwhile.
    auto session = state->session->lock_session();
    if (session->pending_lock_proposal == pending) {
      session->pending_lock_proposal.reset();
      cleared = true;
    }
  }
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
  app.runtime().spawn_blocking([&app, meeting_id = std::move(meeting_id)] {
    try {
      withdraw_contradicted_lock_proposal(app, meeting_id);
    } catch (const std::exception& e) {
      log::warn(kTarget, "lock_proposal: withdraw task failed: {}", e.what());
    }
  });
}

Result<speaker::SweepResult>
pin_and_sweep_locked_channels(speaker::LiveSpeakerServices& speakers, std::string_view meeting_id,
                              std::span<const speaker::ChannelPin> pins) {
  std::vector<std::string> locked;
  for (std::string_view channel : {"mic", "system"}) {
    VORMA_ASSIGN_OR_RETURN(bool is_locked, speakers.is_channel_locked(meeting_id, channel));
    if (is_locked) locked.emplace_back(channel);
  }
  return speakers.sweep_locked_channels(meeting_id, pins, locked);
}

std::optional<speaker::store::ParticipantChannel>
take_participant_entry(std::vector<speaker::store::ParticipantChannel>& entries,
                       std::string_view speaker_id) {
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->speaker_id != speaker_id) continue;
    auto entry = std::move(*it);
    entries.erase(it);
    return entry;
  }
  return std::nullopt;
}

} // namespace vorma::app::engine
