// Storing a delivered dictation with its insight row, and keeping the
// history bounded: by age when the user sets a retention, by count (500, or
// up to 1000 for rows that sync still has to send).
//
//   auto stored = store_dictation(app, pool, row);
//   if (stored) prune_dictations(app, pool);
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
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

// Whole milliseconds of a length, 0 for a negative one, saturating at the
// largest signed value.
std::int64_t saturating_ms(std::chrono::steady_clock::duration length);

// The row of a delivered dictation: `cleaned_text` only when the delivered
// text differs from the recognised one, the delivered text's white-space
// separated words, and the active time in whole milliseconds (negative as 0).
NewDictation make_new_dictation(std::string source_text, const std::string& delivered_text,
                                std::chrono::steady_clock::duration active,
                                std::optional<std::string> target_app,
                                std::optional<std::string> refined_with);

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

// The sync engine's hook after a pass that applied changes: prunes, tells
// the windows the twelve synced domains changed, then "upcoming" and
// `meeting:gone` for each removed meeting.
void on_sync_changes_applied(AppHandle& app, std::span<const std::string> removed_meeting_ids);

// What the application offers the sync engine to call at the end of a pass;
// registered on the application handle at start-up.
//
//   if (auto hooks = app.managed<SyncHostHooks>()) hooks->changes_applied(removed);
struct SyncHostHooks {
  std::function<void(std::span<const std::string> removed_meeting_ids)> changes_applied;
};

// The start-up step: registers the `SyncHostHooks` and prunes once in the
// background.
Status start_dictation_retention(AppHandle& app);

} // namespace vorma::app::dictation
