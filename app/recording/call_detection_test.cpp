/*
 * Checks the detection hooks through an application handle built on a fake shell. Tests put data
 * into the objects the handle or its state keeps, such as the recent unknown apps or a pinned
 * microphone, then call the hook, so they cover the lookup through the handle as well as the
 * result.
 */
#include "app/recording/call_detection.h"

#include <gtest/gtest.h>

#include "app/engine/persistence/recording_registries.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/recording/recent_unknown_apps.h"
#include "app/recording/shared_mic_users.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::recording {
namespace {

using session::app_bit;

class CallDetectionHooksTest : public ::testing::Test {
protected:
  // The body runs after all members are built, so state_ and detection_ exist here although they
  // are declared last.
  CallDetectionHooksTest() {
    app_.register_state(state_);
    app_.manage<CallDetectionHooks>(detection_);
  }

  shell::testing::FakeShell shell_;
  Runtime runtime_{1, 1};
  // Must stay below the shell and the runtime it is built from: members are built in this order
  // and destroyed in reverse.
  AppHandle app_{shell_, runtime_};
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::shared_ptr<CallDetection> detection_ = std::make_shared<CallDetection>(app_);
};

TEST_F(CallDetectionHooksTest, IsTheRegisteredHooks) {
  EXPECT_EQ(&call_detection_hooks(app_), detection_.get());
}

// A re-link forgets the microphone the user pinned for this recording.
TEST_F(CallDetectionHooksTest, ClearingTheLinkSlotForgetsThePinnedMicrophone) {
  state_->recording = std::make_shared<engine::RecordingRegistries>();
  state_->recording->pinned_mic.pin({"usb-headset", 3, 42});
  // Asserting the pin first shows that the later nullopt comes from the clearing and not from a
  // lookup that never matched.
  ASSERT_EQ(state_->recording->pinned_mic.pinned_mic_for(3, 42), "usb-headset");
  detection_->clear_link_slot();
  EXPECT_EQ(state_->recording->pinned_mic.pinned_mic_for(3, 42), std::nullopt);
}

TEST_F(CallDetectionHooksTest, SightingsArePresentUnknownAppsSinceTheyCame) {
  auto recent = recent_unknown_apps(app_);
  ASSERT_TRUE(recent->update({"left", "stays"}, 1000));
  // Drops "left", keeps "stays" with its time of 1000 and adds "came" at 2500. Two sightings
  // remain, the newest first, and the smaller time, 1000 ms, is the 1.0 second checked at the end.
  ASSERT_TRUE(recent->update({"stays", "came"}, 2500));
  const auto sightings = detection_->unknown_app_sightings();
  ASSERT_EQ(sightings.size(), 2u);
  EXPECT_EQ(sightings[0].name, "came");
  EXPECT_EQ(sightings[0].first_seen_ms, 2500u);
  EXPECT_EQ(sightings[1].name, "stays");
  EXPECT_EQ(sightings[1].first_seen_ms, 1000u);
  EXPECT_TRUE(sightings[0].present && sightings[1].present);
  // The outlook offers a pick from the earliest sighting still there.
  EXPECT_EQ(unknown_apps_state(2, sightings).since, 1.0);
}

TEST_F(CallDetectionHooksTest, MicUsersComeFromTheSharedMicUsers) {
  SharedMicUsers::View view;
  view.order.push(4);
  view.order.push(0);
  shared_mic_users(app_)->store(view);
  // The apps were pushed as 4, then 0, but a mask carries no order.
  EXPECT_EQ(detection_->mic_user_app_mask(), app_bit(0) | app_bit(4));
}

TEST_F(CallDetectionHooksTest, SessionOrderKeepsPlacesAndSortsNewcomers) {
  const CallAppCatalogue apps;
  AppList observed;
  observed.push(4); // Chrome first: it was there before Zoom
  observed.push(0);
  // With both apps in the list its order 4, 0 comes back unchanged. With an empty list neither has
  // a place to keep, and 0 comes before 4.
  EXPECT_EQ(detection_->recent_apps_order(observed, apps, app_bit(0) | app_bit(4)), observed);
  AppList expected;
  expected.push(0);
  expected.push(4);
  EXPECT_EQ(detection_->recent_apps_order(AppList{}, apps, app_bit(0) | app_bit(4)), expected);
}

TEST_F(CallDetectionHooksTest, WakeRaisesTheSessionChange) {
  (void)state_->session_change->take();
  // A wake-up already pending was taken above, so the take below can succeed only through this
  // call.
  detection_->wake();
  EXPECT_TRUE(state_->session_change->take());
}

TEST_F(CallDetectionHooksTest, AppOrderKeepsADepartedLinkedAppInPlace) {
  session::CallTracking call;
  // App 0 is linked and shown but not on the microphone, so the link is what keeps it at the
  // front.
  call.link = session::CallLinkApp{0, false};
  call.shown_apps.push(0);
  call.shown_apps.push(4);
  call.on_mic.push(4);
  detection_->update_app_order(call, CallAppCatalogue{});
  EXPECT_EQ(call.shown_apps.apps().size(), 2u);
  EXPECT_EQ(call.shown_apps.apps()[0], 0);
}

} // namespace
} // namespace vorma::app::recording
