/*
 * Works out the join URL of a meeting, and whether the meeting being recorded has one. One read of
 * the meeting row gives the URL, the calendar source and the linked account's label; for an
 * eventKit meeting the label is looked up among the attendees instead. The URL then goes through
 * with_meet_account when a label was found. Both queries run on the one writer connection, held
 * until the function returns. An empty optional means there is nothing to join, an error that a
 * read failed.
 */
#include "app/database/meeting_join.h"

#include "app/database/meet_link.h"
#include "app/database/neighbours.h"
#include "app/database/pool.h"

namespace vorma::app::database {

namespace {

// The connected Google account whose label is one of the meeting's attendees'
// addresses, the user's own address first.
Result<std::optional<std::string>> attendee_google_account(Connection& conn,
                                                           std::string_view meeting_id) {
  const auto failed = [](const Error& e) {
    return fail("Failed to read attendee account: {}", e.message);
  };
  // Addresses match labels without regard to case. When several match and isSelf doesn't decide,
  // the label's order does, so the pick doesn't hang on row order: "b" and "A" give "A".
  auto stmt = conn.prepare_cached(
      "SELECT c.accountLabel FROM meeting_attendee a "
      "JOIN calendar_connection c ON c.providerKind = 'google' "
      "AND c.accountLabel = a.email COLLATE NOCASE "
      "WHERE a.meetingId = ?1 ORDER BY a.isSelf DESC, c.accountLabel COLLATE NOCASE LIMIT 1");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(meeting_id); !bound) return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  if (!*row) return std::optional<std::string>();
  auto label = stmt->get<std::optional<std::string>>(0);
  if (!label) return failed(label.error());
  return *label;
}

} // namespace

Result<std::optional<std::string>> fetch_meeting_join_context(DbPool& pool,
                                                              std::string_view meeting_id) {
  const auto failed = [](const Error& e) {
    return fail("Failed to read meeting join context: {}", e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  Connection& conn = writer->connection();
  // The LEFT JOIN keeps the meeting's row when it has no calendar connection or the connection is
  // gone; an inner join would lose its URL too.
  auto stmt = conn.prepare_cached(
      "SELECT m.meetingUrl, m.calendarSource, c.accountLabel FROM meeting m "
      "LEFT JOIN calendar_connection c ON c.id = m.calendarConnectionId WHERE m.id = ?1");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(meeting_id); !bound) return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  if (!*row) return std::optional<std::string>();
  auto url = stmt->get<std::optional<std::string>>(0);
  if (!url) return failed(url.error());
  auto source = stmt->get<std::optional<std::string>>(1);
  if (!source) return failed(source.error());
  auto joined_label = stmt->get<std::optional<std::string>>(2);
  if (!joined_label) return failed(joined_label.error());
  // The three values are already in strings of their own, so this read can end before the attendee
  // query runs on the same connection.
  stmt->reset();

  std::optional<std::string> account;
  // A null source equals neither text, so the account stays unset and the URL is returned
  // unchanged.
  if (*source == "google") {
    account = std::move(*joined_label);
  } else if (*source == "eventKit") {
    auto found = attendee_google_account(conn, meeting_id);
    if (!found) return std::unexpected(found.error());
    account = std::move(*found);
  }
  // This must come before the lines below, which dereference the URL.
  if (!*url) return std::optional<std::string>();
  if (!account || account->empty()) return std::move(*url);
  return std::optional<std::string>(with_meet_account(**url, *account));
}

// A failed read gives false, just like no pool, no active meeting or no URL. `recording` must be
// set whenever `pool` is, since it is used unchecked.
bool load_tray_join_context(const DatabaseNeighbours& neighbours) {
  if (!neighbours.pool) return false;
  const auto meeting_id = neighbours.recording->active_meeting_id();
  if (!meeting_id) return false;
  auto url = fetch_meeting_join_context(*neighbours.pool, *meeting_id);
  return url && url->has_value();
}

bool load_tray_join_context(const AppHandle& app) {
  return load_tray_join_context(neighbours_of(app));
}

} // namespace vorma::app::database
