/*
 * Runs the notice against a settings fixture, with a fake service that keeps each card and live
 * flag it is handed and answers as the test chooses. What is checked is the stored setting, the
 * cards and the change events.
 */
#include "app/agent_window/stay/left_notice.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/settings/testing/command_fixture.h"

namespace vorma::app::agent_window {
namespace {

class EarLeftNotice : public settings::testing::SettingsCommandTest {
protected:
  // The notice finds its settings through the handle, so the state must be registered or no card
  // would be offered.
  EarLeftNotice() { app.register_state(state); }

  // Offers the notice with a service that shows (or suppresses) it.
  void offer(bool shows) {
    notify_ear_left(app, [this, shows](notifications::NotificationCard card, bool live) {
      cards.push_back(std::move(card));
      recording_live.push_back(live);
      return shows;
    });
  }

  std::vector<notifications::NotificationCard> cards;
  std::vector<bool> recording_live;
};

TEST_F(EarLeftNotice, OffersToKeepTheEarOnScreenAndRemembersOnlyAShownCard) {
  offer(/*shows=*/false);
  EXPECT_FALSE(now().agent_left_notice_shown);
  offer(/*shows=*/true);
  EXPECT_TRUE(now().agent_left_notice_shown);
  offer(/*shows=*/true);

  // The third offer hands over no card, because the second one set the flag.
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].kind, notifications::NotificationKind::AgentLeft);
  EXPECT_EQ(cards[0].data.actions,
            (std::vector<notifications::NotificationAction>{{"keep", "Always keep on screen"}}));
  EXPECT_EQ(recording_live, (std::vector<bool>{false, false}));
  EXPECT_EQ(count_events("settings:changed"), 1u);
}

TEST_F(EarLeftNotice, TellsTheServiceWhetherARecordingIsLive) {
  // A meeting id on the session is what makes the recording count as live.
  state->session->lock_session()->meeting_id = "m-1";
  offer(/*shows=*/false);
  EXPECT_EQ(recording_live, std::vector<bool>{true});
}

} // namespace
} // namespace vorma::app::agent_window
