/*
 * Tests both sides of a desktop join against a test server and real stored state. JoinGroupTest
 * works as desktop A, which invites D, and checks what join_group, finish_join_task and the tick
 * steps leave in A's database and on the server. InstallChainTest works as D, which receives a
 * chain, and checks that it is stored whole or not at all. The starting chain has 3 records, so
 * the record counts below show how many adds and removals a case caused. Many cases prepare the
 * server and the local store separately, to put one ahead of the other.
 */
#include "app/sync/group/join_group.h"

#include <gtest/gtest.h>

#include "app/sync/group/companions.h"
#include "app/sync/group/group_tasks.h"
#include "app/sync/group/testing/two_desk_group.h"
#include "vorma-sync-core/testing/byte_mutator.h"

namespace vorma::app::sync {
namespace {

namespace vs = vorma::sync;
using testing::add_on;
using testing::desk_a;
using testing::desk_b;
using testing::desk_d;
using testing::extra;
using testing::hex_of;
using testing::join_sig;
using testing::phone_p;
using testing::remove_on;
using testing::with;

class JoinGroupTest : public testing::GroupTest {
protected:
  // Signs with the fixture's group id, so the signature fits the group that A holds.
  std::expected<void, std::string> join(const vs::testing::Member& who) {
    return join_group(*a.engine, who.record, join_sig(who, roster.group_id),
                      {.name = "Studio", .kind = "mac"});
  }
  // Gives an empty string when no join task is left, which is how the tests check that a task was
  // deleted.
  std::string join_keys() {
    return rows(a, "SELECT k FROM sync_state WHERE k GLOB 'join:*' ORDER BY k");
  }
};

TEST_F(JoinGroupTest, AJoinerIsAddedKeptAsInviteeAnnouncedAndGreeted) {
  // One sent meeting for each origin, so the owed list further down shows which origins count:
  // m-b, made by the other desktop, must not turn up there.
  exec(a, fmt::format("INSERT INTO sync_sent (meetingId, origin, at) VALUES ('m-a', '{}', 1), "
                      "('m-b', '{}', 1), ('m-p', '{}', 1)",
                      hex_of(desk_a()), hex_of(desk_b()), hex_of(phone_p())));
  auto joined = join(desk_d());
  ASSERT_TRUE(joined) << joined.error();
  const vs::Roster stored = stored_chain(a);
  // 3 records at the start plus D's add makes 4, and the new one sits at index 3.
  ASSERT_EQ(stored.records.size(), 4u);
  EXPECT_EQ(stored.records[3].subject, desk_d().record);
  EXPECT_EQ(server.roster(roster.group_id)->size(), 4u);
  EXPECT_EQ(state(a, "invitee:" + hex_of(desk_d())), "1");
  EXPECT_EQ(join_keys(), "");
  // The profile taken from the pairing carries an all-zero time with the joiner's own id as the
  // node part of the stamp.
  EXPECT_EQ(state(a, "profile:" + hex_of(desk_d())),
            R"({"name":"Studio","kind":"mac","hlc":"0000000000000-000000-)" + hex_of(desk_d()) +
                R"("})");
  // The roster to B only; A's profile to D; D owed what A made and, as
  // its inviter, what the phone made.
  EXPECT_EQ(outbox(a), fmt::format(R"(3|["{}"];4|["{}"])", hex_of(desk_b()), hex_of(desk_d())));
  EXPECT_EQ(queued_payload(a, 3), roster_message_payload(stored.records));
  EXPECT_EQ(rows(a, "SELECT meetingId FROM sync_owed ORDER BY 1"), "m-a;m-p");
  EXPECT_EQ(count(a, "sync_state", "k GLOB 'notice:*'"), "0");
}

