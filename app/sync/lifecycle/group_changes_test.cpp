// Leaving, removing a device and starting again, between two joined
// desktops on the local sync server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "app/sync/group/testing/two_desk_group.h"
#include "app/sync/lifecycle/leave.h"
#include "app/sync/lifecycle/remove_device.h"
#include "app/sync/real/sync_core.h"

namespace vorma::app::sync {
namespace {

namespace vs = vorma::sync;
using testing::Desktop;

// Runs whole operations through a `SyncCore` wrapped around a desktop's existing engine, then
// checks that desktop's tables and the server's own chain.
class GroupChangesTest : public testing::GroupTest {
protected:
  std::shared_ptr<SyncCore> core_of(Desktop& desk) {
    std::shared_ptr<SyncEngine> engine = desk.engine;
    // The lambda holds its own reference to the engine, so each opening returns the same one.
    // Adding `force` counts forced refreshes as 1 and others as 0.
    return SyncCore::create(
        {.open_engine = [engine](bool) { return EngineOpen(engine); },
         .publish_status = [this](SyncCore&, bool force) { refreshes += force; }});
  }
  std::shared_ptr<Mailbox> unreachable() {
    // Making the mailbox is expected to succeed although nothing should be listening at that port;
    // the failure comes later, with the first request.
    auto mailbox = make_http_mailbox({.address = "http://127.0.0.1:9", .tls_required = false}, {});
    EXPECT_TRUE(mailbox);
    return mailbox ? *mailbox : nullptr;
  }
  // The server's chain's last record: its action and subject.
  std::pair<vs::RosterAction, vs::DeviceId> server_tip() {
    auto held = server.roster(roster.group_id);
    EXPECT_TRUE(held && !held->empty());
    return {held->back().action, held->back().subject.id};
  }
  int refreshes = 0;
};

TEST_F(GroupChangesTest, LeavingAnnouncesTheDepartureAndForgetsTheGroupButNotTheLibrary) {
  seed_meeting(a, 2);
  // A file is planted in the outgoing folder, since an empty folder at the end would otherwise
  // prove nothing.
  std::filesystem::create_directories(a.engine->outgoing_dir);
  std::ofstream(a.engine->outgoing_dir / "left-over.age") << "x";
  auto core = core_of(a);
  auto left = leave(*core);
  ASSERT_TRUE(left) << left.error();
  // The other desktop is still a member, so the departure shows up as a removal record on the
  // server and the group itself is not retired.
  EXPECT_EQ(server_tip(), std::pair(vs::RosterAction::Remove, a.engine->device_id));
  EXPECT_EQ(state(a, "group"), "");
  EXPECT_EQ(state(a, "roster"), "");
  EXPECT_EQ(count(a, "sync_outbox"), "0");
  EXPECT_EQ(count(a, "meeting"), "1");
  EXPECT_TRUE(std::filesystem::is_empty(a.engine->outgoing_dir));
  EXPECT_EQ(refreshes, 1);
}

TEST_F(GroupChangesTest, LeavingWithTheServerDownChangesNothing) {
  // Taken while everything still works, so the comparison at the end covers all the bookkeeping
  // `sync_keeping` reports.
  const std::string before = sync_keeping(a);
  a.engine->mailbox = unreachable();
  auto core = core_of(a);
  auto left = leave(*core);
  ASSERT_FALSE(left);
  EXPECT_EQ(left.error(), "Couldn't reach the sync server. Try again.");
  EXPECT_EQ(sync_keeping(a), before);
  EXPECT_EQ(refreshes, 1) << "a failure refreshes the status too";
}

TEST_F(GroupChangesTest, LeavingWithoutAnEngineOnlyRefreshes) {
  // A null engine is a successful opening with nothing to leave, so `leave` skips the group work
  // and still returns success.
  auto core = SyncCore::create(
      {.open_engine = [](bool) { return EngineOpen(std::shared_ptr<SyncEngine>{}); },
       .publish_status = [this](SyncCore&, bool force) { refreshes += force; }});
  ASSERT_TRUE(leave(*core));
  EXPECT_EQ(refreshes, 1);
}

TEST_F(GroupChangesTest, RemovingADevicePostsItsRemovalAndSendsTheRoster) {
  auto core = core_of(a);
  // Only the start of each message is compared, because the first one ends with details of the bad
  // id. Neither refusal may queue anything.
  const struct {
    std::string id;
    std::string error;
  } refusals[] = {
      {"not-a-device", "sync: bad device id: "},
      {a.hex(), "sync: a desktop can't remove itself"},
  };
  for (const auto& r : refusals) {
    auto refused = remove_device(*core, r.id);
    ASSERT_FALSE(refused) << r.id;
    EXPECT_TRUE(refused.error().starts_with(r.error)) << refused.error();
  }
  EXPECT_EQ(count(a, "sync_outbox"), "0");

  // Gives the second desktop a join task, an invitee mark and an owed meeting, so the removal has
  // something to clean up.
  exec(a, fmt::format("INSERT INTO sync_state (k, v) VALUES ('join:{0}', 'x'), "
                      "('invitee:{0}', '1'); INSERT INTO sync_owed (peer, meetingId) "
                      "VALUES ('{0}', 'm')",
                      b.hex()));
  auto removed = remove_device(*core, b.hex());
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(server_tip(), std::pair(vs::RosterAction::Remove, b.engine->device_id));
  EXPECT_EQ(state(a, "join:" + b.hex()), "") << "its join task went";
  EXPECT_EQ(count(a, "sync_owed"), "0") << "the removed peer is owed nothing more";
  EXPECT_EQ(count(a, "sync_outbox", "kind = 3"), "1") << "the roster goes to the others";

  // Removing it again posts nothing and still sends the roster.
  const auto records = server.roster(roster.group_id)->size();
  ASSERT_TRUE(remove_device(*core, b.hex()));
  EXPECT_EQ(server.roster(roster.group_id)->size(), records);
  EXPECT_EQ(count(a, "sync_outbox", "kind = 3"), "2");
  // Two refusals and two successful removals, each with one forced refresh.
  EXPECT_EQ(refreshes, 4);
}

TEST_F(GroupChangesTest, StartingAgainFoundsAGroupOfOneAndRetiresTheOldOne) {
  auto core = core_of(a);
  // Without its own profile the desktop cannot start again, and the refusal must come before the
  // scheduler is woken.
  exec(a, "DELETE FROM sync_state WHERE k = 'profile:" + a.hex() + "'");
  auto refused = reset(*core);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "sync: no profile to start again with");
  EXPECT_FALSE(core->kicked.load());

  // Puts the profile back; the doubled braces are `fmt` escapes for the JSON's single ones.
  exec(a, fmt::format("INSERT INTO sync_state (k, v) VALUES ('profile:{}', "
                      "'{{\"name\":\"Desk A\",\"kind\":\"linux\",\"hlc\":\"{}\"}}')",
                      a.hex(), vs::format_hlc({.node = a.engine->device_id, .wall_ms = 1})));
  // Read before the second `reset`, which replaces the stored group.
  const std::string old_group = state(a, "group");
  auto fresh = reset(*core);
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_NE(state(a, "group"), old_group);
  EXPECT_EQ(stored_chain(a).records.size(), 1u) << "this computer alone";
  EXPECT_EQ(count(a, "sync_state", "k GLOB 'retire:*'"), "0") << "retired at once";
  // Asked with the other desktop's keys: the old group must be gone for its remaining member too.
  EXPECT_FALSE(b.engine->mailbox->fetch_roster(roster.group_id, b.engine->keys(), 0));
  EXPECT_TRUE(core->kicked.load());
  EXPECT_EQ(refreshes, 2);
}

} // namespace
} // namespace vorma::app::sync
