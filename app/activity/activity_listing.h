// Reading and clearing the activity log for the settings screen: pages of one
// kind's rows, newest first, each with a sentence saying what happened and one
// saying why; and deleting every row of a kind.
//
//   auto page = list_activity_page(pool, ActivityKind::Llm, std::nullopt);
//   auto next = list_activity_page(pool, ActivityKind::Llm,
//                                  ActivityCursor{page->back().started_at, page->back().id});
//
// Both take the writer connection for one statement, so a page never
// interleaves with an insert.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/activity/activity_entry.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::activity {

// Rows on one page.
inline constexpr std::size_t kActivityPageSize = 100;

// The (start, id) of the last row of the previous page.
struct ActivityCursor {
  double started_at = 0;
  std::int64_t id = 0;
};

// One row of a page, its stored texts decoded: an unknown reason reads as
// Unknown, an unknown outcome as ok, an unknown error code as Unknown, an
// unknown data flow as unclassified.
struct ActivityRow {
  std::int64_t id = 0;
  double started_at = 0;
  ActivityKind kind = ActivityKind::Llm;
  ActivityReason reason = ActivityReason::Unknown;
  std::string label;
  std::string what;
  std::string why;
  std::int64_t duration_ms = 0;
  ActivityOutcome outcome = ActivityOutcome::Ok;
  std::optional<ActivityErrorCode> error_code;
  std::optional<std::string> meeting_id;
  std::optional<std::string> meeting_title; // null when the meeting is gone or untitled
  std::optional<std::int64_t> input_chars;
  std::optional<std::int64_t> output_chars;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<DataFlow> data_flow;
  std::optional<std::int64_t> context_tokens;
  std::optional<std::string> client_name;
  std::optional<std::string> client_version;
  std::optional<std::string> details; // the stored JSON text, unparsed
};

// The keys "id", "startedAt", "kind", "reason", "label", "what", "why",
// "durationMs", "outcome", "errorCode", "meetingId", "meetingTitle",
// "inputChars", "outputChars", "provider", "model", "dataFlow",
// "contextTokens", "clientName", "clientVersion", "details" in that order,
// absent values null.
void to_json(OrderedJson& json, const ActivityRow& row);

struct ActivityLabels {
  std::string what;
  std::string why;
};

// A row's two sentences, e.g. "Summarised “Standup”" and "You asked for it".
ActivityLabels activity_labels(ActivityKind kind, ActivityReason reason, std::string_view label,
                               const std::optional<std::string>& meeting_title,
                               const std::optional<std::string>& client_name);

// Up to 100 rows of `kind` older than the cursor (all rows without one), by
// start time then id, newest first. Errors: "Failed to prepare activity
// query: {}", "Failed to read activity log: {}" (one bad row fails the page).
Result<std::vector<ActivityRow>> list_activity_page(database::DbPool& pool, ActivityKind kind,
                                                    std::optional<ActivityCursor> cursor);

// Deletes every row of `kind` in one statement. Error: "Failed to clear
// activity log: {}".
Status clear_activity_kind(database::DbPool& pool, ActivityKind kind);

} // namespace vorma::app::activity