TEST_F(JoinGroupTest, RefusalsStoreNothing) {
  vs::testing::Member renamed = desk_d();
  // One flipped bit is enough: the id no longer matches the keys in the same record, so the check
  // fails before the signature or the group is looked at.
  renamed.record.id.bytes[3] ^= 1;
  // Snapshot taken before both attempts and compared once at the end, so a trace left by either of
  // them would show.
  const std::string before = sync_keeping(a);
  // The record itself is valid and passes the id check; its role is what gets it refused.
  auto phone = join_group(*a.engine, extra(1).record, join_sig(extra(1), roster.group_id),
                          {.name = "Pixel", .kind = "phone"});
  ASSERT_FALSE(phone);
  EXPECT_EQ(phone.error(), "sync: only a desktop can join this way");
  auto bad = join_group(*a.engine, renamed.record, join_sig(desk_d(), roster.group_id),
                        {.name = "Studio", .kind = "mac"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "sync: joining device invalid: device id does not match its keys");
  EXPECT_EQ(sync_keeping(a), before);
}

TEST_F(JoinGroupTest, SixteenMembersRefuseANewDesktopButNotARepeatedJoin) {
  const vs::Roster full = fill_group(16);
  auto refused = join(desk_d());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kDeviceLimitSentence);
  // The limit is tested before the task is stored, so no key may be left that a later tick would
  // pick up.
  EXPECT_EQ(join_keys(), "");

  // B is a member already: nothing is posted, the bookkeeping is done again.
  auto again = join(desk_b());
  ASSERT_TRUE(again) << again.error();
  // B's join gets past the limit because B is a member, and the chain on the server keeps its
  // length.
  EXPECT_EQ(server.roster(roster.group_id)->size(), full.records.size());
  EXPECT_EQ(state(a, "invitee:" + hex_of(desk_b())), "1");
  EXPECT_EQ(join_keys(), "");

  // One phone fewer, and D fits.
  const vs::Roster fewer = with(full, remove_on(full, desk_a(), extra(1)));
  // The removal has to be in both places: join_group tests the limit against A's stored chain, and
  // the new add must then follow the chain the server holds.
  put_on_server_only(fewer);
  store_chain(a, fewer);
  auto joined = join(desk_d());
  ASSERT_TRUE(joined) << joined.error();
  EXPECT_TRUE(vs::find_member(stored_chain(a).records, desk_d().record.id));
}

TEST_F(JoinGroupTest, ATaskLeftByAServerFailureIsFinishedLater) {
  // The refusal hits one request only: the runs further down succeed although nothing lifts it.
  refuse_roster("POST", 502, "bad_gateway");
  auto joined = join(desk_d());
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error(), "sync server error 502 bad_gateway");
  // The task was stored before the post and stays, while the invitee mark, part of the later
  // bookkeeping, is still absent.
  EXPECT_EQ(join_keys(), "join:" + hex_of(desk_d()));
  EXPECT_EQ(state(a, "invitee:" + hex_of(desk_d())), "");

  // The lambda's scope releases the writer before finish_join_task needs it.
  auto tasks = [&] {
    auto writer = a.db->lock_writer();
    return read_join_tasks(writer->connection(), kJoinPrefix).value();
  }();
  ASSERT_EQ(tasks.size(), 1u);
  // The second run uses the same task after the first has deleted it. D is a member by then, so no
  // record is added, the bookkeeping is repeated, and the chain stays at 4 records.
  for (int run = 0; run < 2; ++run) {
    auto finished = finish_join_task(*a.engine, tasks.front(), later(run));
    ASSERT_TRUE(finished) << finished.error();
    EXPECT_EQ(finished->kind, RosterOutcome::Kind::Ok);
  }
  EXPECT_EQ(join_keys(), "");
  EXPECT_EQ(state(a, "invitee:" + hex_of(desk_d())), "1");
  EXPECT_EQ(stored_chain(a).records.size(), 4u);
}

