/*
 * Prepares what a newly joined desktop gets from this one, in two parts: profile messages put in
 * the outbox now, and rows in two owed tables that name the meetings and dictations to send later.
 * greet_peer queues the profiles, takes the current desktops from the chain, filters both sent
 * tables by who made each item, and stores what is left. The steps share the caller's connection
 * and stop at the first error, so writes already made are left for the caller's transaction to
 * undo. The tests and the header's callers reach the store and read helpers directly as well.
 */
#include "app/sync/group/greet_peer.h"

#include <set>

#include "app/database/connection.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/group/own_profile.h"
#include "app/sync/store/library_reads.h"
#include "app/sync/store/profiles.h"
#include "app/sync/store/sync_db_error.h"
#include "app/sync/store/sync_rows.h"
#include "vorma-core/log.h"
#include "vorma-sync-core/roster/members.h"
#include "vorma-sync-core/roster/queries.h"

namespace vorma::app::sync {

namespace {

constexpr const char* kTarget = "vorma_app::sync";

namespace vs = vorma::sync;

using TextPairs = std::vector<std::pair<std::string, std::string>>;

// Queues `owner`'s stored profile to `peer` alone.
std::expected<void, std::string> queue_profile_to(database::Connection& conn,
                                                  const vs::DeviceId& owner,
                                                  const vs::Profile& profile,
                                                  const vs::DeviceId& peer, std::uint64_t now_ms) {
  // The owner is named in the message itself, because it can be a phone and not the desktop that
  // queues it.
  VORMA_ASSIGN_OR_RETURN(auto message, profile_message(owner, profile));
  return queue_plain_message(conn, SyncMessageKind::Profile, message, {peer}, now_ms);
}

// This desktop's profile and those of the phones it added, each to `peer`.
std::expected<void, std::string> queue_known_profiles(SyncEngine& engine,
                                                      database::Connection& conn,
                                                      std::span<const vs::RosterRecord> chain,
                                                      const vs::DeviceId& peer,
                                                      std::uint64_t now_ms) {
  // Reads all stored profiles before a message is queued. One that can't be parsed therefore fails
  // the greeting, even if it belongs to a device whose profile would not be sent.
  VORMA_ASSIGN_OR_RETURN(auto profiles, read_profiles(conn));
  // A missing own profile is no error: its message is left out and the greeting goes on.
  if (auto own = profiles.find(engine.device_id); own != profiles.end())
    if (auto queued = queue_profile_to(conn, engine.device_id, own->second, peer, now_ms); !queued)
      return queued;

  // Passing the chain's full length takes the membership as of its end, not as of an earlier
  // record.
  for (const auto& member : vs::members_at(chain, chain.size())) {
    if (member.role != vs::DeviceRole::Phone) continue;
    // A phone's profile is left to the desktop that added it. If A added P and C added its own
    // phone, A sends P's profile and skips the other.
    if (vs::member_added_by(chain, member.id) != engine.device_id) continue;
    auto profile = profiles.find(member.id);
    if (profile == profiles.end()) continue;
    if (auto queued = queue_profile_to(conn, member.id, profile->second, peer, now_ms); !queued)
      return queued;
  }
  return {};
}

// Whether an item made at `origin` is owed: everything this desktop made;
// for the inviter also what no current desktop can send any more.
bool origin_owed(const std::string& origin, const std::string& self,
                 const std::set<std::string>& desktops, bool inviter) {
  // Own items are owed whether or not this desktop is the inviter.
  if (origin == self) return true;
  // For the inviter, an origin outside `desktops` is a phone or a removed desktop, so its items
  // are owed here. An origin inside the set gives false, as that desktop owes its own items when
  // it greets the peer.
  return inviter && !desktops.contains(origin);
}

std::expected<std::vector<std::string>, std::string>
owed_meetings(database::Connection& conn, const std::string& self,
              const std::set<std::string>& desktops, bool inviter) {
  // The rows are read to the end first, so no cursor on sync_sent is open while the loop runs its
  // own queries on the same connection.
  VORMA_ASSIGN_OR_RETURN(
      auto sent, read_text_pairs(conn, "SELECT meetingId, origin FROM sync_sent ORDER BY meetingId",
                                 "read sent meetings"));
  std::vector<std::string> owed;
  for (auto& [meeting, origin] : sent) {
    if (!origin_owed(origin, self, desktops, inviter)) continue;
    // A meeting never synced row by row that waits to be gathered reaches
    // the peer with that change set instead.
    VORMA_ASSIGN_OR_RETURN(auto marked, is_meeting_marked(conn, meeting));
    // Just the pair "marked, no sync row" is dropped. An unmarked meeting is owed, and so is a
    // marked one that already has a sync row.
    if (marked) {
      VORMA_ASSIGN_OR_RETURN(auto synced, read_sync_row(conn, "meeting", meeting));
      if (!synced) continue;
    }
    owed.push_back(std::move(meeting));
  }
  return owed;
}

std::expected<std::vector<std::string>, std::string>
owed_dictations(database::Connection& conn, const std::string& self,
                const std::set<std::string>& desktops, bool inviter) {
  // Applies in SQL the test that owed_meetings makes row by row: a dictation with a dirty mark and
  // no sync_row is dropped, one with both is kept, one without a mark is kept. The join also drops
  // dictations that were sent once but are no longer in the dictation table.
  VORMA_ASSIGN_OR_RETURN(
      auto sent,
      read_text_pairs(
          conn,
          "SELECT s.dictationId, s.origin FROM sync_dictation_sent s "
          "JOIN dictation d ON d.id = s.dictationId "
          "WHERE NOT (EXISTS (SELECT 1 FROM sync_dirty WHERE kind = 'dictation' AND id = "
          "s.dictationId) "
          "AND NOT EXISTS (SELECT 1 FROM sync_row WHERE tbl = 'dictation' AND pk = s.dictationId)) "
          "ORDER BY s.dictationId",
          "read sent dictations"));
  std::vector<std::string> owed;
  for (auto& [dictation, origin] : sent)
    if (origin_owed(origin, self, desktops, inviter)) owed.push_back(std::move(dictation));
  return owed;
}

// Runs one prepared insert per id, binding the peer as ?1 and the id as ?2, so `sql` must use that
// order. The first failure ends the loop and leaves the rows before it in the open transaction.
template <class Ids>
std::expected<void, std::string> store_owed(database::Connection& conn, std::string_view sql,
                                            std::string_view step, const vs::DeviceId& peer,
                                            const Ids& ids) {
  if (ids.empty()) return {};
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return sync_db_failure(step, stmt.error());
  const std::string peer_text = vs::to_string(peer);
  for (const auto& id : ids) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset. Resetting at
    // the top of the loop also covers a cached statement left stepped by an earlier use.
    stmt->reset();
    if (auto bound = stmt->bind_all(peer_text, id); !bound)
      return sync_db_failure(step, bound.error());
    if (auto done = stmt->run(); !done) return sync_db_failure(step, done.error());
  }
  return {};
}

} // namespace

