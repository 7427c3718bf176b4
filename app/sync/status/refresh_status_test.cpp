/*
 * Runs the status refresh directly and checks which runs reach the listener. Each test changes
 * stored rows, the opened engine or the pairing slot, refreshes, then looks at the recorded calls
 * and at the core's last_status and last_group. A listener has to be attached first, and the first
 * refresh has to be forced; after that an unforced one is enough to notice a change.
 */
#include "app/sync/status/refresh_status.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "app/sync/real/testing/scheduler_fakes.h"
#include "app/sync/status/status_view.h"
#include "app/sync/status/testing/status_library.h"

namespace vorma::app::sync {

// StatusRefresh names this struct as a friend because its run is private. It must stay outside the
// unnamed namespace, where it would be a different type without access.
struct StatusRefreshTesting {
  static void run(SyncCore& core, bool force) { StatusRefresh::run(core, force); }
};

namespace {

class RefreshStatus : public testing::StatusLibrary {
protected:
  void refresh(bool force) { StatusRefreshTesting::run(*core, force); }

  std::shared_ptr<testing::RecordingListener> listener =
      std::make_shared<testing::RecordingListener>();

  // Skips the group_changed calls that land in the same log.
  std::size_t events() const {
    std::size_t n = 0;
    for (const auto& call : listener->calls())
      n += call.starts_with("status ") ? 1 : 0;
    return n;
  }
};

// Without a listener, run returns before it computes anything, so even a forced refresh fills
// neither cache.
TEST_F(RefreshStatus, NothingHappensBeforeTheListenerIsAttached) {
  join();
  refresh(true);
  EXPECT_FALSE(core->last_status.has_value());
  EXPECT_FALSE(core->last_group.has_value());
  ASSERT_TRUE(core->attach(listener));
  EXPECT_TRUE(listener->calls().empty());
}

TEST_F(RefreshStatus, OnlyAForcedRefreshStartsAndOnlyAChangeIsHandedOut) {
  ASSERT_TRUE(core->attach(listener));
  join();
  refresh(false);
  EXPECT_TRUE(listener->calls().empty()) << "no status handed out yet";

  refresh(true);
  EXPECT_EQ(events(), 1u);
  const std::string first = *core->last_status;
  refresh(true);
  refresh(false);
  EXPECT_EQ(events(), 1u) << "unchanged";

  // The command's own computation leaves the cache alone.
  queued_outbox();
  EXPECT_EQ(compute_status(*core).state, StatusState::Syncing);
  EXPECT_EQ(*core->last_status, first);
  EXPECT_EQ(events(), 1u);

  // No force is needed: last_status still holds the first text, and the queued outbox makes the
  // new one differ.
  refresh(false);
  ASSERT_EQ(events(), 2u);
  EXPECT_EQ(listener->calls().back(), "status " + *core->last_status);
  EXPECT_EQ(*core->last_status, status_view_json(compute_status(*core)).dump());
  EXPECT_NE(core->last_status->find(R"("state":"syncing")"), std::string::npos);
}

// Each count follows a comparison with last_group: none to none stays 0, none to the first group
// gives 1, the same group again stays 1, the group with id {7} gives 2, and no engine gives 3.
TEST_F(RefreshStatus, TheListenerHearsWhenTheGroupAppearsChangesOrGoes) {
  ASSERT_TRUE(core->attach(listener));
  refresh(true);
  EXPECT_EQ(listener->count("group_changed"), 0u) << "no group before, none now";
  join();
  refresh(true);
  EXPECT_EQ(listener->count("group_changed"), 1u);
  refresh(true);
  EXPECT_EQ(listener->count("group_changed"), 1u);

  // Another group: the roster of a different group id.
  exec("DELETE FROM sync_state WHERE k IN ('group', 'roster')");
  {
    // The block ends the writer's hold before the refresh, which takes the writer itself.
    auto writer = pool().lock_writer();
    auto genesis = vorma::sync::make_roster_record(
        testing::desk_a().identity.keys, vorma::sync::GroupId{{7}}, 0, {},
        vorma::sync::RosterAction::Genesis, testing::desk_a().record, std::nullopt);
    ASSERT_TRUE(init_roster(writer->connection(), genesis.group_id, {&genesis, 1}));
  }
  refresh(false);
  EXPECT_EQ(listener->count("group_changed"), 2u);

  // Left: no engine at all.
  opened = std::shared_ptr<SyncEngine>();
  refresh(false);
  EXPECT_EQ(listener->count("group_changed"), 3u);
  EXPECT_FALSE(core->last_group.has_value());
}

// A listener whose delivery fails.
class FailingListener final : public SyncListener {
public:
  void status_changed(const nlohmann::ordered_json&) override {
    ++tries;
    throw std::runtime_error("no window");
  }
  void changes_applied(std::span<const std::string>) override {}
  void attribute_received() override {}
  void group_changed() override {}
  void enqueue_recording(const engine::StagedRecording&) override {}
  std::uint8_t recording_state(std::string_view) override { return 255; }
  void forget_recording(std::string_view) override {}
  int tries = 0;
};

// The second run finds its text already in last_status and stops before the listener, so tries
// stays at 1. Were the text stored only after a successful delivery, it would be 2.
TEST_F(RefreshStatus, AFailedDeliveryStillCountsAsHandedOut) {
  auto failing = std::make_shared<FailingListener>();
  ASSERT_TRUE(core->attach(failing));
  refresh(true);
  refresh(true);
  EXPECT_EQ(failing->tries, 1);
  EXPECT_TRUE(core->last_status.has_value());
}

TEST_F(RefreshStatus, APairingChangeIsANewStatus) {
  ASSERT_TRUE(core->attach(listener));
  refresh(true);
  auto ticket = slot->begin(PairingRole::Offering, PairingView::offering("ABCD2345", "123456", 9));
  ASSERT_TRUE(ticket);
  refresh(true);
  ASSERT_EQ(events(), 2u);
  // The slot was given ABCD2345 and 123456. pairing_json copies both as they are, so the dashes
  // are already in the status by then.
  EXPECT_NE(
      listener->calls().back().find(
          R"("pairing":{"phase":"offering","label":"ABCD-2345","code":"123-456","expiresAt":9})"),
      std::string::npos)
      << listener->calls().back();
}

} // namespace
} // namespace vorma::app::sync