TEST_F(JoinGroupTest, ALeftOverTaskNeverBringsBackAJoinerRemovedSinceButANewPairingDoes) {
  // Stored directly instead of through join_group, so A has a task but has posted nothing itself.
  const JoinTask task = make_join_task(desk_d().record, join_sig(desk_d(), roster.group_id),
                                       {.name = "Studio", .kind = "mac"});
  {
    auto writer = a.db->lock_writer();
    ASSERT_TRUE(store_join_task(writer->connection(), join_key(desk_d().record.id), task));
  }
  // D's add reached the server, then B removed D; A has seen neither.
  const vs::Roster chain = stored_chain(a);
  // The server's chain is 3 records, then D's add as the 4th and B's removal of D as the 5th,
  // while A still stores 3. The resumed task can learn of the removal only from the server.
  const vs::Roster added = with(chain, add_on(chain, desk_a(), desk_d()));
  put_on_server_only(with(added, remove_on(added, desk_b(), desk_d())));

  TickReport report;
  ASSERT_TRUE(run_join_tasks(*a.engine, report, later(1)));
  // A dropped task is no problem to report. The front() call is evaluated only when the
  // expectation fails, which means the list is not empty.
  EXPECT_TRUE(report.problems.empty()) << report.problems.front();
  EXPECT_EQ(join_keys(), "");
  // Still 5: the resumed task must not have posted another add.
  EXPECT_EQ(server.roster(roster.group_id)->size(), 5u);
  EXPECT_FALSE(vs::find_member(stored_chain(a).records, desk_d().record.id));
  EXPECT_EQ(state(a, "invitee:" + hex_of(desk_d())), "");

  // The same joiner again, now as a Pairing attempt, which skips the test for an earlier removal
  // and adds the 6th record.
  auto paired = join(desk_d());
  ASSERT_TRUE(paired) << paired.error();
  EXPECT_TRUE(vs::find_member(stored_chain(a).records, desk_d().record.id));
  EXPECT_EQ(server.roster(roster.group_id)->size(), 6u);
}

TEST_F(JoinGroupTest, AForkFoundWhileAddingEndsWithTheForkSentenceAndKeepsTheTask) {
  vs::Roster rival = stored_chain(a);
  // Replaces A's last record with two adds signed by B. Both chains share the first 2 records and
  // differ from index 2 on, so neither continues the other.
  rival.records.pop_back();
  rival = with(rival, add_on(rival, desk_b(), extra(2)));
  rival = with(rival, add_on(rival, desk_b(), extra(3)));
  ASSERT_TRUE(server.put_roster_record(roster.group_id, rival.records[2]));
  ASSERT_TRUE(server.put_roster_record(roster.group_id, rival.records[3]));
  auto joined = join(desk_d());
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error(), kRosterForkSentence);
  // The fork also leaves a lasting mark in A's state. The task is kept and A's own chain stays at
  // 3 records.
  EXPECT_EQ(state(a, "stopped"), "fork");
  EXPECT_EQ(join_keys(), "join:" + hex_of(desk_d()));
  EXPECT_EQ(stored_chain(a).records.size(), 3u);
}

TEST_F(JoinGroupTest, TheTickRunsEveryStoredTaskAndReportsEachFailure) {
  const auto& e = extra(5, vs::DeviceRole::Desktop);
  // Two tasks with different keys. Which one runs first depends on the ids, so the checks after
  // the first tick count what is left instead of naming it.
  for (const auto* who : {&desk_d(), &e}) {
    auto writer = a.db->lock_writer();
    ASSERT_TRUE(store_join_task(writer->connection(), join_key(who->record.id),
                                make_join_task(who->record, join_sig(*who, roster.group_id),
                                               {.name = "Desk", .kind = "mac"})));
  }
  // Only the first post is refused, so one task fails and the next one still runs: one problem
  // reported, one key left.
  refuse_roster("POST", 502, "bad_gateway");
  TickReport report;
  ASSERT_TRUE(run_join_tasks(*a.engine, report, later(1)));
  EXPECT_EQ(report.problems, std::vector<std::string>{"sync server error 502 bad_gateway"});
  EXPECT_EQ(count(a, "sync_state", "k GLOB 'join:*'"), "1");

  // A fresh report, so the failure of the first tick cannot hide in the second one's result.
  TickReport next;
  ASSERT_TRUE(run_join_tasks(*a.engine, next, later(2)));
  EXPECT_TRUE(next.problems.empty());
  EXPECT_EQ(join_keys(), "");
  // 3 records at the start plus one add for each of the two desktops.
  EXPECT_EQ(stored_chain(a).records.size(), 5u);

  // Phones left to finish go through the same kind of step.
  const vs::Roster chain = stored_chain(a);
  // The phone's add is on the server only, so the step has to take in the server's roster before
  // it can settle the task.
  put_on_server_only(with(chain, add_on(chain, desk_a(), extra(6))));
  {
    auto writer = a.db->lock_writer();
    // A companion task has the same stored form as a join task; only the key prefix decides which
    // step reads it.
    ASSERT_TRUE(store_join_task(writer->connection(), companion_key(extra(6).record.id),
                                make_join_task(extra(6).record, join_sig(extra(6), roster.group_id),
                                               {.name = "Pixel", .kind = "phone"})));
  }
  ASSERT_TRUE(run_companion_tasks(*a.engine, next, later(3)));
  EXPECT_EQ(count(a, "sync_state", "k GLOB 'companion:*'"), "0");
  EXPECT_NE(state(a, "profile:" + hex_of(extra(6))), "");
}

