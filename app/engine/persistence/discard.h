// Throwing a recording away: one transaction deletes the meeting with what
// depends on it (or puts a calendar meeting the recording took over back to
// 'scheduled'), after its files. An unclaimed discard is checked against the
// user's content first.
//
//   auto outcome = discard_meeting(*state->db, id, app, /*claimed=*/false);
#pragma once

#include <cstdint>
#include <string_view>

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::engine {

enum class DiscardOutcome : std::uint8_t { Reverted, Deleted, Kept, Missing };
// "Reverted", "Deleted", "Kept", "Missing".
std::string_view discard_outcome_name(DiscardOutcome outcome);

DiscardOutcome discard_meeting(database::DbPool& db, std::string_view meeting_id, AppHandle& app,
                               bool claimed);

// Lets the assistant leave the discarded meeting once the microphone is free.
void start_discarded_assistant_release(AppHandle& app);

} // namespace vorma::app::engine
