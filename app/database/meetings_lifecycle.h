// Lifecycle writes that end a meeting row outside the live recording loop.
//
//   auto tx = (*writer)->begin();
//   if (auto s = finalize_meeting_times(tx->connection(), id, start, end, now); !s) return s;
//   commit_transaction(*tx);
#pragma once

#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app::database {

class Connection;

// On the caller's transaction: sets the meeting's startedAt and endedAt and
// state 'ended' whatever its state was, stamps "phone_ended_here:" with
// `ended_here_at` and removes "import_recorded_at:". Failures: "Failed to
// finalize import {id}: {error}", or the text of the key write that failed.
Status finalize_meeting_times(Connection& conn, std::string_view meeting_id, double started_at,
                              double ended_at, double ended_here_at);

} // namespace vorma::app::database