TEST_F(JoinGroupTest, AnUnreadableStoredTaskFailsTheStepUntilItIsRemoved) {
  // Neither value is complete JSON. One such row for each prefix shows that both steps fail at
  // reading, before any task is run.
  exec(a, "INSERT INTO sync_state (k, v) VALUES ('join:00', '{'), ('companion:00', '[')");
  TickReport report;
  auto joins = run_join_tasks(*a.engine, report, later(1));
  ASSERT_FALSE(joins);
  EXPECT_TRUE(joins.error().starts_with("sync: read join tasks failed: ")) << joins.error();
  auto phones = run_companion_tasks(*a.engine, report, later(1));
  ASSERT_FALSE(phones);
  // Both steps read through the same helper, so the phone step's error names join tasks as well.
  EXPECT_TRUE(phones.error().starts_with("sync: read join tasks failed: ")) << phones.error();
}

// The joining side: a third desktop D with a library of its own.
class InstallChainTest : public testing::GroupTest {
protected:
  // The base set-up comes first because the welcome is built from A's stored chain. D is opened
  // without a group, and A signs D's add, which makes A the inviter that D must find.
  void SetUp() override {
    GroupTest::SetUp();
    open(d);
    const vs::Roster chain = stored_chain(a);
    welcome = with(chain, add_on(chain, desk_a(), desk_d()));
  }

  // Encodes an intact roster and uses its own group id; the overload below takes raw bytes and any
  // id, for damaged or mismatched chains.
  std::expected<void, std::string> install(testing::Desktop& desk, const vs::Roster& chain) {
    return install(desk, vs::encode_chain(chain.records), chain.group_id);
  }
  std::expected<void, std::string> install(testing::Desktop& desk, const vs::Bytes& bytes,
                                           const vs::GroupId& group) {
    return install_joined_chain(*desk.engine, bytes, group, {.name = "Desk A", .kind = "linux"},
                                {.name = "Dee", .kind = "linux"});
  }

  testing::Desktop d{desk_d(), "d"};
  vs::Roster welcome;
};

TEST_F(InstallChainTest, TheWelcomedChainIsInstalledWithTheProfilesAndTheJoiningMark) {
  // Left from an earlier group, so the test can see that installing clears it.
  exec(d, "INSERT INTO sync_state (k, v) VALUES ('group_gone', '1')");
  auto installed = install(d, welcome);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(stored_chain(d).records, welcome.records);
  EXPECT_EQ(state(d, "group_gone"), "");
  EXPECT_EQ(state(d, "profile:" + hex_of(desk_a())),
            R"({"name":"Desk A","kind":"linux","hlc":"0000000000000-000000-)" + hex_of(desk_a()) +
                R"("})");
  // D's own stamp comes from its engine's clock, so only the part before it can be compared.
  EXPECT_TRUE(
      state(d, "profile:" + hex_of(desk_d())).starts_with(R"({"name":"Dee","kind":"linux")"));
  // One message is queued, for the two desktops A and B; the phone is not among the recipients.
  EXPECT_EQ(outbox(d), fmt::format(R"(4|["{}","{}"])", hex_of(desk_a()), hex_of(desk_b())));
  // The server has not seen D's add record yet: still joining.
  EXPECT_EQ(state(d, "joining"), "1");
}

TEST_F(InstallChainTest, JoiningEndsAtOnceWhenTheServerAlreadyHoldsTheAddRecord) {
  // With the add record already on the server, the finish_joining call at the end of the install
  // removes the mark within the same call.
  put_on_server_only(welcome);
  auto installed = install(d, welcome);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(state(d, "joining"), "");
  EXPECT_NE(state(d, "roster"), "");
}

