/*
 * Checks how the enrolment treats the meeting's claim: taken and given back when free, awaited
 * while another holds it, and done without once the wait ends. The runs go through std::async
 * while the test thread looks at the same claim registry, and a recorded invalidation is the sign
 * that a run got as far as announcing.
 */
#include "app/speaker/voice_refs/retro_lock_enrol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "app/speaker/testing/learn_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::speaker {
namespace {

using namespace std::chrono_literals;
using testing::learn::LearnTest;

constexpr std::string_view kMeeting = "3f6b1c2d-8e4a-4b7f-9d2c-5a1e7f3b9c60";

class RetroLockEnrol : public LearnTest {
protected:
  engine::PostStopRegistry& claims() { return state_->recording->post_stop; }
  // The future from std::async blocks in its destructor until the run ends, so a failed assertion
  // cannot leave a run using the fixture after it is gone.
  std::future<void> start(std::chrono::milliseconds wait = kRetroLockClaimWait) {
    return std::async(std::launch::async,
                      [this, wait] { retro_lock_enrol(app_, *state_, kMeeting, "system", wait); });
  }
  bool announced() const { return !invalidated().empty(); }
};

TEST_F(RetroLockEnrol, HoldsTheMeetingWhileItEnrolsAndGivesItBack) {
  meeting(kMeeting);
  start().get();
  EXPECT_EQ(invalidated(), std::vector<std::string>{"speakers"}) << "the run's outcome";
  EXPECT_FALSE(claims().post_stop_in_flight(kMeeting));
  // The claim was taken and given back: the meeting can be claimed again.
  EXPECT_TRUE(claims().claim_meeting_generation(kMeeting));
}

TEST_F(RetroLockEnrol, WaitsForTheHoldersRelease) {
  meeting(kMeeting);
  const auto holder = claims().claim_meeting_generation(kMeeting);
  ASSERT_TRUE(holder);
  auto run = start();
  // Still running after 100 ms because the claim is held; the default wait of 120 s is far from
  // over.
  EXPECT_EQ(run.wait_for(100ms), std::future_status::timeout);
  EXPECT_FALSE(announced());

  claims().release_post_stop_slot(kMeeting, *holder);
  ASSERT_EQ(run.wait_for(10s), std::future_status::ready);
  run.get();
  EXPECT_TRUE(announced());
  EXPECT_FALSE(claims().post_stop_in_flight(kMeeting)) << "its own claim was given back";
}

TEST_F(RetroLockEnrol, AfterTheWaitItGoesOnWithoutAClaim) {
  meeting(kMeeting);
  const auto holder = claims().claim_meeting_generation(kMeeting);
  ASSERT_TRUE(holder);
  // The holder releases only after this call returns, so the run can finish only by passing its 50
  // ms deadline.
  start(50ms).get();
  EXPECT_TRUE(announced());
  EXPECT_TRUE(claims().post_stop_in_flight(kMeeting)) << "the holder's claim is left alone";
  claims().release_post_stop_slot(kMeeting, *holder);
  EXPECT_FALSE(claims().post_stop_in_flight(kMeeting));
}

} // namespace
} // namespace vorma::app::speaker
