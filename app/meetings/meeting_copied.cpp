/*
 * Looks up the copy record of one meeting with a single EXISTS query on the writer connection.
 */
#include "app/meetings/meeting_copied.h"

#include "app/database/pool.h"

namespace vorma::app::meetings {

Result<bool> is_meeting_copied(database::DbPool& pool, std::string_view meeting_id) {
  // The steps below share this wrapper, so their errors name the meeting and keep the underlying
  // message.
  const auto failed = [&](const Error& e) {
    return fail("Failed to read copy record for {}: {}", meeting_id, e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  auto stmt = (*writer)->prepare_cached(
      "SELECT EXISTS (SELECT 1 FROM meeting_copied WHERE meetingId = ?1)");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(meeting_id); !bound) return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  // EXISTS gives a row either way, so the answer is in its value; no row at all reads as not
  // copied.
  if (!*row) return false;
  auto exists = stmt->get<bool>(0);
  if (!exists) return failed(exists.error());
  return *exists;
}

} // namespace vorma::app::meetings
