/*
 * Works out the URL for joining a meeting and answers whether a meeting has one.
 * fetch_meeting_join_context reads the link, the calendar source and the connection's label in one
 * query, settles on an account, and hands link and account to with_meet_account. The lookup class
 * wraps that function for the database layer, and load_tray_join_context puts the lookup into the
 * neighbours before asking about the live meeting.
 */
#include "app/meetings/meeting_join.h"

#include "app/database/neighbours.h"
#include "app/database/pool.h"
#include "app/meetings/meet_link.h"

namespace vorma::app::meetings {

namespace {

// The connected Google account whose label is one of the meeting's attendees'
// addresses, the user's own address first.
Result<std::optional<std::string>> attendee_google_account(database::Connection& conn,
                                                           std::string_view meeting_id) {
  const auto failed = [](const Error& e) {
    return fail("Failed to read attendee account: {}", e.message);
  };
  // Addresses match whatever their ASCII case. With several matches the user's own row comes
  // first, then the label order decides.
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

Result<std::optional<std::string>> fetch_meeting_join_context(database::DbPool& pool,
                                                              std::string_view meeting_id) {
  const auto failed = [](const Error& e) {
    return fail("Failed to read meeting join context: {}", e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  database::Connection& conn = writer->connection();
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
  // The values are already held as strings; this ends the first read before
  // attendee_google_account runs its own on the same connection.
  stmt->reset();

  std::optional<std::string> account;
  // A NULL source equals neither name, which leaves account empty and the link unchanged.
  if (*source == "google") {
    account = std::move(*joined_label);
  } else if (*source == "eventKit") {
    VORMA_ASSIGN_OR_RETURN(auto found, attendee_google_account(conn, meeting_id));
    account = std::move(found);
  }
  // Checked after the account lookup, so a failed attendee query is an error even for a meeting
  // without a link.
  if (!*url) return std::optional<std::string>();
  if (!account || account->empty()) return std::move(*url);
  return std::optional<std::string>(with_meet_account(**url, *account));
}

namespace {

class LibraryJoinLinkLookup final : public database::JoinLinkLookup {
public:
  bool has_join_link(database::DbPool& pool, std::string_view meeting_id) const override {
    auto url = fetch_meeting_join_context(pool, meeting_id);
    // A failed read counts as no link.
    return url && url->has_value();
  }
};

} // namespace

std::shared_ptr<database::JoinLinkLookup> join_link_lookup() {
  // Created on the first call and shared by later callers.
  static const auto lookup = std::make_shared<LibraryJoinLinkLookup>();
  return lookup;
}

bool load_tray_join_context(const database::DatabaseNeighbours& neighbours) {
  // A copy, so the caller's own join_links stays as it was.
  database::DatabaseNeighbours with_links = neighbours;
  with_links.join_links = join_link_lookup();
  return database::live_meeting_has_join_link(with_links);
}

bool load_tray_join_context(const AppHandle& app) {
  return load_tray_join_context(database::neighbours_of(app));
}

} // namespace vorma::app::meetings