TEST_F(InstallChainTest, ChainsThatDoNotMakeThisDesktopAMemberAreRefused) {
  // Here the newest add still names D and has a signer, but a removal follows it, so the refusal
  // comes from the membership lookup. In the never-added case the search for an add record finds
  // nothing.
  const vs::Roster left = with(welcome, remove_on(welcome, desk_a(), desk_d()));
  vs::GroupId other = welcome.group_id;
  // The chain stays valid and includes D; only the expected id differs, by one bit.
  other[0] ^= 1;
  const vs::Bytes bytes = vs::encode_chain(welcome.records);
  const struct {
    const char* name;
    vs::Bytes chain;
    vs::GroupId group;
    std::string error;
  } cases[] = {
      {"removed after its add", vs::encode_chain(left.records), welcome.group_id,
       "sync: the chain doesn't include this desktop"},
      {"never added", vs::encode_chain(stored_chain(a).records), welcome.group_id,
       "sync: the chain doesn't include this desktop"},
      {"another group", bytes, other, "sync: chain belongs to another group"},
      {"cut short", vs::Bytes(bytes.begin(), bytes.end() - 1), welcome.group_id,
       "sync: invalid chain: truncated input"},
      {"empty", {}, welcome.group_id, "sync: invalid chain: truncated input"},
  };
  // Each case is compared with this one snapshot, so a trace left by an earlier case would show in
  // the later ones too.
  const std::string before = sync_keeping(d);
  for (const auto& c : cases) {
    auto installed = install(d, c.chain, c.group);
    ASSERT_FALSE(installed) << c.name;
    EXPECT_EQ(installed.error(), c.error) << c.name;
    EXPECT_EQ(sync_keeping(d), before) << c.name;
  }
}

TEST_F(InstallChainTest, AComputerAlreadyInAGroupKeepsItsGroup) {
  // B is in the group already; a chain that adds B again elsewhere changes nothing.
  const vs::Roster chain = stored_chain(a);
  // The chain grows from 3 to 5 records and ends with A adding B again, so it passes the decoding,
  // group and inviter checks. What stops it is the roster B already has, found inside the
  // transaction.
  const vs::Roster removed = with(chain, remove_on(chain, desk_a(), desk_b()));
  const vs::Roster readded = with(removed, add_on(removed, desk_a(), desk_b()));
  const std::string before = sync_keeping(b);
  auto installed = install(b, readded);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "sync: already in a group");
  EXPECT_EQ(sync_keeping(b), before);
}

// The welcome's chain comes from the other computer: a damaged one either
// fails as a whole, leaving no trace, or is a chain that makes this desktop
// a member of the expected group.
TEST_F(InstallChainTest, MutatedChainsInstallWholeOrNotAtAll) {
  const vs::Bytes good = vs::encode_chain(welcome.records);
  const std::string before = sync_keeping(d);
  vs::testing::ByteMutator mutator(0x1c4a);
  int installed_count = 0;
  for (int round = 0; round < 400; ++round) {
    // Round 0 uses the undamaged chain, which must install, so the final count of at least 1 holds
    // even if every mutation is refused.
    const vs::Bytes bytes = round == 0 ? good : mutator.mutate(good);
    auto installed = install(d, bytes, welcome.group_id);
    if (!installed) {
      // A failed install must leave exactly the starting state, whichever check refused it.
      EXPECT_EQ(sync_keeping(d), before) << installed.error();
      continue;
    }
    ++installed_count;
    const vs::Roster stored = stored_chain(d);
    EXPECT_EQ(stored.group_id, welcome.group_id);
    // A mutated chain that does install has to keep the promise of an intact one: the expected
    // group, with D in it as a desktop.
    const auto self = vs::find_member(stored.records, desk_d().record.id);
    EXPECT_TRUE(self && self->role == vs::DeviceRole::Desktop);
    // Puts D back to having no group. Otherwise each later round would end with the
    // already-in-a-group refusal, and the comparison with the first snapshot would fail.
    exec(d, "DELETE FROM sync_state; DELETE FROM sync_outbox; DELETE FROM sync_dirty");
  }
  EXPECT_GE(installed_count, 1);
}

} // namespace
} // namespace vorma::app::sync
