/*
 * Runs greet_peer on a seeded database and compares what it leaves in the owed tables and the
 * outbox. The fixture stores one roster and sent items from this desktop, another current desktop,
 * a phone and a removed desktop, so each origin rule has a row to act on. greet plays the caller
 * by opening the transaction and committing on success, while owed and profiles_sent turn the
 * result into values the tests compare. The last test calls read_text_pairs directly.
 */
#include "app/sync/group/greet_peer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/sync/group/testing/group_fixture.h"
#include "vorma-sync-core/testing/roster_fixture.h"

namespace vorma::app::sync {
namespace {

namespace vs = vorma::sync;
using vs::testing::Member;
using vs::testing::member_a; // this desktop
using vs::testing::member_c; // another current desktop
using vs::testing::member_d; // the newcomer
using vs::testing::member_p; // a phone this desktop added

// Built once and kept, so the chain and the seeded rows name the same device.
const Member& departed() {
  static const Member m = vs::testing::member_of(31, vs::DeviceRole::Desktop);
  return m;
}
// A phone this desktop did not add; its stored profile must stay out of the messages to D.
const Member& phone_of_c() {
  static const Member m = vs::testing::member_of(32, vs::DeviceRole::Phone);
  return m;
}

// A made the group and added P, C, the departed desktop (removed again),
// C added its own phone, and A added the newcomer D.
vs::Roster greeting_group() {
  using vs::testing::add_member;
  // Each record is checked against the chain so far, so the departed desktop has to be added
  // before its Remove. A refused record makes value() throw, which stops the test instead of
  // running it on a shorter chain.
  vs::Roster roster = vs::testing::opening_group();
  (void)vs::verify_roster_append(roster, add_member(roster, member_a(), departed())).value();
  (void)vs::verify_roster_append(
      roster, vs::testing::next_record(roster, member_a().identity.keys, vs::RosterAction::Remove,
                                       departed().record, std::nullopt))
      .value();
  (void)vs::verify_roster_append(roster, add_member(roster, member_c(), phone_of_c())).value();
  (void)vs::verify_roster_append(roster, add_member(roster, member_a(), member_d())).value();
  return roster;
}

class GreetPeer : public testing::GroupDesktop {
protected:
  const vs::Roster roster = greeting_group();

  void SetUp() override {
    GroupDesktop::SetUp();
    store_roster(roster);
    const std::string me = hex(member_a());
    // Meetings offered before, by who made them; two of this desktop's wait
    // for gathering, one of those was synced row by row before.
    exec(fmt::format("INSERT INTO sync_sent (meetingId, origin, at) VALUES "
                     "('m-own', '{0}', 1), ('m-c', '{1}', 1), ('m-phone', '{2}', 1), "
                     "('m-gone', '{3}', 1), ('m-own-marked', '{0}', 1), "
                     "('m-own-marked-synced', '{0}', 1)",
                     me, hex(member_c()), hex(member_p()), hex(departed())));
    // 'd-deleted' has a sent row but no dictation row, so the join in owed_dictations must drop
    // it.
    exec(fmt::format("INSERT INTO dictation (id, text, createdAt, durationMs, wordCount) VALUES "
                     "('d-own', 'a', 1, 1, 1), ('d-c', 'b', 1, 1, 1), ('d-phone', 'c', 1, 1, 1), "
                     "('d-own-marked', 'd', 1, 1, 1), ('d-own-marked-synced', 'e', 1, 1, 1); "
                     "INSERT INTO sync_dictation_sent (dictationId, origin, at) VALUES "
                     "('d-own', '{0}', 1), ('d-c', '{1}', 1), ('d-phone', '{2}', 1), "
                     "('d-deleted', '{0}', 1), ('d-own-marked', '{0}', 1), "
                     "('d-own-marked-synced', '{0}', 1)",
                     me, hex(member_c()), hex(member_p())));
    // Of each marked pair, the item without a sync_row is expected to be left out and the one with
    // a row to be owed. This string does not pass through fmt::format, so '{}' reaches the clocks
    // column as written.
    exec("INSERT INTO sync_dirty (kind, id) VALUES ('meeting', 'm-own-marked'), "
         "('meeting', 'm-own-marked-synced'), ('dictation', 'd-own-marked'), "
         "('dictation', 'd-own-marked-synced'); "
         "INSERT INTO sync_row (tbl, pk, hashes, clocks) VALUES "
         "('meeting', 'm-own-marked-synced', X'', '{}'), "
         "('dictation', 'd-own-marked-synced', X'', '{}')");
  }

