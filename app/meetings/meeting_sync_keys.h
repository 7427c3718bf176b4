// The `sync_state` keys bound to one meeting: "import_recorded_at:" + id
// (when an imported recording was first made), "phone_ended_here:" + id
// (when the meeting ended on this device, for the sync exchange) and
// "killed_recording:" + id (start-up recovery ended it from 'recording': its
// working folder is still to be rescued into it). Each holds a time in
// seconds as decimal text.
//
//   if (auto s = mark_phone_ended_here(tx.connection(), id, now); !s) return s;
//   if (auto s = clear_import_recorded(tx.connection(), id); !s) return s;
//
// These run on a writer connection lent by the caller, inside its transaction.
#pragma once

#include <string>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::meetings {

inline constexpr std::string_view kImportRecordedPrefix = "import_recorded_at:";
inline constexpr std::string_view kPhoneEndedHerePrefix = "phone_ended_here:";
inline constexpr std::string_view kKilledRecordingPrefix = "killed_recording:";

// A time as stored in `sync_state`: the shortest decimal text that reads back
// to the same double, never with an exponent, whole numbers without ".0".
std::string sync_time_text(double seconds);

// Writes "phone_ended_here:" + id = `at`, replacing an earlier value.
// Failure: "Failed to stamp {id} as ended here: {error}".
Status mark_phone_ended_here(database::Connection& conn, std::string_view meeting_id, double at);

// Writes "killed_recording:" + id = `at` (when recovery ended it), replacing
// an earlier value. Failure: "Failed to note {id} as left recording: {error}".
Status mark_killed_recording(database::Connection& conn, std::string_view meeting_id, double at);

// Deletes "import_recorded_at:" + id; a missing key is no error.
// Failure: "Failed to forget when {id} was recorded: {error}".
Status clear_import_recorded(database::Connection& conn, std::string_view meeting_id);

} // namespace vorma::app::meetings
