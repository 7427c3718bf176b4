/*
 * Runs forget_group on one desktop against a test server and compares the stored state with the
 * server's roster. The tests cover a first founding, a founding over an older group, and attempts
 * that stop before, during or after the registration. Those attempts are followed through the
 * 'pending_genesis' row: while it exists, the next call must use the same group id, and a
 * successful call must remove it. The last tests feed in damaged rows and clear the marker of a
 * vanished group by itself.
 */
#include "app/sync/group/found_group.h"

#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include "app/sync/group/testing/group_fixture.h"
#include "vorma-core/base64.h"
#include "vorma-sync-core/hex.h"
#include "vorma-sync-core/roster/queries.h"

namespace vorma::app::sync {
namespace {

namespace vs = vorma::sync;
using vs::testing::member_a;
using vs::testing::member_c;

// The name and kind that the stored profile must show after founding.
const ProfileInput kInput{.name = "Desk A", .kind = "linux"};

class ForgetGroup : public testing::GroupDesktop {
protected:
  // Holds the engine lock for the whole call, as forget_group requires, and passes the engine's
  // own clock so that tests can compare it afterwards.
  std::expected<void, std::string> found(Founding founding = Founding::TurningOn) {
    auto lock = engine->lock();
    return forget_group(*engine, engine->clock, kInput, founding);
  }
  // A load error fails the test and also gives nullopt, so an empty result without a failure means
  // that no roster is stored.
  std::optional<vs::Roster> stored_roster() {
    auto stored = load_roster(*db);
    EXPECT_TRUE(stored) << stored.error();
    return stored ? *stored : std::nullopt;
  }
  // Counts the requests that reached the server, including those it answered with "group_exists".
  std::size_t group_creations() {
    std::size_t count = 0;
    for (const auto& request : server.requests())
      if (request.method == "POST" && request.target == "/v1/groups") ++count;
    return count;
  }
  // A fresh genesis of this desktop, as an earlier attempt stored it.
  vs::RosterRecord store_pending_genesis() {
    vs::GroupId group{};
    randombytes_buf(group.data(), group.size());
    const vs::RosterRecord genesis = vs::make_roster_record(
        member_a().identity.keys, group, 0, {}, vs::RosterAction::Genesis, member_a().record,
        std::nullopt);
    // Base64 text contains no quote character, so it can be pasted into the SQL literal.
    exec("INSERT INTO sync_state (k, v) VALUES ('pending_genesis', '" +
         base64_encode(vs::roster_record_bytes(genesis)) + "')");
    return genesis;
  }
};

// With an empty database the clearing steps find nothing to delete and must still succeed.
TEST_F(ForgetGroup, MakesThisDesktopTheOnlyMemberOfAGroupTheServerKnows) {
  auto done = found();
  ASSERT_TRUE(done) << done.error();

  auto roster = stored_roster();
  ASSERT_TRUE(roster);
  ASSERT_EQ(roster->records.size(), 1u);
  const vs::RosterRecord& genesis = roster->records[0];
  EXPECT_EQ(genesis.action, vs::RosterAction::Genesis);
  EXPECT_EQ(genesis.subject, member_a().record);
  EXPECT_EQ(genesis.signer, member_a().record.id);
  EXPECT_NE(roster->group_id, vs::GroupId{});
  auto on_server = server.roster(roster->group_id);
  ASSERT_TRUE(on_server);
  // The same single record must be on both sides, since the server gets the genesis that is later
  // installed.
  EXPECT_EQ(*on_server, roster->records);
  EXPECT_EQ(group_creations(), 1u);

  EXPECT_EQ(state("pending_genesis"), std::nullopt);
  // The clock in memory and the stored one must agree after the commit.
  EXPECT_EQ(state("hlc"), vs::format_hlc(engine->clock));
  EXPECT_EQ(rows("SELECT k FROM sync_state WHERE k GLOB 'profile:*'"), "profile:" + hex(member_a()));
  auto profile = vs::read_profile(state("profile:" + hex(member_a())).value_or(""));
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->name, "Desk A");
  EXPECT_EQ(profile->kind, "linux");
  // The group's first profile message, with nobody to receive it yet.
  auto queued = outbox();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].kind, 4);
  EXPECT_EQ(queued[0].recipients, "[]");
}

