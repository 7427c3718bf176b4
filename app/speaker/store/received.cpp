#include "app/speaker/store/received.h"

// Placeholder until this module is built.
namespace vorma::app::speaker::store {

Result<bool> is_meeting_copied(database::DbPool& pool, std::string_view meeting_id) {
  return fail("not built yet");
}

bool is_segment_copied(database::DbPool& pool, std::string_view segment_id) { return false; }

Result<std::int64_t> hint_locks_for_meeting(database::DbPool& pool, std::string_view meeting_id) {
  return fail("not built yet");
}

Result<std::vector<std::string>> received_meeting_ids(database::DbPool& pool, double since) {
  return fail("not built yet");
}

Result<std::vector<std::string>> received_meeting_ids(database::Connection& conn, double since) {
  return fail("not built yet");
}

RosterEntry resolve_received_row(database::Connection& conn, std::string_view meeting_id,
                                 const SeriesRow& row) {
  return {};
}

Result<std::vector<AssignmentBatch>> apply_channel_locks(database::DbPool& pool,
                                                         std::string_view meeting_id) {
  return fail("not built yet");
}

Result<std::vector<AssignmentBatch>> apply_copied_lock_hints(AppHandle& app,
                                                             std::string_view meeting_id) {
  return fail("not built yet");
}

} // namespace vorma::app::speaker::store
