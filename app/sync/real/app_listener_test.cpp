/*
 * Calls the listener directly and compares what reaches a fake shell, as text and in the order it
 * was emitted. No test opens a library, so attribution and the import state are checked for how
 * they answer without one.
 */
#include "app/sync/real/app_listener.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::sync {
namespace {

class AppSyncListenerTest : public ::testing::Test {
protected:
  AppSyncListenerTest() : runtime_(1, 1), app_(shell_, runtime_) {}

  // The order of these members matters: `app_` is built from the shell and the runtime, and the
  // listener keeps a reference to `app_`. They are built from top to bottom and destroyed in
  // reverse.
  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<SyncListener> listener_ = app_sync_listener(app_);
};

TEST_F(AppSyncListenerTest, AStatusViewGoesToTheMainWindowAsItStands) {
  // The ordered type keeps "state" ahead of "devices" in the text, where the plain json type would
  // sort the keys.
  nlohmann::ordered_json view = {{"state", "idle"}, {"devices", nlohmann::ordered_json::array()}};
  listener_->status_changed(view);
  EXPECT_EQ(shell_.emitted_text(),
            std::vector<std::string>{R"(sync:status {"state":"idle","devices":[]})"});
  ASSERT_EQ(shell_.emitted().size(), 1u);
  // The text form does not show the target window, so it is checked on the event itself.
  EXPECT_EQ(shell_.emitted()[0].target, std::optional<std::string>("main"));
}

TEST_F(AppSyncListenerTest, AChangedGroupRefreshesTheMeetingChromeAndUpcoming) {
  listener_->group_changed();
  EXPECT_EQ(shell_.emitted_text(), (std::vector<std::string>{
                                       R"(db:invalidated {"domains":["meetingChrome"]})",
                                       R"(db:invalidated {"domains":["upcoming"]})",
                                   }));
}

TEST_F(AppSyncListenerTest, AppliedChangesRefreshTheSyncedDomainsOnceAndTellWhatWentAway) {
  const std::string synced =
      R"(db:invalidated {"domains":["meetings","imports","insights","meetingChrome","transcript",)"
      R"("speakers","tags","participants","actionPoints","chapters","summary","dictations"]})";
  listener_->changes_applied({});
  EXPECT_EQ(shell_.emitted_text(), std::vector<std::string>{synced});

  const std::vector<std::string> gone{"m1", "m2"};
  listener_->changes_applied(gone);
  // The shell still holds the event of the first call, so the first `synced` is from there. Only a
  // call with ids that went away adds "upcoming", and it comes before the single `meeting:gone`
  // events.
  EXPECT_EQ(shell_.emitted_text(), (std::vector<std::string>{
                                       synced,
                                       synced,
                                       R"(db:invalidated {"domains":["upcoming"]})",
                                       R"(meeting:gone "m1")",
                                       R"(meeting:gone "m2")",
                                   }));
}

TEST_F(AppSyncListenerTest, AttributionWithoutALibraryDoesNothing) {
  listener_->attribute_received();
  EXPECT_TRUE(shell_.emitted_text().empty());
}

TEST_F(AppSyncListenerTest, APhoneRecordingWithoutAnImportHasNoState) {
  EXPECT_EQ(listener_->recording_state("0b0e8d9c-5f0e-4a57-9a57-1f1f1f1f1f1f"), 255);
}

} // namespace
} // namespace vorma::app::sync