TEST_F(ForgetGroup, FoundingOverAnotherGroupForgetsItButKeepsTheLibraryAndTheClock) {
  const vs::Roster old_group = vs::testing::opening_group();
  store_roster(old_group);
  const std::string old_hlc = hlc_text(member_a(), 1'000, 4);
  // Meeting times are in seconds: with t at 10,800 seconds before now and an end at t + 60, both
  // meetings ended 10,740 seconds ago.
  const double hours_ago = static_cast<double>(now_ms()) / 1000.0 - 3 * 3600;
  // Seeds the rows that founding must delete next to rows it must keep, such as 'retire:00' and
  // 'full:m-sent', so that a delete reaching too far shows up as well as one that misses
  // something. The doubled braces are fmt's escape for a literal pair.
  exec(fmt::format(
      "INSERT INTO sync_state (k, v) VALUES ('hlc', '{hlc}'), ('stopped', 'fork'), "
      "('group_gone', 'not_found'), ('joining', '1'), ('presync_backup', '1'), "
      "('profile:{c}', '{{}}'), ('join:1', '{{}}'), ('companion:2', '{{}}'), ('invitee:{c}', '1'), "
      "('notice:added:{c}', '{{}}'), ('problem:expired', 'x'), ('problem:expired:at', '1'), "
      "('held_since:m', '1'), ('retire:00', '1'), ('full:m-sent', '1'), "
      "('phone_meeting:m-sent', 'done:1'), ('phone_ended_here:m-sent', '1'), "
      "('import_recorded_at:m', '1'), ('import_retry:m', '1'); "
      "INSERT INTO sync_outbox (kind, payload, recipients, state, created_at) "
      "VALUES (1, X'00', '[]', 'queued', 1); "
      "INSERT INTO sync_inbox (message_id, sender, kind, payload, state, received_at) "
      "VALUES ('m1', '{c}', 1, X'00', 'pending', 1); "
      "INSERT INTO sync_seq (peer, direction, n) VALUES ('{c}', 'out', 3); "
      "INSERT INTO sync_pending_row (sender, tbl, pk, row_json, parked_at) "
      "VALUES ('{c}', 'segment', 's', '{{}}', 1); "
      "INSERT INTO sync_owed (peer, meetingId) VALUES ('{c}', 'm-sent'); "
      "INSERT INTO sync_owed_dictation (peer, dictationId) VALUES ('{c}', 'd'); "
      "INSERT INTO sync_row (tbl, pk, hashes, clocks) VALUES ('meeting', 'm-sent', X'', '{{}}'); "
      "INSERT INTO sync_ledger (message_id, applied_at) VALUES ('old', 1); "
      "INSERT INTO meeting (id, title, startedAt, endedAt, state) VALUES "
      "('m-sent', 'Sent', {t}, {t} + 60, 'ended'), ('m-never', 'Never', {t}, {t} + 60, 'ended'); "
      "INSERT INTO sync_sent (meetingId, origin, at) VALUES ('m-sent', '{a}', 1); "
      "INSERT INTO sync_dirty (kind, id) VALUES ('meeting', 'm-sent')",
      fmt::arg("hlc", old_hlc), fmt::arg("c", hex(member_c())), fmt::arg("a", hex(member_a())),
      fmt::arg("t", hours_ago)));
  // forget_group works with the clock it is passed, so the inserted 'hlc' row alone would not set
  // the starting point.
  engine->clock = *vs::parse_hlc(old_hlc);

  auto done = found(Founding::Reset);
  ASSERT_TRUE(done) << done.error();

  auto roster = stored_roster();
  ASSERT_TRUE(roster);
  EXPECT_NE(roster->group_id, old_group.group_id);
  EXPECT_EQ(roster->records.size(), 1u);
  // Gone: everything of the old group.
  for (const char* table : {"sync_inbox", "sync_seq", "sync_pending_row", "sync_owed",
                            "sync_owed_dictation"})
    EXPECT_EQ(rows(fmt::format("SELECT count(*) FROM {}", table)), "0") << table;
  // The three excluded keys belong to the new group or the clock. The one profile left is this
  // desktop's own; the old member's is gone.
  EXPECT_EQ(rows("SELECT k FROM sync_state WHERE k NOT IN ('group', 'roster', 'hlc') ORDER BY k"),
            "full:m-sent;import_recorded_at:m;import_retry:m;phone_ended_here:m-sent;"
            "phone_meeting:m-sent;profile:" +
                hex(member_a()) + ";retire:00");
  // Kept: the library, what was sent, and the clock, which only moved on.
  EXPECT_EQ(rows("SELECT id FROM meeting ORDER BY id"), "m-never;m-sent");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_row"), "1");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_ledger"), "1");
  auto hlc = vs::parse_hlc(state("hlc").value_or(""));
  ASSERT_TRUE(hlc);
  // The old reading has a time of 1,000 ms, so any reading taken from the present is later.
  EXPECT_GT(*hlc, *vs::parse_hlc(old_hlc));
  // The old marks are dropped; the meeting never sent is queued for its first send.
  EXPECT_EQ(rows("SELECT kind, id FROM sync_dirty"), "meeting|m-never");
  // m-sent keeps its row from before, while m-never gets one during the founding.
  EXPECT_EQ(rows("SELECT meetingId FROM sync_sent ORDER BY meetingId"), "m-never;m-sent");
  auto queued = outbox();
  // One entry of kind 4 means that the old group's entry of kind 1 was deleted before the new
  // profile was queued.
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].kind, 4);
}

