/*
 * Writes a delivered dictation and its insight record in one transaction, and trims the history
 * with a single delete that weighs age, count and what sync still needs. Storing and pruning both
 * take the pool's writer, let it go, and only then tell the windows what changed. Pruning runs
 * once in the background at start-up and again after each sync pass that applied changes, through
 * a hook registered on the application handle. A failed prune is logged and goes no further, while
 * a failed store is logged and also returned.
 */
#include "app/dictation/dictation_store.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "app/database/connection.h"
#include "app/database/invalidation.h"
#include "app/database/pool.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/insights/dictation_insight.h"
#include "app/settings/store.h"
#include "app/text/unicode.h"
#include "vorma-core/clock.h"
#include "vorma-core/ids.h"
#include "vorma-core/log.h"

namespace vorma::app::dictation {

namespace {

constexpr std::string_view kCommitTarget = "vorma_app::dictation::commit";
constexpr std::string_view kTarget = "vorma_app::dictation";

// Newest rows kept whatever sync needs, and the most kept for sync.
constexpr std::int64_t kSoftLimit = 500;
constexpr std::int64_t kHardLimit = 1000;
constexpr double kSecondsPerDay = 86400.0;

// Both texts are kept: `text` as recognised, and `cleanedText`, which is null when the delivery
// was the same.
constexpr std::string_view kInsert =
    "INSERT INTO dictation (id, text, cleanedText, createdAt, durationMs, wordCount, targetApp, "
    "refinedWith) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

// Age first, then the hard count, then the soft count for rows that sync
// no longer needs.
constexpr std::string_view kPrune =
    "DELETE FROM dictation WHERE (?1 IS NOT NULL AND createdAt < ?1) OR id NOT IN ( SELECT id "
    "FROM dictation ORDER BY createdAt DESC, id DESC LIMIT ?3 ) OR (id NOT IN ( SELECT id FROM "
    "dictation ORDER BY createdAt DESC, id DESC LIMIT ?2 ) AND id NOT IN ( SELECT id FROM "
    "sync_dirty WHERE kind = 'dictation' UNION SELECT dictationId FROM sync_owed_dictation UNION "
    "SELECT x.value FROM sync_outbox o, json_each(o.dictations) x WHERE o.state = 'queued' ))";

// Clamps before the cast, so that a count too large for the signed type cannot turn negative.
std::int64_t saturating_count(std::size_t count) {
  constexpr auto kMax = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(count, kMax));
}

// The oldest creation time to keep, in seconds, or nothing when there is no state, no settings or
// no retention set; then only the count limits apply. With 30 days it lies 2,592,000 seconds
// before now.
std::optional<double> retention_cutoff(AppHandle& app) {
  const auto state = app.state();
  if (!state || !state->settings) return std::nullopt;
  const auto settings = state->settings->snapshot();
  if (!settings || !settings->dictation_retention_days) return std::nullopt;
  return now_seconds() - static_cast<double>(*settings->dictation_retention_days) * kSecondsPerDay;
}

// Returns the number of rows deleted. The age and the hard limit ignore sync; only the soft limit
// spares rows it still needs. Of 1200 rows, 700 go when sync needs none, but only 200 when the
// oldest 700 are marked dirty. The writer is released on return, before the caller logs or emits.
Result<std::int64_t> run_prune(database::DbPool& pool, std::optional<double> cutoff) {
  auto writer = pool.lock_writer();
  if (!writer) return fail("Failed to prune dictations: {}", writer.error().message);
  auto deleted =
      database::run_statement(writer->connection(), kPrune, cutoff, kSoftLimit, kHardLimit);
  if (!deleted) return fail("Failed to prune dictations: {}", deleted.error().message);
  return *deleted;
}

// Both writes fall between begin and commit, so the history row and its insight record are kept or
// lost together. The caller must hold the writer lock.
Status insert_in_transaction(database::Connection& writer, const std::string& id,
                             const NewDictation& row, double created_at) {
  auto tx = writer.begin();
  if (!tx) return fail("Failed to begin dictation insert: {}", tx.error().message);
  // Compared again here because a caller may fill the row by hand, without `make_new_dictation`.
  const std::optional<std::string> cleaned =
      row.cleaned_text && *row.cleaned_text != row.text ? row.cleaned_text : std::nullopt;
  if (auto inserted = database::run_statement(writer, kInsert, id, row.text, cleaned, created_at,
                                              std::max<std::int64_t>(row.duration_ms, 0),
                                              std::max<std::int64_t>(row.word_count, 0),
                                              row.target_app, row.refined_with);
      !inserted)
    return fail("Failed to insert dictation: {}", inserted.error().message);
  // Gets the same creation time as the row, so that both fall on the same moment.
  VORMA_TRY(insights::record_dictation_insight(writer, created_at, row.target_app, row.word_count,
                                               row.duration_ms));
  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit dictation insert: {}", committed.error().message);
  return {};
}

} // namespace

