// The two desktops of the exchange tests (A and B with phone P, added by B,
// on the local sync server and stored on both), with the small tools the
// group tests share: more members, chains grown on the server or in one
// library, the stored keys and counts read back, and canned refusals.
//
//   class JoinGroupTest : public testing::GroupTest {};
//   TEST_F(JoinGroupTest, ...) {
//     const auto next = grown(roster, {add_by(desk_b(), extra(1))});
//     put_on_server_only(next);                  // A has not seen it yet
//     EXPECT_EQ(state(a, "stopped"), "");
//   }
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/database/pool.h"
#include "app/sync/exchange/testing/two_engines.h"
#include "app/sync/group/join_task.h"
#include "app/sync/store/stored_roster.h"
#include "vorma-core/base64.h"
#include "vorma-sync-core/pairing/error_body.h"
#include "vorma-sync-core/roster/members.h"

namespace vorma::app::sync::testing {

namespace vs = vorma::sync;

// Devices beyond A, B and P: desktops and phones made from a seed.
inline const vs::testing::Member& extra(std::uint8_t n,
                                        vs::DeviceRole role = vs::DeviceRole::Phone) {
  static std::map<std::pair<std::uint8_t, vs::DeviceRole>, vs::testing::Member> made;
  auto [it, fresh] = made.try_emplace({n, role});
  if (fresh) it->second = vs::testing::member_of(static_cast<std::uint8_t>(60 + n), role);
  return it->second;
}
inline const vs::testing::Member& desk_d() { return vs::testing::member_d(); }

// The record `signer` makes to add or remove `subject` on `roster`.
inline vs::RosterRecord add_on(const vs::Roster& roster, const vs::testing::Member& signer,
                               const vs::testing::Member& subject) {
  return vs::testing::add_member(roster, signer, subject);
}
inline vs::RosterRecord remove_on(const vs::Roster& roster, const vs::testing::Member& signer,
                                  const vs::testing::Member& subject) {
  return vs::testing::next_record(roster, signer.identity.keys, vs::RosterAction::Remove,
                                  subject.record, std::nullopt);
}

// `roster` grown by one record; the record must be a valid append.
inline vs::Roster with(vs::Roster roster, const vs::RosterRecord& record) {
  auto appended = vs::verify_roster_append(roster, record);
  EXPECT_TRUE(appended && !*appended) << (appended ? "already held" : appended.error().text());
  return roster;
}

inline std::string hex_of(const vs::testing::Member& member) {
  return vs::to_string(member.record.id);
}

// The member's own signature of its join to `group`.
inline vs::Signature64 join_sig(const vs::testing::Member& who, const vs::GroupId& group) {
  return vs::testing::join_sig_of(who.identity.keys.signing, who.record, group);
}

class GroupTest : public TwoEngines {
protected:
  // The records of `roster` past the server's tip, put there unchecked.
  void put_on_server_only(const vs::Roster& roster) {
    const auto held = server.roster(roster.group_id);
    ASSERT_TRUE(held);
    for (std::size_t i = held->size(); i < roster.records.size(); ++i)
      ASSERT_TRUE(server.put_roster_record(roster.group_id, roster.records[i]));
  }

  // Replaces `desk`'s stored chain.
  void store_chain(Desktop& desk, const vs::Roster& roster) {
    exec(desk, fmt::format("UPDATE sync_state SET v = '{}' WHERE k = 'roster'",
                           roster_text(roster.records)));
  }

  vs::Roster stored_chain(Desktop& desk) {
    auto stored = load_roster(*desk.db);
    EXPECT_TRUE(stored && *stored) << (stored ? "no roster" : stored.error());
    return stored && *stored ? **stored : vs::Roster{};
  }

  // `sync_state`'s value for `key`, "" when absent.
  std::string state(Desktop& desk, std::string_view key) {
    return rows(desk, fmt::format("SELECT v FROM sync_state WHERE k = '{}'", key));
  }
  std::string count(Desktop& desk, std::string_view table, std::string_view where = "1") {
    return rows(desk, fmt::format("SELECT count(*) FROM {} WHERE {}", table, where));
  }
  // The kinds of the queued outbox entries with their recipients, in order.
  std::string outbox(Desktop& desk) {
    return rows(desk, "SELECT kind, recipients FROM sync_outbox ORDER BY id");
  }
  // The payload of `desk`'s first queued entry of `kind`, as sent.
  std::string queued_payload(Desktop& desk, int kind) {
    auto writer = desk.db->lock_writer();
    EXPECT_TRUE(writer);
    auto stmt = writer->connection().prepare(
        "SELECT payload FROM sync_outbox WHERE kind = ?1 ORDER BY id LIMIT 1");
    EXPECT_TRUE(stmt && stmt->bind_all(kind) && stmt->step().value_or(false));
    if (!stmt) return "";
    auto blob = stmt->column_blob(0);
    auto body =
        vs::read_body_to_end({reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()});
    EXPECT_TRUE(body) << body.error().text();
    if (!body) return "";
    return std::string(body->payload.begin(), body->payload.end());
  }

  // Everything that sync keeps in `desk`'s library, for unchanged-state checks.
  std::string sync_keeping(Desktop& desk) {
    return rows(desk, "SELECT k, v FROM sync_state ORDER BY k") + "#" +
           rows(desk, "SELECT kind, payload, recipients FROM sync_outbox ORDER BY id") + "#" +
           rows(desk, "SELECT peer, meetingId FROM sync_owed ORDER BY 1, 2") + "#" +
           rows(desk, "SELECT peer, dictationId FROM sync_owed_dictation ORDER BY 1, 2");
  }

  // The group grown to `members` current members by phones that A adds,
  // on the server and stored on A.
  vs::Roster fill_group(std::size_t members) {
    vs::Roster grown = stored_chain(a);
    for (std::uint8_t n = 1; vs::members_at(grown.records, grown.records.size()).size() < members;
         ++n)
      grown = with(grown, add_on(grown, desk_a(), extra(n)));
    put_on_server_only(grown);
    store_chain(a, grown);
    return grown;
  }

  // The next `times` requests of `method` to the group's roster get `code`.
  void refuse_roster(std::string method, int status, std::string code, std::size_t times = 1) {
    server.answer_next(
        std::move(method), "/v1/groups/" + vs::to_hex(roster.group_id) + "/roster", times,
        {.status = status,
         .body = vs::encode_error_body(
             {.error = std::move(code), .tip_epoch = std::nullopt, .server_ms = std::nullopt}),
         .headers = {}});
  }

  std::size_t requests_to_roster() {
    std::size_t n = 0;
    for (const auto& request : server.requests())
      if (request.target.find("/roster") != std::string::npos) ++n;
    return n;
  }
};

} // namespace vorma::app::sync::testing