std::expected<void, std::string> greet_peer(SyncEngine& engine, database::Connection& conn,
                                            std::span<const vs::RosterRecord> chain,
                                            const vs::DeviceId& peer, bool inviter,
                                            std::uint64_t now_ms) {
  if (auto queued = queue_known_profiles(engine, conn, chain, peer, now_ms); !queued) return queued;

  // Must hold desktops and no phones: origin_owed takes an id found here as able to send its own
  // items, so a phone in the set would leave its meetings owed by nobody.
  std::set<std::string> desktops;
  for (const auto& member : vs::active_members(chain))
    desktops.insert(vs::to_string(member.id));
  // The origin columns hold device ids as text, so ids are compared in that form.
  const std::string self = vs::to_string(engine.device_id);

  VORMA_ASSIGN_OR_RETURN(auto meetings, owed_meetings(conn, self, desktops, inviter));
  VORMA_ASSIGN_OR_RETURN(auto dictations, owed_dictations(conn, self, desktops, inviter));

  vorma::log::info(kTarget, "sync: greet peer={} inviter={} owed={} dictations={}",
                   vs::to_string(peer), inviter ? "true" : "false", meetings.size(),
                   dictations.size());
  if (auto stored = store_owed_meetings(conn, peer, meetings); !stored) return stored;
  return store_owed_dictations(conn, peer, dictations);
}

std::expected<void, std::string> store_owed_meetings(database::Connection& conn,
                                                     const vs::DeviceId& peer,
                                                     const std::vector<std::string>& meeting_ids) {
  return store_owed(
      conn, "INSERT INTO sync_owed (peer, meetingId) VALUES (?1, ?2) ON CONFLICT DO NOTHING",
      "store owed meetings", peer, meeting_ids);
}

std::expected<void, std::string>
store_owed_dictations(database::Connection& conn, const vs::DeviceId& peer,
                      const std::vector<std::string>& dictation_ids) {
  return store_owed(
      conn,
      "INSERT INTO sync_owed_dictation (peer, dictationId) VALUES (?1, ?2) ON CONFLICT DO NOTHING",
      "store owed dictations", peer, dictation_ids);
}

std::expected<TextPairs, std::string> read_text_pairs(database::Connection& conn,
                                                      std::string_view sql, std::string_view step) {
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return sync_db_failure(step, stmt.error());
  // The statement comes from a cache and may have been left partway through its rows; the reset
  // makes it start at the first one.
  stmt->reset();
  TextPairs rows;
  for (;;) {
    auto more = stmt->step();
    if (!more) return sync_db_failure(step, more.error());
    // A step that yields no row marks the end, and this is the one successful way out. An error on
    // a later row returns the error alone, without the pairs read so far.
    if (!*more) return rows;
    auto first = stmt->get<std::string>(0);
    if (!first) return sync_db_failure(step, first.error());
    auto second = stmt->get<std::string>(1);
    if (!second) return sync_db_failure(step, second.error());
    rows.emplace_back(std::move(*first), std::move(*second));
  }
}

} // namespace vorma::app::sync
