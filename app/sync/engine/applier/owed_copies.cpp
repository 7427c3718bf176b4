/*
 * Records which copies this device must send in place of an origin that is gone. The two public
 * functions pass their ids and an OrphanKind to owe_orphans, which first narrows the ids to the
 * orphans and then writes a row for each pair of invitee and orphan. No transaction is opened
 * here, so what becomes of rows written before a failure is up to the caller.
 */
#include "app/sync/engine/applier/owed_copies.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "app/database/connection.h"
#include "app/sync/store/library_reads.h"
#include "app/sync/store/profiles.h"
#include "app/sync/store/stored_roster.h"
#include "app/sync/store/sync_db_error.h"
#include "vorma-sync-core/roster/members.h"
#include "vorma-sync-core/roster/queries.h"

namespace vorma::app::sync {

namespace {

using OriginRead = std::expected<std::optional<std::string>, std::string> (*)(database::Connection&,
                                                                              std::string_view);

// What differs between the two kinds; step ends up in the error text when an insert fails.
struct OrphanKind {
  OriginRead origin_of;
  bool only_ended; // meetings are owed once ended; dictations always
  std::string_view insert_sql;
  std::string_view step;
};

constexpr OrphanKind kMeetings{
    meeting_origin, true,
    "INSERT INTO sync_owed (peer, meetingId) VALUES (?1, ?2) ON CONFLICT DO NOTHING",
    "store owed meetings"};
constexpr OrphanKind kDictations{
    dictation_origin, false,
    "INSERT INTO sync_owed_dictation (peer, dictationId) VALUES (?1, ?2) ON CONFLICT DO NOTHING",
    "store owed dictations"};

std::expected<void, std::string> owe_orphans(database::Connection& conn,
                                             const std::vector<std::string>& ids,
                                             const OrphanKind& kind) {
  // Leaving before the roster is read means that an empty list succeeds even where no roster is
  // stored.
  if (ids.empty()) return {};
  auto stored = read_stored_roster(conn);
  VORMA_ASSIGN_OR_RETURN(auto roster, vorma::sync::require_roster(stored));
  std::vector<std::string> members;
  for (const auto& member : vorma::sync::active_members(roster->records))
    members.push_back(vorma::sync::to_string(member.id));

  std::vector<std::string> orphans;
  for (const auto& id : ids) {
    VORMA_ASSIGN_OR_RETURN(auto origin, kind.origin_of(conn, id));
    // An id without a recorded origin is passed over, not treated as orphaned. Origins are
    // compared as text, which is why the member ids were converted.
    if (!origin || std::find(members.begin(), members.end(), *origin) != members.end()) continue;
    if (kind.only_ended) {
      VORMA_ASSIGN_OR_RETURN(auto ended, meeting_is_ended(conn, id));
      // A meeting that is not found counts as not ended and is left out.
      if (!ended.value_or(false)) continue;
    }
    orphans.push_back(id);
  }
  if (orphans.empty()) return {};

  VORMA_ASSIGN_OR_RETURN(auto invitees, read_invitees(conn));
  for (const auto& invitee : invitees) {
    // With two orphans and three invitees, one of them gone from the roster, four rows are
    // attempted.
    if (!vorma::sync::find_member(roster->records, invitee)) continue;
    const std::string peer = vorma::sync::to_string(invitee);
    for (const auto& id : orphans)
      if (auto done = database::run_statement(conn, kind.insert_sql, peer, id); !done)
        return sync_db_failure(kind.step, done.error());
  }
  return {};
}

} // namespace

std::expected<void, std::string>
owe_orphaned_meetings(database::Connection& conn, const std::vector<std::string>& meeting_ids) {
  return owe_orphans(conn, meeting_ids, kMeetings);
}

std::expected<void, std::string>
owe_orphaned_dictations(database::Connection& conn, const std::vector<std::string>& dictation_ids) {
  return owe_orphans(conn, dictation_ids, kDictations);
}

} // namespace vorma::app::sync
