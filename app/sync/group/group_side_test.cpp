// The group side under the real pairing flows: a desktop that founded a
// group on the local sync server invites another one through the server's
// relay, and both end with the same chain, their profiles and the joiner's
// bookkeeping; and the welcome material an inviter offers.
#include "app/sync/group/group_side.h"

#include <thread>

#include <gtest/gtest.h>

#include "app/sync/engine/sync_engine.h"
#include "app/sync/group/found_group.h"
#include "app/sync/real/desktop_pairing.h"
#include "app/sync/real/testing/desktop_pairing_fixture.h"
#include "app/sync/store/stored_roster.h"
#include "app/sync/store/sync_state.h"
#include "tests/sync_server/local_sync_server.h"
#include "vorma-sync-core/roster/chain.h"
#include "vorma-sync-core/roster/members.h"
#include "vorma-sync-core/testing/opening_fixture.h"

namespace vorma::app::sync {
namespace {

using namespace std::chrono_literals;
namespace vs = vorma::sync;
using testing::PairingDesktop;
using testing::wait_for_phase;

constexpr std::string_view kLabel = "QRST2345";

// Gives each test a local server, an inviter that has already founded a group, and a second
// desktop that has not joined one. The inviter's side of a pairing runs on its own thread, while
// the test drives the joiner and confirms.
class GroupSidePairing : public ::testing::Test {
protected:
  void SetUp() override {
    auto engine = inviter.engines->open(true);
    ASSERT_TRUE(engine) << engine.error();
    inviter_engine = *engine;
    // The engine's lock is held while the group is founded, and released when SetUp returns.
    auto clock = inviter_engine->lock();
    auto founded = forget_group(*inviter_engine, inviter_engine->clock,
                                {.name = "Studio", .kind = std::string(kDesktopProfileKind)},
                                Founding::TurningOn);
    ASSERT_TRUE(founded) << founded.error();
  }
  ~GroupSidePairing() override {
    // Destroying a std::thread that is still joinable ends the process, which would happen when an
    // assertion leaves a test early. This body runs before the members are destroyed, so the
    // thread still has its server and desktop.
    if (inviting.joinable()) inviting.join();
  }

  SyncEndpoint endpoint() const { return {.address = server.base(), .tls_required = false}; }

  // Gives "" for a key that is not stored and also for a read that failed.
  std::string state(PairingDesktop& desk, std::string_view key) {
    auto writer = desk.db->lock_writer();
    auto value = read_sync_state(writer->connection(), key);
    return value && *value ? **value : "";
  }

  // Starts the offering side in the background. A failed assertion leaves this helper alone, not
  // the calling test, and then no thread has been started.
  void invite(std::string code) {
    auto ticket = inviter.slot->begin(PairingRole::Offering,
                                      PairingView::offering(std::string(kLabel), code, 1));
    ASSERT_TRUE(ticket);
    const auto group = stored_group_id(*inviter.db);
    ASSERT_TRUE(group);
    // The input is moved into the lambda, which must be mutable so that std::move can pass it on
    // instead of copying it. `code` was copied into the view above and is given up here.
    inviting = std::thread([this, input = InvitePairingInput{
                                      .slot = inviter.slot,
                                      .ticket = *ticket,
                                      .engine = inviter_engine,
                                      .group = make_pairing_group_side(),
                                      .endpoint = endpoint(),
                                      .label = std::string(kLabel),
                                      .code = std::move(code),
                                      .group_id = *group,
                                      .deadline = std::chrono::steady_clock::now() + 10s,
                                      .connect = {},
                                  }]() mutable { run_invite_pairing(std::move(input)); });
  }

