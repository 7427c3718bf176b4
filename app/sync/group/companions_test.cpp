/*
 * Drives the adding, checking and settling of a joining phone from desktop A against a test
 * server, and compares A's database with what the server holds. The starting chain has three
 * records: A's genesis at epoch 0, desktop B at epoch 1 and phone P at epoch 2, so a record's
 * index equals its epoch and the next add gets epoch 3. Tests reach the interrupted states either
 * by refusing roster requests or by putting a record or a task on one side alone, then let a check
 * or a settling run and look at what is left.
 */
#include "app/sync/group/companions.h"

#include <gtest/gtest.h>

#include "app/sync/group/change_roster.h"
#include "app/sync/group/testing/two_desk_group.h"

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

class CompanionsTest : public testing::GroupTest {
protected:
  // Not a member of the starting roster, so its first add extends the chain.
  const vs::testing::Member& q = extra(1);

  // The join signature is made for the group's own id; one made for another group is refused.
  std::expected<CompanionAdded, std::string> add(const vs::testing::Member& who) {
    return add_companion(*a.engine, who.record, join_sig(who, roster.group_id), "Pixel");
  }
  // Builds the task from the same name and kind that the expected profile shows, so tests can hand
  // it to the check without reading it back from the database.
  JoinTask task_of(const vs::testing::Member& who) {
    return make_join_task(who.record, join_sig(who, roster.group_id),
                          {.name = "Pixel", .kind = "phone"});
  }
  // Leaves the state of a pairing cut short right after its task was stored: no record is posted.
  // The writer lock ends with this function, before the test calls into the engine.
  void store_task(const vs::testing::Member& who) {
    auto writer = a.db->lock_writer();
    ASSERT_TRUE(writer);
    ASSERT_TRUE(store_join_task(writer->connection(), companion_key(who.record.id), task_of(who)));
  }
  // An empty string means that no task is waiting.
  std::string companion_keys() {
    return rows(a, "SELECT k FROM sync_state WHERE k GLOB 'companion:*' ORDER BY k");
  }
  std::size_t server_records() { return server.roster(roster.group_id)->size(); }
  // What A queued for B after finishing a phone: the roster, then its profile.
  std::string queued_for_b() { return fmt::format(R"(3|["{0}"];4|["{0}"])", hex_of(desk_b())); }
};

// The whole path in one call: after it the record is on both sides, the profile is stored, two
// messages are queued and the task is gone.
TEST_F(CompanionsTest, APhoneIsPostedStoredAndAnnouncedToTheOtherDesktops) {
  auto added = add(q);
  ASSERT_TRUE(added) << added.error();
  const vs::Roster stored = stored_chain(a);
  ASSERT_EQ(stored.records.size(), 4u);
  EXPECT_EQ(added->epoch, 3u);
  EXPECT_EQ(added->record_hash, vs::record_hash(stored.records[3]));
  EXPECT_EQ(server_records(), 4u);
  // The profile's hlc is all zeros followed by the phone's id, so the expected text does not
  // depend on when the test runs.
  EXPECT_EQ(state(a, "profile:" + hex_of(q)),
            R"({"name":"Pixel","kind":"phone","hlc":"0000000000000-000000-)" + hex_of(q) + R"("})");
  // B is the only recipient: A is the sender, and neither phone P nor the new phone is sent
  // anything here.
  EXPECT_EQ(outbox(a), queued_for_b());
  EXPECT_EQ(queued_payload(a, 3), roster_message_payload(stored.records));
  EXPECT_EQ(queued_payload(a, 4), fmt::format(R"({{"device":"{}","profile":{}}})", hex_of(q),
                                              state(a, "profile:" + hex_of(q))));
  EXPECT_EQ(companion_keys(), "");
  // A phone that A adds itself leaves no notice, unlike a device that another desktop added.
  EXPECT_EQ(count(a, "sync_state", "k GLOB 'notice:*'"), "0");
}

TEST_F(CompanionsTest, RefusalsBeforeTheTaskStoreNothingAndPostNothing) {
  vs::testing::Member renamed = q;
  // One changed bit is enough: the keys stay the same, so the id no longer follows from them.
  renamed.record.id.bytes[0] ^= 1;
  const vs::GroupId other_group{};
  const struct {
    const char* name;
    vs::DeviceRecord device;
    vs::Signature64 sig;
    std::string error;
  } cases[] = {
      {"a desktop", desk_d().record, join_sig(desk_d(), roster.group_id),
       "sync: only a phone can be added this way"},
      {"an id its keys do not give", renamed.record, join_sig(q, roster.group_id),
       "sync: joining phone invalid: device id does not match its keys"},
      {"signed for another group", q.record, join_sig(q, other_group),
       "sync: joining phone's signature invalid: invalid signature"},
  };
  // Taken once before the loop, so the comparison after it covers all three refusals together.
  const std::string before = sync_keeping(a);
  const std::size_t asked = requests_to_roster();
  for (const auto& c : cases) {
    auto added = add_companion(*a.engine, c.device, c.sig, "Pixel");
    ASSERT_FALSE(added) << c.name;
    EXPECT_EQ(added.error(), c.error) << c.name;
  }
  EXPECT_EQ(sync_keeping(a), before);
  EXPECT_EQ(requests_to_roster(), asked);

  // Removed only after the loop, because the signature case needs a stored group to be checked
  // against.
  exec(a, "DELETE FROM sync_state WHERE k IN ('group', 'roster')");
  auto no_group = add(q);
  ASSERT_FALSE(no_group);
  EXPECT_EQ(no_group.error(), "sync: no group");
}

