// Writing the activity log: one row per job a language model did and per connector
// request. Producers never see a failure: a row that cannot be written is
// logged and dropped, so the work it describes goes on.
//
//   record_activity(app, local_server_entry(ActivityReason::ServerStartPrewarm, now_seconds()));
//   insert_activity_row(pool, ActivityKind::Mcp, entry, extras);   // then emit "activity"
//
// Each call blocks its thread for one insert on the writer connection.
#pragma once

#include <chrono>

#include <cstdint>
#include <optional>
#include <string>

#include "app/activity/activity_entry.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::activity {

// The log target of the activity modules.
inline constexpr std::string_view kActivityLogTarget = "vorma_app::activity";

// The columns a producer fills beside the entry's common ones.
struct ActivityExtras {
  std::optional<std::int64_t> output_chars = std::nullopt;
  std::optional<std::int64_t> context_tokens = std::nullopt;
  std::optional<std::string> data_flow = std::nullopt; // the stored text
  std::optional<std::string> provider = std::nullopt;
  std::optional<std::string> model = std::nullopt;
  std::optional<std::string> client_name = std::nullopt;
  std::optional<std::string> client_version = std::nullopt;
};

// Inserts one row of `kind`: the entry's common columns (start, reason,
// label, duration, outcome, error code, meeting, input size, details) and the
// extras' columns; the entry's own kind and extra fields are not read. A
// failure is logged as "Failed to append activity entry: {cause}". Gives how
// long the insert waited for the writer (zero when it could not take it).
std::chrono::steady_clock::duration insert_activity_row(database::DbPool& pool, ActivityKind kind,
                                                        const ActivityEntry& entry,
                                                        const ActivityExtras& extras);

// A model row: `insert_activity_row` with kind llm, the entry's model fields
// as extras and no client fields. Emits nothing.
void append_activity(database::DbPool& pool, const ActivityEntry& entry);

// `append_activity` on the application's library, then `db:invalidated` with
// "activity", which is sent even when the row could not be written.
void record_activity(AppHandle& app, const ActivityEntry& entry);

} // namespace vorma::app::activity