TEST_F(ForgetGroup, WithTheServerDownThePendingGenesisWaitsForTheNextAttempt) {
  // The request fails after the genesis has been stored, which is the gap the pending row is there
  // to bridge.
  engine->mailbox = unreachable_mailbox();
  auto down = found();
  ASSERT_FALSE(down);
  EXPECT_TRUE(down.error().starts_with("sync network error: ")) << down.error();
  auto pending = state("pending_genesis");
  ASSERT_TRUE(pending);
  // No group may be installed before the server has taken the genesis.
  EXPECT_EQ(state("group"), std::nullopt);
  auto genesis = vs::decode_roster_record(*base64_decode(*pending));
  ASSERT_TRUE(genesis);

  engine->mailbox = mailbox_at(server.base());
  auto up = found();
  ASSERT_TRUE(up) << up.error();
  auto roster = stored_roster();
  ASSERT_TRUE(roster);
  // The same id shows that the second attempt read the stored genesis and did not mint another.
  EXPECT_EQ(roster->group_id, genesis->group_id);
  EXPECT_EQ(roster->records.front(), *genesis);
  EXPECT_TRUE(server.roster(genesis->group_id));
  EXPECT_EQ(state("pending_genesis"), std::nullopt);
}

TEST_F(ForgetGroup, AGroupTheServerHasAlreadyCountsAsRegistered) {
  const vs::RosterRecord genesis = store_pending_genesis();
  // Registers the group without installing it, as if the server's answer had been lost. The call
  // below then gets "group_exists" and must carry on.
  ASSERT_TRUE(engine->mailbox->create_group(genesis.group_id, genesis, true));
  auto done = found();
  ASSERT_TRUE(done) << done.error();
  auto roster = stored_roster();
  ASSERT_TRUE(roster);
  EXPECT_EQ(roster->group_id, genesis.group_id);
}