// Sixteen equals kMaxGroupMembers, so one more phone is over the limit.
TEST_F(CompanionsTest, SixteenMembersRefuseANewPhoneButAnswerAMember) {
  const vs::Roster full = fill_group(16);
  const std::string before = sync_keeping(a);
  auto refused = add(extra(40));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kDeviceLimitSentence);
  EXPECT_EQ(sync_keeping(a), before);

  // Phone P is already a member, so the full group does not matter: the answer is its existing add
  // record at epoch 2, and the server's record count stays the same.
  auto member = add(phone_p());
  ASSERT_TRUE(member) << member.error();
  EXPECT_EQ(member->epoch, 2u);
  EXPECT_EQ(member->record_hash, vs::record_hash(full.records[2]));
  EXPECT_EQ(server_records(), full.records.size());
}

TEST_F(CompanionsTest, ATaskLeftByAnUnreachableServerIsDroppedWhenItsRecordNeverArrived) {
  // Only the post is refused; the later check can still fetch the roster.
  refuse_roster("POST", 502, "bad_gateway");
  auto added = add(q);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), "sync server error 502 bad_gateway");
  // A 502 does not tell whether the record arrived, so the task has to outlive the error.
  EXPECT_EQ(companion_keys(), "companion:" + hex_of(q));

  // The lambda lets go of the writer before check_companions runs.
  auto tasks = [&] {
    auto writer = a.db->lock_writer();
    return read_join_tasks(writer->connection(), kCompanionPrefix).value();
  }();
  auto checked = check_companions(*a.engine, later(1), tasks);
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_TRUE(*checked);
  // The confirmed roster lacks the phone, so its task is dropped without storing a profile or
  // queueing a message.
  EXPECT_EQ(companion_keys(), "");
  EXPECT_EQ(state(a, "profile:" + hex_of(q)), "");
  EXPECT_EQ(outbox(a), "");
}

TEST_F(CompanionsTest, ATaskWhoseRecordReachedTheServerIsFinishedByTheCheck) {
  const vs::Roster chain = stored_chain(a);
  // The state after a post that arrived but whose answer was lost: four records on the server,
  // three on A.
  put_on_server_only(with(chain, add_on(chain, desk_a(), q)));
  store_task(q);
  auto checked = check_companions(*a.engine, later(1), std::vector{task_of(q)});
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_TRUE(*checked);
  EXPECT_EQ(stored_chain(a).records.size(), 4u);
  EXPECT_NE(state(a, "profile:" + hex_of(q)), "");
  EXPECT_EQ(outbox(a), queued_for_b());
  EXPECT_EQ(companion_keys(), "");
}

TEST_F(CompanionsTest, TasksWaitWhileTheRosterCannotBeConfirmed) {
  store_task(q);
  refuse_roster("GET", 503, "unavailable");
  auto deferred = check_companions(*a.engine, later(1), std::vector{task_of(q)});
  ASSERT_TRUE(deferred) << deferred.error();
  EXPECT_FALSE(*deferred);
  EXPECT_EQ(companion_keys(), "companion:" + hex_of(q));

  // Without its last record the chain ends at epoch 1, so the rival add also takes epoch 2, where
  // A's own chain holds phone P. Two different records at one epoch are a fork.
  vs::Roster rival = stored_chain(a);
  rival.records.pop_back();
  ASSERT_TRUE(server.put_roster_record(roster.group_id, add_on(rival, desk_a(), extra(2))));
  auto forked = check_companions(*a.engine, later(2), std::vector{task_of(q)});
  ASSERT_TRUE(forked) << forked.error();
  EXPECT_FALSE(*forked);
  // A fork settles nothing about the phone, so its task is kept here too.
  EXPECT_EQ(companion_keys(), "companion:" + hex_of(q));
  EXPECT_EQ(state(a, "stopped"), "fork");
}

TEST_F(CompanionsTest, NoTasksNeedNoServer) {
  const std::size_t asked = server.requests().size();
  auto checked = check_companions(*a.engine, later(1), {});
  ASSERT_TRUE(checked);
  EXPECT_TRUE(*checked);
  EXPECT_EQ(server.requests().size(), asked);
}

