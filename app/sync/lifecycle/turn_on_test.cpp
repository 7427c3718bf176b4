// Turning sync on over a real library and the local sync server.
#include "app/sync/lifecycle/turn_on.h"

#include <gtest/gtest.h>

#include <atomic>

#include "app/sync/group/testing/group_fixture.h"
#include "app/sync/real/sync_core.h"

namespace vorma::app::sync {
namespace {

TEST(ChooseDeviceName, TrimsFallsBackAndCutsAtSixtyFourCharacters) {
  const std::string seventy(70, 'n');
  std::string multibyte;
  // Each é takes two bytes, so the string has 128 bytes but 64 characters; a cut by bytes would
  // halve it.
  for (int i = 0; i < 64; ++i) multibyte += "\xC3\xA9"; // é
  // The last two rows meet the limit exactly and exceed it by one: 64 characters stay whole, and
  // of 65 only the `x` is dropped.
  const struct {
    std::string entered, fallback, chosen;
  } cases[] = {
      {"  Anna's laptop \t", "host", "Anna's laptop"},
      {" \t\xE3\x80\x80 ", "  host-name ", "host-name"}, // U+3000 is white space too
      {"", "My computer", "My computer"},
      {seventy, "host", std::string(64, 'n')},
      {multibyte, "host", multibyte},
      {multibyte + "x", "host", multibyte},
  };
  for (const auto& c : cases)
    EXPECT_EQ(choose_device_name(c.entered, c.fallback), c.chosen) << c.entered;
}

// Puts a core around an engine chosen by the test, so that `turn_on` runs against the fixture's
// state while status refreshes are counted.
class TurnOnTest : public testing::GroupDesktop {
protected:
  // `opened` may be null, which plays an engine that does not open. The first callback holds its
  // own shared pointer, but the second holds `this`, so the core must not outlive the fixture.
  std::shared_ptr<SyncCore> core_with(std::shared_ptr<SyncEngine> opened) {
    return SyncCore::create({.open_engine =
                                 [opened](bool create) {
                                   EXPECT_TRUE(create)
                                       << "turning on makes the device secret when needed";
                                   return EngineOpen(opened);
                                 },
                             .publish_status =
                                 [this](SyncCore&, bool force) {
                                   // Unforced status updates are not counted.
                                   if (force) ++refreshed;
                                 }});
  }
  std::atomic<int> refreshed{0};
};

TEST_F(TurnOnTest, FoundsAGroupOfOneWakesTheSchedulerAndRefreshesTheStatus) {
  auto core = core_with(engine);
  ASSERT_TRUE(turn_on(*core, "  Desk A  "));
  EXPECT_TRUE(core->kicked.load());
  EXPECT_EQ(refreshed.load(), 1);
  EXPECT_TRUE(state("group"));
  EXPECT_TRUE(state("roster"));
  auto profile = state("profile:" + hex(vorma::sync::testing::member_a()));
  ASSERT_TRUE(profile);
  // The name was entered with two spaces on either side and is stored trimmed.
  EXPECT_NE(profile->find("\"name\":\"Desk A\""), std::string::npos) << *profile;
  EXPECT_NE(profile->find("\"kind\":\"linux\""), std::string::npos) << *profile;

  const auto group = state("group");
  // Cleared so that the check below shows whether the refused second attempt kicked.
  core->kicked = false;
  auto again = turn_on(*core, "Desk A");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "sync: already on");
  EXPECT_EQ(state("group"), group) << "nothing changed";
  EXPECT_FALSE(core->kicked.load());
  EXPECT_EQ(refreshed.load(), 2) << "a failure refreshes the status too";
}

TEST_F(TurnOnTest, WithoutAnEngineOrAServerItFailsAndStillRefreshes) {
  auto none = core_with(nullptr);
  auto not_ready = turn_on(*none, "Desk A");
  ASSERT_FALSE(not_ready);
  EXPECT_EQ(not_ready.error(), "Sync isn't ready yet.");

  // This time the engine opens, so the failure comes only when the server is needed.
  engine->mailbox = unreachable_mailbox();
  auto core = core_with(engine);
  auto offline = turn_on(*core, "Desk A");
  ASSERT_FALSE(offline);
  EXPECT_TRUE(offline.error().starts_with("sync network error")) << offline.error();
  EXPECT_FALSE(state("group"));
  EXPECT_TRUE(state("pending_genesis")) << "the next attempt registers the same group";
  // One refresh from each of the two cores, which share the fixture's counter.
  EXPECT_EQ(refreshed.load(), 2);
}

} // namespace
} // namespace vorma::app::sync