  // Commits just when greet_peer succeeds; after a failure the transaction goes out of scope
  // uncommitted.
  std::expected<void, std::string> greet(bool inviter) {
    auto writer = db->lock_writer();
    EXPECT_TRUE(writer);
    auto tx = writer->connection().begin();
    EXPECT_TRUE(tx);
    auto done = greet_peer(*engine, writer->connection(), roster.records, member_d().record.id,
                           inviter, 5'000);
    if (done) EXPECT_TRUE(database::commit_transaction(*tx));
    return done;
  }
  // SQLite gives 1 for a true comparison, so "1|m-own" reads as "m-own is owed to D". Meetings
  // stand before the slash and dictations after it, and with both tables empty the result is " /
  // ".
  std::string owed() {
    return rows("SELECT peer = '" + hex(member_d()) +
                "', meetingId FROM sync_owed ORDER BY meetingId") +
           " / " +
           rows("SELECT peer = '" + hex(member_d()) +
                "', dictationId FROM sync_owed_dictation ORDER BY dictationId");
  }
  // The owners of the queued profile messages, each to D alone.
  std::vector<std::string> profiles_sent() {
    std::vector<std::string> owners;
    for (const auto& queued : outbox()) {
      EXPECT_EQ(queued.kind, 4);
      EXPECT_EQ(queued.recipients, "[\"" + hex(member_d()) + "\"]");
      auto message = vs::read_profile_message(queued.payload);
      EXPECT_TRUE(message);
      if (message) owners.push_back(message->device);
    }
    return owners;
  }
};

// Traces each origin through both roles. With inviter false just this desktop's items remain; with
// true, m-phone, m-gone and d-phone join them. m-c and d-c stay out in both cases, because C is a
// current desktop and sends its own.
TEST_F(GreetPeer, ThePeerIsOwedWhatThisDesktopMadeAndItsInviterAlsoWhatNoDesktopCanSend) {
  store_profile_row(member_a(), "Desk A");
  store_profile_row(member_p(), "Phone of A", "phone");
  store_profile_row(phone_of_c(), "Phone of C", "phone");
  struct Case {
    bool inviter;
    std::string owed;
  };
  const Case cases[] = {
      {false, "1|m-own;1|m-own-marked-synced / 1|d-own;1|d-own-marked-synced"},
      {true,
       "1|m-gone;1|m-own;1|m-own-marked-synced;1|m-phone / "
       "1|d-own;1|d-own-marked-synced;1|d-phone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inviter ? "inviter" : "added by another desktop");
    // Both cases greet the same peer, so rows left by the first would show up in the second.
    exec("DELETE FROM sync_owed; DELETE FROM sync_owed_dictation; DELETE FROM sync_outbox");
    auto done = greet(c.inviter);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(owed(), c.owed);
    // This desktop's profile and that of the phone it added, not C's phone's.
    EXPECT_EQ(profiles_sent(), (std::vector{hex(member_a()), hex(member_p())}));
  }
}

// The second greeting meets an existing row for each id and leaves it alone. The four meetings are
// m-gone, m-own, m-own-marked-synced and m-phone.
TEST_F(GreetPeer, GreetingTwiceOwesNothingTwice) {
  ASSERT_TRUE(greet(true));
  const std::string first = owed();
  ASSERT_TRUE(greet(true));
  EXPECT_EQ(owed(), first);
  EXPECT_EQ(rows("SELECT count(*) FROM sync_owed"), "4");
}

// No profile row is stored here, so both profile lookups find nothing and are skipped without an
// error, and the owed steps still run.
TEST_F(GreetPeer, WithoutItsOwnProfileStoredNoMessageIsQueuedButTheDebtsAreKept) {
  auto done = greet(false);
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(outbox().empty());
  EXPECT_EQ(owed(), "1|m-own;1|m-own-marked-synced / 1|d-own;1|d-own-marked-synced");
}

TEST_F(GreetPeer, AnUnreadableStoredProfileFailsTheGreetingAndLeavesNothing) {
  store_profile_row(member_a(), "Desk A");
  // The bad profile is C's, which would not be sent to D anyway; it fails the greeting because all
  // profiles are parsed together, before the first write.
  exec("INSERT INTO sync_state (k, v) VALUES ('profile:" + hex(member_c()) + "', 'not json')");
  auto done = greet(true);
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().starts_with("sync: bad profile: ")) << done.error();
  EXPECT_TRUE(outbox().empty());
  EXPECT_EQ(owed(), " / ");
}

// 'b' is selected before 'a' to show that the pairs are not sorted. The second query names a table
// that does not exist, and its error must carry the step text passed in.
TEST_F(GreetPeer, TextPairsComeInRowOrderAndAFailureNamesItsStep) {
  auto writer = db->lock_writer();
  auto pairs = read_text_pairs(writer->connection(),
                               "SELECT 'b', '2' UNION ALL SELECT 'a', '1'", "read pairs");
  ASSERT_TRUE(pairs) << pairs.error();
  EXPECT_EQ(*pairs, (std::vector<std::pair<std::string, std::string>>{{"b", "2"}, {"a", "1"}}));
  auto bad = read_text_pairs(writer->connection(), "SELECT nothing FROM nowhere", "read pairs");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("sync: read pairs failed: ")) << bad.error();
}

} // namespace
} // namespace vorma::app::sync
