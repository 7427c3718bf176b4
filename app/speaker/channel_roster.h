// A meeting's channel roster: which of its people the capture channels
// ('mic', the user's side; 'system', the far side) carry, from each
// participant's stored channel, else who talked more on which source, else the
// rule that the user is on the microphone. Locks, proposals and the speaker
// pickers all ask the same question.
//
//   auto speakers = channel_roster_on(tx->connection(), meeting_id, "system");
//
// Reads only; runs on whatever connection the caller holds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::speaker {

// The speakers the meeting's participants and speaking time place on
// `channel` ("mic" or "system"; anything else matches nobody), in participant
// order. Failures: "Failed to prepare channel_roster participants: {}",
// "Failed to query channel_roster participants: {}", "Failed to prepare
// channel_roster durations: {}", "Failed to query channel_roster durations:
// {}", "Failed to fetch user speaker id: {}", "Failed to read channel_roster
// source: {}".
Result<std::vector<std::string>> channel_roster_on(database::Connection& conn,
                                                   std::string_view meeting_id,
                                                   std::string_view channel);

} // namespace vorma::app::speaker