TEST_F(ForgetGroup, AFailureAfterRegisteringRollsBackAndTheNextAttemptFinishes) {
  store_roster(vs::testing::opening_group());
  // The trigger lets the deletes and the new roster go through and fails only when the profile
  // message is queued, so the rollback has real changes to undo.
  exec("INSERT INTO sync_state (k, v) VALUES ('problem:expired', 'x'); "
       "CREATE TRIGGER test_no_outbox BEFORE INSERT ON sync_outbox "
       "BEGIN SELECT RAISE(ABORT, 'outbox closed'); END");
  auto failed = found();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "sync: queue outbox entry failed: outbox closed");
  // The row's deletion is part of the same transaction, and the failure comes after it, so the
  // rollback brings the row back.
  auto pending = state("pending_genesis");
  ASSERT_TRUE(pending);
  auto genesis = vs::decode_roster_record(*base64_decode(*pending));
  ASSERT_TRUE(genesis);
  EXPECT_TRUE(server.roster(genesis->group_id));
  // Nothing of the installation stayed: the old group and its problem are there.
  EXPECT_EQ(stored_roster()->group_id, vs::testing::opening_group().group_id);
  EXPECT_EQ(state("problem:expired"), "x");

  exec("DROP TRIGGER test_no_outbox");
  auto done = found();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(stored_roster()->group_id, genesis->group_id);
  // The second attempt asks the server again, because nothing on this desktop records that the
  // first registration succeeded.
  EXPECT_EQ(group_creations(), 2u);
}

TEST_F(ForgetGroup, AnUnreadablePendingGenesisStopsEveryAttemptBeforeTheServer) {
  struct Case {
    const char* name;
    std::string value;
    std::string error;
  };
  const Case cases[] = {
      {"not base64", "not base64!", "sync: pending genesis unreadable: not base64"},
      {"no record", base64_encode(std::vector<std::uint8_t>{1, 2, 3}),
       "sync: pending genesis unreadable: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty sync_state, so the row it inserts is the only one there.
    exec("DELETE FROM sync_state; INSERT INTO sync_state (k, v) VALUES ('pending_genesis', '" +
         c.value + "')");
    auto done = found();
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().starts_with(c.error)) << done.error();
    // The unreadable row must stay as it is; replacing it would start a different group.
    EXPECT_EQ(state("pending_genesis"), c.value);
  }
  // Decoding comes before registration, so the server must not have seen a single request.
  EXPECT_TRUE(server.requests().empty());
}

// A damaged record may be stopped by the decoder, the server or the genesis check; the test
// accepts each, as long as no group is installed.
TEST_F(ForgetGroup, AMutatedPendingGenesisNeverInstallsAGroup) {
  const vs::RosterRecord genesis = store_pending_genesis();
  const vs::Bytes valid = vs::roster_record_bytes(genesis);
  // The fixed seed gives the same mutations on every run, so a failing round number can be
  // reproduced.
  std::mt19937 random(5150);
  for (int round = 0; round < 48; ++round) {
    vs::Bytes mutated = valid;
    // One to three changes per round. The XOR value lies between 1 and 255 and is never 0, so each
    // change really alters the byte it hits.
    const std::size_t flips = 1 + random() % 3;
    for (std::size_t i = 0; i < flips; ++i)
      mutated[random() % mutated.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
    // Rounds 7, 15, 23, 31, 39 and 47 also cut the record to a random shorter length, which may be
    // 0.
    if (round % 8 == 7) mutated.resize(random() % mutated.size());
    const std::string text = base64_encode(mutated);
    // An UPDATE is enough because a failed attempt leaves the row in place for the next round.
    exec("UPDATE sync_state SET v = '" + text + "' WHERE k = 'pending_genesis'");
    auto done = found();
    ASSERT_FALSE(done) << "round " << round;
    EXPECT_TRUE(done.error().starts_with("sync")) << done.error();
    EXPECT_EQ(state("pending_genesis"), text);
    EXPECT_EQ(state("group"), std::nullopt);
  }
}

// 'joining' stays here, although a full founding deletes it: this function removes one key and
// nothing else.
TEST_F(ForgetGroup, ClearingTheGoneMarkerLeavesOtherKeys) {
  exec("INSERT INTO sync_state (k, v) VALUES ('group_gone', 'not_found'), ('joining', '1')");
  auto writer = db->lock_writer();
  ASSERT_TRUE(clear_group_gone(writer->connection()));
  EXPECT_EQ(database::testing::rows_text(writer->connection(), "SELECT k FROM sync_state"),
            "joining");
}

} // namespace
} // namespace vorma::app::sync
