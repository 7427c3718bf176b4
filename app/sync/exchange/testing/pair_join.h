// The test-only join of two desktops, shared by the exchange tests and the
// benchmark: the group's chain (A's genesis, A adds desktop B, B adds phone
// P, since a phone's recordings go to the desktop that added it), put on the
// server, and stored with both profiles in a library.
//
//   auto roster = pair_roster();
//   if (auto on = put_on_server(roster, *a.mailbox, *b.mailbox); !on) fail(on.error());
//   if (auto stored = store_pair(conn, roster); !stored) fail(stored.error());
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "app/database/connection.h"
#include "app/sync/mailbox/mailbox.h"
#include "app/sync/store/stored_roster.h"
#include "app/sync/store/sync_state.h"
#include "vorma-sync-core/exchange/hlc.h"
#include "vorma-sync-core/exchange/profile_message.h"
#include "vorma-sync-core/testing/opening_fixture.h"

namespace vorma::app::sync::testing {

namespace vs = vorma::sync;

inline const vs::testing::Member& desk_a() { return vs::testing::member_a(); }
inline const vs::testing::Member& desk_b() { return vs::testing::member_c(); }
inline const vs::testing::Member& phone_p() { return vs::testing::member_p(); }

inline vs::Roster pair_roster() {
  using vs::testing::add_member;
  vs::Roster roster =
      vs::check_genesis(vs::make_roster_record(desk_a().identity.keys, vs::testing::group_one(), 0,
                                               {}, vs::RosterAction::Genesis, desk_a().record,
                                               std::nullopt))
          .value();
  (void)vs::verify_roster_append(roster, add_member(roster, desk_a(), desk_b())).value();
  (void)vs::verify_roster_append(roster, add_member(roster, desk_b(), phone_p())).value();
  return roster;
}

// The group and its records on the server, each appended by its signer.
inline std::expected<void, std::string> put_on_server(const vs::Roster& roster, Mailbox& from_a,
                                                      Mailbox& from_b) {
  if (auto made = from_a.create_group(roster.group_id, roster.records.front(), true); !made)
    return std::unexpected(sync_error_text(made.error()));
  for (std::size_t i = 1; i < roster.records.size(); ++i) {
    Mailbox& signer = i == 1 ? from_a : from_b;
    const auto& keys = i == 1 ? desk_a().identity.keys : desk_b().identity.keys;
    if (auto appended = signer.append_roster_record(roster.group_id, keys, roster.records[i]);
        !appended)
      return std::unexpected(sync_error_text(appended.error()));
  }
  return {};
}

// The chain and both desktops' profiles in one library.
inline std::expected<void, std::string> store_pair(database::Connection& conn,
                                                   const vs::Roster& roster) {
  if (auto stored = init_roster(conn, roster.group_id, roster.records); !stored) return stored;
  for (const auto& [who, name] : {std::pair{&desk_a(), "Desk A"}, std::pair{&desk_b(), "Desk B"}}) {
    const vs::Hlc at{.node = who->record.id, .wall_ms = 1, .counter = 0};
    if (auto written = write_sync_state(
            conn, "profile:" + vs::to_string(who->record.id),
            vs::write_profile({.name = name, .kind = "linux", .hlc = vs::format_hlc(at)}));
        !written)
      return written;
  }
  return {};
}

} // namespace vorma::app::sync::testing