  // Must stay ahead of the two desktops: members are built in declaration order, and their
  // initialisers call endpoint(), which asks the server for its address. The reverse order on
  // destruction also keeps the server alive until both desktops are gone.
  vorma::sync_server::LocalSyncServer server;
  PairingDesktop inviter{endpoint(), false};
  PairingDesktop joiner{endpoint(), false};
  std::shared_ptr<SyncEngine> inviter_engine;
  std::thread inviting;
};

TEST_F(GroupSidePairing, TwoDesktopsPairAndBothHoldTheGroupWithEachOthersProfile) {
  // The room is opened under the label before either side starts, since both meet through it.
  server.open_room(std::string(kLabel));
  invite("123456");
  joiner.env.group =
      make_pairing_group_side([] { return ProfileInput{.name = "Laptop", .kind = "linux"}; });
  // Label and code are given as a user might type them, in lower case with a dash and with a
  // space. They have to match the offered "QRST2345" and "123456".
  ASSERT_TRUE(start_pairing(joiner.env, *joiner.engines, "qrst-2345", "123 456", "Laptop",
                            {.connect = {}, .lifetime = 10s}));
  // The confirmation is given once the inviter's slot has reached the phase that waits for it.
  ASSERT_TRUE(wait_for_phase(*inviter.slot, PairingPhase::AwaitingConfirm));
  ASSERT_TRUE(inviter.slot->confirm());
  // Both sides must finish before their views and databases are compared. Joining the thread here
  // also leaves the destructor nothing to join.
  joiner.join_tasks();
  inviting.join();

  EXPECT_EQ(inviter.slot->view(), PairingView::done()) << inviter.slot->view().message;
  EXPECT_EQ(joiner.slot->view(), PairingView::done()) << joiner.slot->view().message;
  auto theirs = load_roster(*joiner.db);
  auto ours = load_roster(*inviter.db);
  ASSERT_TRUE(theirs && *theirs && ours && *ours);
  EXPECT_EQ((*theirs)->records, (*ours)->records);
  EXPECT_EQ(server.roster((*ours)->group_id)->size(), 2u);

  const auto joined = joiner.engines->current();
  ASSERT_TRUE(joined);
  const std::string joiner_id = vs::to_string(joined->device_id);
  const std::string inviter_id = vs::to_string(inviter_engine->device_id);
  EXPECT_EQ(state(inviter, "invitee:" + joiner_id), "1");
  // Compares just the start of the stored JSON, so the fields after the name don't matter here.
  EXPECT_TRUE(state(inviter, "profile:" + joiner_id).starts_with(R"({"name":"Laptop")"));
  EXPECT_TRUE(state(joiner, "profile:" + inviter_id).starts_with(R"({"name":"Studio")"));
  EXPECT_TRUE(state(joiner, "profile:" + joiner_id).starts_with(R"({"name":"Laptop")"));
  // The server showed the joiner's add record at once.
  EXPECT_EQ(state(joiner, "joining"), "");
}

TEST_F(GroupSidePairing, TheWelcomeMaterialIsTheStoredChainAndOwnProfile) {
  auto material = load_welcome_material(*inviter_engine);
  ASSERT_TRUE(material) << material.error();
  EXPECT_EQ(material->own_profile, (WireProfile{"Studio", "linux"}));
  auto chain = vs::decode_chain(material->chain);
  ASSERT_TRUE(chain);
  EXPECT_EQ(chain->records, (*load_roster(*inviter.db))->records);

  {
    // The inner scope gives the writer back before load_welcome_material locks it again. The
    // profiles go first and the roster second, because the roster is checked first: without it the
    // answer would be "sync: no group" and the profile check would not be reached.
    auto writer = inviter.db->lock_writer();
    ASSERT_TRUE(writer->connection().execute("DELETE FROM sync_state WHERE k GLOB 'profile:*'"));
  }
  auto no_profile = load_welcome_material(*inviter_engine);
  ASSERT_FALSE(no_profile);
  EXPECT_EQ(no_profile.error(), "sync: no profile");
  {
    auto writer = inviter.db->lock_writer();
    ASSERT_TRUE(writer->connection().execute("DELETE FROM sync_state WHERE k = 'roster'"));
  }
  auto no_group = load_welcome_material(*inviter_engine);
  ASSERT_FALSE(no_group);
  EXPECT_EQ(no_group.error(), "sync: no group");
}

// The welcome carries the record of D, while the engine is the inviter's. The ids are compared
// before the chain is used, so an empty chain is enough and the error is the one about another
// desktop.
TEST_F(GroupSidePairing, AWelcomeForAnotherDesktopIsRefused) {
  auto side = make_pairing_group_side();
  auto other = vs::testing::member_d().record;
  auto accepted = side->accept_welcome_chain(*inviter_engine, vs::testing::group_one(), {},
                                             WireProfile{"Studio", "mac"}, other,
                                             WireProfile{"Desk B", "linux"});
  ASSERT_FALSE(accepted);
  EXPECT_EQ(accepted.error(), "sync: the welcome names another desktop");
}

} // namespace
} // namespace vorma::app::sync
