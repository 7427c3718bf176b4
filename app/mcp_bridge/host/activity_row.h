// The activity row of one answered bridge request: opened just before the
// request is routed (what was called, by whom, on which meeting, how large
// its arguments were, a redacted copy of them) and written once the reply is
// known, before the reply goes out. `listSurface` has no row.
//
//   auto pending = open_activity(request);            // nothing for listSurface
//   ... route, form the reply ...
//   if (pending) write_activity_row(app, *pending, ActivityOutcome::Ok);
#pragma once

#include <chrono>
#include <optional>

#include "app/activity/activity_entry.h"
#include "app/activity/activity_log.h"
#include "app/mcp_bridge/wire/bridge_wire.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::mcp_bridge {

// The client name that replaces whatever a `readTool` request reports.
inline constexpr std::string_view kAssistantClient = "vorma assistant";

struct PendingActivity {
  std::chrono::steady_clock::time_point opened;
  // Every column but the duration and the outcome, set when opened.
  activity::ActivityEntry entry;
  // The corrected client, each part cut to 256 characters.
  activity::ActivityExtras extras;
};

// The record of `request` as it stands (an agent job's calls already held to
// the library), timed from now; nothing for `listSurface`.
std::optional<PendingActivity> open_activity(const BridgeRequest& request);

// The entry with its outcome and the whole milliseconds since it was opened.
activity::ActivityEntry finished_entry(const PendingActivity& pending,
                                       activity::ActivityOutcome outcome,
                                       std::chrono::steady_clock::time_point now);

// Inserts the row (blocking for one write) and sends `db:invalidated` with
// activity, even when the insert failed; nothing at all while the
// application state is not registered. Gives how long the insert waited for
// the writer.
std::chrono::steady_clock::duration write_activity_row(AppHandle& app,
                                                       const PendingActivity& pending,
                                                       activity::ActivityOutcome outcome);

} // namespace vorma::app::mcp_bridge
