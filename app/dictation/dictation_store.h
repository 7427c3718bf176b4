// Storing a delivered dictation with its insight row, and keeping the
// history bounded: by age when the user sets a retention, by count (500, or
// up to 1000 for rows that sync still has to send).
//
//   auto stored = store_dictation(app, pool, row);
//   if (stored) prune_dictations(app, pool);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::dictation {

struct NewDictation {
  std::string text;                        // as recognised
  std::optional<std::string> cleaned_text; // the delivered text when it differs
  std::int64_t duration_ms = 0;
  std::int64_t word_count = 0;
  std::optional<std::string> target_app;   // the display name pasted into
  std::optional<std::string> refined_with; // the clean-up profile's name
};

// Inserts the row (a new id, `now_seconds`) and its insight bucket in one
// transaction; the new id. On success emits `db:invalidated` ["dictations",
// "insights"]. Errors: "Failed to begin dictation insert: ...", "Failed to
// insert dictation: ...", the insight's, "Failed to commit dictation insert: ...".
Result<std::string> store_dictation(AppHandle& app, database::DbPool& pool,
                                    const NewDictation& dictation);

// Deletes what the retention and the count limits allow; logs and emits
// when it deleted something, logs a failure and goes on.
void prune_dictations(AppHandle& app, database::DbPool& pool);
// The same on a new thread.
void prune_dictations_in_background(AppHandle& app);

// The sync engine's hook after a pass that applied changes.
void on_sync_changes_applied(AppHandle& app, std::span<const std::string> removed_meeting_ids);

} // namespace vorma::app::dictation
