/*
 * Decides which finished meetings and dictations are due to be offered to the user's other devices
 * and marks them in sync_dirty. Each queue function reads the due ids first, then for each id
 * writes a dirty mark and a sent record, and that record keeps the next run from picking the id
 * again. Meetings take an extra path through mark_meeting, which stamps their speaker locks and
 * marks their tags too. Errors come back as text naming the step, and the queue functions require
 * the caller's transaction.
 */
#include "app/sync/queue/change_marks.h"

#include <optional>
#include <vector>

#include <fmt/core.h>

#include "app/database/connection.h"
#include "app/speaker/store/channels.h"
#include "app/sync/store/library_reads.h"
#include "app/sync/store/sync_db_error.h"
#include "vorma-core/log.h"
#include "vorma-sync-core/exchange/catalogue.h"

namespace vorma::app::sync {
namespace {

constexpr const char* kTarget = "vorma_app::sync";

// Separate bits, so a meeting with both locks stores 3.
constexpr std::uint8_t kMicLockedToUser = 1;
constexpr std::uint8_t kSystemLockedToOne = 2;
// A dictation waits this long after it was made before it is offered.
constexpr int kDictationSettleSeconds = 120;

// Keeps the fraction: 1500 ms becomes 1.5 s.
double seconds_of(std::uint64_t now_ms) { return static_cast<double>(now_ms) / 1000.0; }

std::expected<std::vector<std::string>, std::string>
read_ids(database::Connection& conn, std::string_view sql, double now, std::string_view step) {
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return sync_db_failure(step, stmt.error());
  // Put back to its start before binding, because SQLite refuses to bind a statement that has been
  // stepped and not reset.
  stmt->reset();
  if (auto bound = stmt->bind(":now", now); !bound) return sync_db_failure(step, bound.error());
  // The ids are collected in full before the callers write, so their inserts don't run while this
  // query is still stepping through sync_unsent.
  std::vector<std::string> ids;
  for (;;) {
    auto more = stmt->step();
    // A failed step and the end of the rows are separate results: the first gives up the whole
    // list, the second ends the loop. No rows gives an empty list, not an error.
    if (!more) return sync_db_failure(step, more.error());
    if (!*more) break;
    auto id = stmt->get<std::string>(0);
    if (!id) return sync_db_failure(step, id.error());
    ids.push_back(std::move(*id));
  }
  return ids;
}

std::expected<void, std::string> record_sent(database::Connection& conn, std::string_view sql,
                                             std::string_view id, std::string_view origin,
                                             double now, std::string_view step) {
  // A plain insert with no conflict clause; the callers have already left out ids that have a sent
  // record.
  auto done = database::run_statement(conn, sql, id, origin, now);
  if (!done) return sync_db_failure(step, done.error());
  return {};
}

// Bit 1 when the microphone is locked to the user alone, bit 2 when the
// system channel is locked to exactly one speaker; none when the meeting is gone.
std::expected<std::optional<std::int64_t>, std::string> source_locks(database::Connection& conn,
                                                                     std::string_view meeting_id) {
  auto stmt = conn.prepare_cached("SELECT micLocked, systemLocked FROM meeting WHERE id = ?1");
  if (!stmt) return sync_db_failure("queue read locks", stmt.error());
  if (auto bound = stmt->bind_all(meeting_id); !bound)
    return sync_db_failure("queue read locks", bound.error());
  auto found = stmt->step();
  if (!found) return sync_db_failure("queue read locks", found.error());
  // A missing meeting is an empty optional, which the caller must keep apart from 0, a meeting
  // that exists but has no lock that counts.
  if (!*found) return std::nullopt;
  auto mic_locked = stmt->get<bool>(0);
  if (!mic_locked) return sync_db_failure("queue read locks", mic_locked.error());
  auto system_locked = stmt->get<bool>(1);
  if (!system_locked) return sync_db_failure("queue read locks", system_locked.error());
  // Both flags are copied out by now, so the statement can let go of its row before the other
  // queries run.
  stmt->reset();

  auto user =
      database::query_value<std::string>(conn, "SELECT id FROM speaker WHERE isUser = 1 LIMIT 1");
  if (!user) return sync_db_failure("queue read user", user.error());

  auto mic = speaker::store::channel_roster_on(conn, meeting_id, "mic");
  if (!mic) return std::unexpected(mic.error().message);
  auto system = speaker::store::channel_roster_on(conn, meeting_id, "system");
  if (!system) return std::unexpected(system.error().message);

  std::int64_t locks = 0;
  // The lock flag alone is not enough: a user speaker must exist and be the only one on the
  // microphone's roster. A microphone locked to a guest, or to the user and a guest, gives no bit.
  if (*mic_locked && *user && mic->size() == 1 && mic->front() == **user) locks |= kMicLockedToUser;
  // Here it doesn't matter who the speaker is, only that there is exactly one.
  if (*system_locked && system->size() == 1) locks |= kSystemLockedToOne;
  return locks;
}

// A meeting received from another device keeps the locks it arrived with.
std::expected<void, std::string> stamp_source_locks(database::Connection& conn,
                                                    std::string_view meeting_id) {
  auto copied = database::query_value<std::int64_t>(
      conn, "SELECT 1 FROM meeting_copied WHERE meetingId = ?1", meeting_id);
  if (!copied) return sync_db_failure("queue read copy record", copied.error());
  // Returning before the locks are worked out is what preserves the received value; computing it
  // from this device's rosters could replace it.
  if (*copied) return {};
  VORMA_ASSIGN_OR_RETURN(auto locks, source_locks(conn, meeting_id));
  // Not an error: mark_meeting goes on and still marks the id.
  if (!locks) return {};
  // No locks is stored as NULL rather than 0, and it is written even then, so a stamp from an
  // earlier marking is cleared once the locks no longer hold.
  const std::optional<std::int64_t> stored =
      *locks == 0 ? std::nullopt : std::optional<std::int64_t>(*locks);
  auto written = database::run_statement(conn, "UPDATE meeting SET sourceLocks = ?2 WHERE id = ?1",
                                         meeting_id, stored);
  if (!written) return sync_db_failure("queue stamp source locks", written.error());
  return {};
}

// The records a meeting refers to that travel with it: its tags.
struct MeetingReference {
  // Must be a table in the sync catalogue with an owner column, or mark_references fails for each
  // meeting it is given.
  std::string_view link_table;
  std::string_view column;
  // Written as the kind in sync_dirty, next to the id found in the column.
  std::string_view kind;
};
constexpr MeetingReference kMeetingReferences[] = {{"meeting_tag", "tagId", "tag"}};

// Marks what the meeting's link rows point to with one insert per reference. For tags it selects
// the distinct tagId values of the meeting's rows in meeting_tag, so a meeting with two tags marks
// two records and one without tags marks none. A tag already marked through another meeting gets a
// higher gen instead of a second row.
std::expected<void, std::string> mark_references(database::Connection& conn,
                                                 std::string_view meeting_id) {
  for (const auto& reference : kMeetingReferences) {
    // The owner column's name is taken from the catalogue, so the list above needs only the table
    // and the column that holds the reference.
    const auto* table = vorma::sync::find_sync_table(reference.link_table);
    if (!table || !table->owner_column)
      return std::unexpected(fmt::format("sync: no meeting column for {}", reference.link_table));
    // The names come from the fixed list and the catalogue, never from input.
    const std::string sql =
        fmt::format("INSERT INTO sync_dirty (kind, id) SELECT DISTINCT ?2, {col} FROM {tbl} "
                    "WHERE {owner} = ?1 AND {col} IS NOT NULL "
                    "ON CONFLICT (kind, id) DO UPDATE SET gen = gen + 1",
                    fmt::arg("col", reference.column), fmt::arg("tbl", reference.link_table),
                    fmt::arg("owner", *table->owner_column));
    auto done = database::run_statement(conn, sql, meeting_id, reference.kind);
    if (!done) return sync_db_failure("queue mark references", done.error());
  }
  return {};
}

// Marking a record again keeps its single row and raises gen by one, so a later change shows even
// while the earlier mark is still there.
constexpr std::string_view kMarkSql = "INSERT INTO sync_dirty (kind, id) VALUES (?1, ?2) "
                                      "ON CONFLICT (kind, id) DO UPDATE SET gen = gen + 1";

} // namespace

// Stamps the locks, marks the meeting, then marks its tags, stopping at the first error. It
// doesn't check for a transaction itself, so without one a failure in a later step leaves the
// earlier writes in place.
std::expected<void, std::string> mark_meeting(database::Connection& conn,
                                              std::string_view meeting_id) {
  if (auto stamped = stamp_source_locks(conn, meeting_id); !stamped) return stamped;
  auto marked = database::run_statement(conn, kMarkSql, "meeting", meeting_id);
  if (!marked) return sync_db_failure("queue mark meeting", marked.error());
  return mark_references(conn, meeting_id);
}

std::expected<std::size_t, std::string>
queue_finished_meetings(database::Connection& conn, std::uint64_t now_ms,
                        const vorma::sync::DeviceId& device) {
  // Marks and sent records have to land together: a record without its mark would keep the meeting
  // from being queued here again although nothing was marked.
  VORMA_TRY(require_transaction(conn, "queueing"));
  const double now = seconds_of(now_ms);
  // Only the meetings never offered are looked at (the schema keeps them in
  // `sync_unsent`), so an idle tick costs the same on any size of library.
  const std::string sql =
      fmt::format("SELECT m.id FROM sync_unsent u JOIN meeting m ON m.id = u.id "
                  "WHERE u.kind = 'meeting' "
                  "AND NOT EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = m.id) AND {} "
                  "ORDER BY m.id",
                  kMeetingSettledSql);
  VORMA_ASSIGN_OR_RETURN(auto due, read_ids(conn, sql, now, "queue read"));
  const std::string origin = vorma::sync::to_string(device);
  for (const auto& id : due) {
    VORMA_TRY(mark_meeting(conn, id));
    // This row is what the NOT EXISTS in the query looks for, so the meeting is not due on the
    // next run.
    VORMA_TRY(record_sent(conn, "INSERT INTO sync_sent (meetingId, origin, at) VALUES (?1, ?2, ?3)",
                          id, origin, now, "queue record"));
  }
  // Silent when nothing was due, so idle ticks don't fill the log.
  if (!due.empty()) vorma::log::info(kTarget, "sync: queued meetings={}", due.size());
  return due.size();
}

std::expected<std::size_t, std::string>
queue_finished_dictations(database::Connection& conn, std::uint64_t now_ms,
                          const vorma::sync::DeviceId& device) {
  VORMA_TRY(require_transaction(conn, "queueing"));
  const double now = seconds_of(now_ms);
  // A dictation is due once its age reaches the settle time: with now at 1000 s, one created at
  // 880 is taken and one created at 881 waits for a later run. The oldest come first, and the id
  // settles ties so the order is stable.
  const std::string sql =
      fmt::format("SELECT d.id FROM sync_unsent u JOIN dictation d ON d.id = u.id "
                  "WHERE u.kind = 'dictation' AND d.createdAt <= :now - {} "
                  "AND NOT EXISTS (SELECT 1 FROM sync_dictation_sent WHERE dictationId = d.id) "
                  "ORDER BY d.createdAt, d.id",
                  kDictationSettleSeconds);
  VORMA_ASSIGN_OR_RETURN(auto due, read_ids(conn, sql, now, "queue dictations read"));
  const std::string origin = vorma::sync::to_string(device);
  for (const auto& id : due) {
    // Dictations have no locks to stamp and no references to mark, so the plain upsert does the
    // whole marking.
    auto marked = database::run_statement(conn, kMarkSql, "dictation", id);
    if (!marked) return sync_db_failure("queue dictations mark", marked.error());
    VORMA_TRY(record_sent(
        conn, "INSERT INTO sync_dictation_sent (dictationId, origin, at) VALUES (?1, ?2, ?3)", id,
        origin, now, "queue dictations record"));
  }
  if (!due.empty()) vorma::log::info(kTarget, "sync: queued dictations={}", due.size());
  return due.size();
}

} // namespace vorma::app::sync
