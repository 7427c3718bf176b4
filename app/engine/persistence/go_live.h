// The go-live of a session: the staged start becomes the live recording. The
// meeting row moves to 'recording' (or is created) in one transaction, then
// the session's live meeting, call tracking and per-recording state are set.
//
//   auto live = persist_session_start(app, /*live=*/true, start_stamp);
//   if (!live) abort_start();
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "app/engine/engine_neighbours.h" // GoLiveRecord
#include "app/engine/persistence/start_types.h"
#include "app/meetings/meeting_provenance.h" // StartCause
#include "vorma-core/error.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::engine {

// The wall clock of a go-live (seconds since the Unix epoch); tests fix it.
struct GoLiveHooks {
  std::function<double()> now;
};

// Nothing when no start was staged or the database step failed (the staged
// start is then cleared). `live` false is an imported file: no start cause,
// no channel locks, no call tracking.
std::optional<GoLiveRecord> persist_session_start(AppHandle& app, bool live,
                                                  std::uint64_t start_stamp);
std::optional<GoLiveRecord> persist_session_start(AppHandle& app, bool live,
                                                  std::uint64_t start_stamp,
                                                  const GoLiveHooks& hooks);

// The cause a live start stores: Passive and OfferedCall "callDetected",
// OfferedReminder "reminder", User and UserJoin "user", Recovery none.
std::optional<meetings::StartCause> start_cause_of(StartOrigin origin);

// On the caller's transaction: a meeting held in a room (no meeting link, no
// conferencing provider, no detected app, started by the user or from a
// reminder) hears its invited attendees on the microphone, so their
// participant rows without a channel are pinned to 'mic'. Only attendees bound
// to the speaker by e-mail, not the user, not declined, whose speaker is not
// the user's. Answers the rows pinned. Failure: "Failed to pin in-person
// invitees to mic: {}".
Result<std::int64_t> pin_in_person_invitees(database::Connection& conn,
                                            std::string_view meeting_id);

} // namespace vorma::app::engine
