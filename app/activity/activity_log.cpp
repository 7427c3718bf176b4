/*
 * Writes activity rows through the pool's single writer and turns failures into log warnings
 * instead of returning them. A model job passes from record_activity to append_activity, which
 * moves its model fields into ActivityExtras, and on to insert_activity_row, the one place that
 * runs the insert.
 */
#include "app/activity/activity_log.h"

#include <string_view>

#include "app/database/connection.h"
#include "app/database/invalidation.h"
#include "app/database/pool.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "vorma-core/log.h"

namespace vorma::app::activity {
namespace {

// The placeholders are bound by position, so this column list and the arguments of run_statement
// must change together.
constexpr std::string_view kInsertSql =
    "INSERT INTO activity (kind, startedAt, reason, label, durationMs, outcome, errorCode, "
    "meetingId, inputChars, details, outputChars, provider, model, dataFlow, contextTokens, "
    "clientName, clientVersion) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)";

void log_append_failure(std::string_view cause) {
  log::warn(kActivityLogTarget, "Failed to append activity entry: {}", cause);
}

} // namespace

std::chrono::steady_clock::duration insert_activity_row(database::DbPool& pool, ActivityKind kind,
                                                        const ActivityEntry& entry,
                                                        const ActivityExtras& extras) {
  // Stays empty when the entry has no error code, so that absence is passed on as such and not as
  // some text.
  std::optional<std::string_view> error_code;
  if (entry.error_code) error_code = activity_error_code_name(*entry.error_code);

  // The lock is held until the function returns, so it covers the insert and the reading of the
  // wait time.
  auto writer = pool.lock_writer();
  if (!writer) {
    log_append_failure(writer.error().message);
    return {};
  }
  auto done = database::run_statement(
      writer->connection(), kInsertSql, activity_kind_name(kind), entry.started_at,
      activity_reason_name(entry.reason), entry.label, entry.duration_ms,
      activity_outcome_name(entry.outcome), error_code, entry.meeting_id, entry.input_chars,
      entry.details, extras.output_chars, extras.provider, extras.model, extras.data_flow,
      extras.context_tokens, extras.client_name, extras.client_version);
  // A failed insert is only logged; the wait is still returned, since the writer was taken.
  if (!done) log_append_failure(done.error().message);
  return writer->waited();
}

void append_activity(database::DbPool& pool, const ActivityEntry& entry) {
  ActivityExtras extras;
  extras.output_chars = entry.output_chars;
  extras.context_tokens = entry.context_tokens;
  if (entry.data_flow) extras.data_flow = std::string(data_flow_name(*entry.data_flow));
  extras.provider = entry.provider;
  extras.model = entry.model;
  (void)insert_activity_row(pool, ActivityKind::Llm, entry, extras);
}

void record_activity(AppHandle& app, const ActivityEntry& entry) {
  auto state = app.state();
  // Tests the state before its database, as either may be absent.
  if (state && state->db)
    append_activity(*state->db, entry);
  else
    log_append_failure("The library database is not open");
  database::emit_db_invalidated(app, {database::DbDomain::Activity});
}

} // namespace vorma::app::activity