// Checks the range in floating point before the whole-number conversion, which cuts off fractions:
// 1999 microseconds give 1.
std::int64_t saturating_ms(std::chrono::steady_clock::duration length) {
  using Ms = std::chrono::duration<double, std::milli>;
  const double ms = std::chrono::duration_cast<Ms>(length).count();
  if (ms <= 0) return 0;
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  if (ms >= static_cast<double>(kMax)) return kMax;
  return std::chrono::duration_cast<std::chrono::milliseconds>(length).count();
}

NewDictation make_new_dictation(std::string source_text, const std::string& delivered_text,
                                std::chrono::steady_clock::duration active,
                                std::optional<std::string> target_app,
                                std::optional<std::string> refined_with) {
  NewDictation row;
  // Has to come before the move below, which leaves `source_text` without its value.
  if (delivered_text != source_text) row.cleaned_text = delivered_text;
  row.text = std::move(source_text);
  row.duration_ms = saturating_ms(active);
  // Counts the delivered words, not the recognised ones, since clean-up may add or drop some.
  row.word_count = saturating_count(text::unicode_words(delivered_text).size());
  row.target_app = std::move(target_app);
  row.refined_with = std::move(refined_with);
  return row;
}

Result<std::string> store_dictation(AppHandle& app, database::DbPool& pool,
                                    const NewDictation& dictation) {
  // The id and time are taken before waiting for the writer, so a busy library does not shift the
  // creation time.
  const std::string id = new_uuid_v4();
  const double created_at = now_seconds();
  // The lambda limits how long the writer is held: it is released before the log line or the
  // event, so a window that reloads at once does not meet this lock.
  Status stored = [&]() -> Status {
    auto writer = pool.lock_writer();
    if (!writer) return fail("Failed to begin dictation insert: {}", writer.error().message);
    return insert_in_transaction(writer->connection(), id, dictation, created_at);
  }();
  if (!stored) {
    log::warn(kCommitTarget, "Failed to save dictation: {}", stored.error().message);
    return std::unexpected(stored.error());
  }
  database::emit_db_invalidated(app,
                                {database::DbDomain::Dictations, database::DbDomain::Insights});
  return id;
}

void prune_dictations(AppHandle& app, database::DbPool& pool) {
  const auto deleted = run_prune(pool, retention_cutoff(app));
  if (!deleted) {
    log::warn(kTarget, "Dictation prune failed: {}", deleted.error().message);
    return;
  }
  // Without a deletion the windows have nothing to reload, so there is no event.
  if (*deleted == 0) return;
  log::info(kTarget, "Pruned {} dictation(s) from history", *deleted);
  database::emit_db_invalidated(app, {database::DbDomain::Dictations});
}

void prune_dictations_in_background(AppHandle& app) {
  // The blocking pool owns the pass, so shutdown waits for it rather than
  // leaving a thread behind that still holds the library.
  app.runtime().spawn_blocking([&app] {
    // Looked up when the task runs, not when it was queued. The handle is captured by reference
    // and must outlive the task.
    const auto state = app.state();
    if (state && state->db) prune_dictations(app, *state->db);
  });
}

void on_sync_changes_applied(AppHandle& app, std::span<const std::string> removed_meeting_ids) {
  using enum database::DbDomain;
  // Pruning first means that windows reloading on the events below read the trimmed history. When
  // it deletes something it sends its own event as well.
  if (const auto state = app.state(); state && state->db) prune_dictations(app, *state->db);
  database::emit_db_invalidated(app,
                                {Meetings, Imports, Insights, MeetingChrome, Transcript, Speakers,
                                 Tags, Participants, ActionPoints, Chapters, Summary, Dictations});
  // The rest concerns removed meetings only; a pass that removed none ends here.
  if (removed_meeting_ids.empty()) return;
  database::emit_db_invalidated(app, {Upcoming});
  for (const auto& id : removed_meeting_ids)
    database::emit_meeting_gone(app, id);
}

Status start_dictation_retention(AppHandle& app) {
  // The hook refers to the handle, so whoever holds on to it must not call it after the handle is
  // gone.
  app.manage(std::make_shared<SyncHostHooks>(
      SyncHostHooks{.changes_applied = [&app](std::span<const std::string> removed) {
        on_sync_changes_applied(app, removed);
      }}));
  prune_dictations_in_background(app);
  return {};
}

} // namespace vorma::app::dictation
