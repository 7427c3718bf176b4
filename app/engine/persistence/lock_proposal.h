// Channel-lock proposals: once a channel has clearly carried one voice for
// long enough the user is offered to lock it (one-on-one, solo system, solo
// microphone); the proposal is withdrawn as soon as the channels stop
// looking that way. Also the pin-and-sweep that re-attributes a meeting's
// lines after a channel pin.
//
//   if (auto proposal = build_lock_proposal(meeting_id, rows, mic_locked, system_locked)) ...
//   withdraw_contradicted_lock_proposal(app, meeting_id);
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/session/session_state.h"
#include "app/speaker/live_speaker_services.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::engine {

std::optional<session::LockProposal>
build_lock_proposal(std::string_view meeting_id, std::span<const speaker::MatchedSpeaker> rows,
                    bool mic_locked, bool system_locked);

// Every lock's channel roster holds exactly its proposed speaker.
Result<bool> lock_proposal_holds(speaker::LiveSpeakerServices& speakers,
                                 const session::LockProposal& proposal);

Status emit_lock_proposal_suggested(AppHandle& app, const session::LockProposal& proposal);

// Withdraws the pending proposal of `meeting_id` from the live roster's slot
// (back to Open) when a lock no longer holds.
void withdraw_contradicted_lock_proposal(AppHandle& app, std::string_view meeting_id);

// The same on the blocking pool, waited for (after a manual reassignment or a
// participant change); a failed task is logged.
void withdraw_lock_proposals(AppHandle& app, std::string meeting_id);

// Reads both channels' locks and hands the pins and the locked channels to the sweep.
Result<speaker::SweepResult>
pin_and_sweep_locked_channels(speaker::LiveSpeakerServices& speakers, std::string_view meeting_id,
                              std::span<const speaker::ChannelPin> pins);

// Takes out of `entries` the first participant whose speaker id is `speaker_id`.
std::optional<speaker::store::ParticipantChannel>
take_participant_entry(std::vector<speaker::store::ParticipantChannel>& entries,
                       std::string_view speaker_id);

} // namespace vorma::app::engine