TEST_F(CompanionsTest, AnotherDesktopsChangeFirstIsFollowedAndTheAddBuiltAgain) {
  const vs::Roster chain = stored_chain(a);
  // B's add takes epoch 3 on the server while A still ends at epoch 2, so the phone's record has
  // to be built on B's and lands at epoch 4.
  put_on_server_only(with(chain, add_on(chain, desk_b(), extra(2))));
  auto added = add(q);
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(added->epoch, 4u);
  const vs::Roster stored = stored_chain(a);
  ASSERT_EQ(stored.records.size(), 5u);
  EXPECT_EQ(stored.records[3].subject.id, extra(2).record.id);
  EXPECT_NE(state(a, "notice:added:" + hex_of(extra(2))), "");
  EXPECT_EQ(server.roster(roster.group_id)->back(), stored.records.back());
}

TEST_F(CompanionsTest, FiveConflictsInARowDeferTheChange) {
  auto posts_so_far = [&] {
    std::size_t posts = 0;
    // Counts posts alone, so that roster fetches do not blur the number of attempts.
    for (const auto& request : server.requests())
      if (request.method == "POST" && request.target.ends_with("/roster")) ++posts;
    return posts;
  };
  const std::size_t posted_before = posts_so_far();
  refuse_roster("POST", 409, "roster_conflict", 5);
  const vs::Roster chain = stored_chain(a);
  const auto record = add_on(chain, desk_a(), q);
  // The callback can return the same record each time because the server's chain does not change
  // between the refusals.
  auto outcome =
      change_roster(*a.engine, later(1), [&](const vs::Roster&) { return std::optional(record); });
  ASSERT_TRUE(outcome) << outcome.error();
  // Giving up is an outcome, not an error; roster_change_result is what turns it into the error
  // text.
  EXPECT_EQ(*outcome, RosterOutcome::deferred(std::string(kDeviceListKeptChanging)));
  EXPECT_EQ(posts_so_far() - posted_before, 5u);
  EXPECT_EQ(server_records(), 3u);
  EXPECT_EQ(stored_chain(a).records.size(), 3u);
  EXPECT_EQ(roster_change_result(*outcome).error(), kDeviceListKeptChanging);
}

TEST_F(CompanionsTest, NothingToChangePostsNothing) {
  const std::size_t asked = requests_to_roster();
  // An empty optional from the callback means the roster already is as wanted.
  auto outcome = change_roster(*a.engine, later(1),
                               [](const vs::Roster&) { return std::optional<vs::RosterRecord>(); });
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, RosterOutcome::ok());
  EXPECT_EQ(requests_to_roster(), asked);
  EXPECT_TRUE(roster_change_result(*outcome));
  EXPECT_EQ(roster_change_result(RosterOutcome::forked()).error(), kRosterForkSentence);
}

TEST_F(CompanionsTest, SettlingTellsWhetherThePhoneStayed) {
  const std::size_t asked = server.requests().size();
  // Neither a task nor a member: answered from A's own data, without a request.
  auto unknown = settle_companion(*a.engine, q.record.id);
  ASSERT_TRUE(unknown) << unknown.error();
  EXPECT_EQ(*unknown, CompanionSettled::NotKept);
  EXPECT_EQ(server.requests().size(), asked);

  store_task(q);
  refuse_roster("GET", 502, "bad_gateway");
  auto undecided = settle_companion(*a.engine, q.record.id);
  ASSERT_TRUE(undecided) << undecided.error();
  EXPECT_EQ(*undecided, CompanionSettled::Undecided);

  const vs::Roster chain = stored_chain(a);
  put_on_server_only(with(chain, add_on(chain, desk_a(), q)));
  // Settling also finishes the task, so the tick finds nothing left to do for this phone.
  auto kept = settle_companion(*a.engine, q.record.id);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(*kept, CompanionSettled::Kept);
  EXPECT_EQ(companion_keys(), "");

  auto member = settle_companion(*a.engine, phone_p().record.id);
  ASSERT_TRUE(member);
  EXPECT_EQ(*member, CompanionSettled::Kept);
}

TEST_F(CompanionsTest, AnAddRecordIsFoundOnlyForACurrentMemberPastTheGenesis) {
  const vs::Roster chain = stored_chain(a);
  const vs::Roster genesis{chain.group_id, {chain.records.front()}};
  EXPECT_FALSE(find_add_record(genesis, desk_a().record.id));
  // A is a member, but the genesis brought it in, so there is no add record to return.
  EXPECT_FALSE(find_add_record(chain, desk_a().record.id));
  EXPECT_EQ(find_add_record(chain, desk_b().record.id)->epoch, 1u);
  const vs::Roster removed = with(chain, remove_on(chain, desk_a(), phone_p()));
  EXPECT_FALSE(find_add_record(removed, phone_p().record.id));
  // The chain now holds two adds of phone P, at epochs 2 and 4, with the removal at 3 between
  // them; the newest counts.
  const vs::Roster back = with(removed, add_on(removed, desk_a(), phone_p()));
  EXPECT_EQ(find_add_record(back, phone_p().record.id)->epoch, 4u);
}

} // namespace
} // namespace vorma::app::sync
