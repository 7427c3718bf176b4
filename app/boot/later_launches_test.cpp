// The running program's answer to a later launch, through a real listener and
// a real launch: its exit flag decides whether the launch is taken over.
#include "app/boot/later_launches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

#include "app/frame/app_handle.h"
#include "app/frame/exit.h"
#include "app/frame/runtime.h"
#include "app/frame/testing/recording_process_actions.h"
#include "app/instance/second_launch_listener.h"
#include "app/instance/single_instance.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/recording_sleeper.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::boot {
namespace {

using shell::testing::FakeShell;

// Has to match the line logged by answer_later_launches word for word, since one test expects it
// and the other expects its absence.
constexpr std::string_view kExitingLine =
    "[instance] a later launch arrived while exiting; it will start anew";

// Plays the running program: SetUp claims the first instance and starts the listener, and each
// test then makes a second claim on the same location.
class LaterLaunches : public ::testing::Test {
protected:
  void SetUp() override {
    auto journal = std::make_shared<app::testing::Journal>();
    lifecycle_ = std::make_shared<ProcessLifecycle>(
        std::make_unique<app::testing::RecordingProcessActions>(journal),
        std::make_shared<app::testing::RecordingInstaller>(journal));
    // The lifecycle is managed by the app before the listener serves, because the callback looks
    // it up there at each launch.
    app_.manage(lifecycle_);
    auto claim = instance::claim_launch(location(), {{"vorma"}, "/home/ada"}, once());
    // The temporary folder is new, so this claim must come out as the first instance; otherwise
    // the std::get below would throw.
    ASSERT_TRUE(claim && std::holds_alternative<instance::FirstInstance>(*claim));
    // Kept in a member so that the instance's lock lasts through the test; the listener is bound
    // with it.
    running_.emplace(std::get<instance::FirstInstance>(std::move(*claim)));
    auto listener = instance::SecondLaunchListener::bind(running_->lock, socket_);
    ASSERT_TRUE(listener) << listener.error().message;
    listener_ = std::move(*listener);
    // No page announcement is passed, so replies carry no address.
    answer_later_launches(app_, *listener_, nullptr);
  }
  void TearDown() override { runtime_.shutdown(); }

  instance::InstanceLocation location() const { return {dir_.path() / "vorma.lock", socket_}; }
  instance::HandOverOptions once() {
    // A single attempt in either state, so that a refused launch reports its failure at once
    // rather than trying again.
    instance::HandOverOptions options;
    options.attempts = 1;
    options.exiting_attempts = 1;
    options.sleeper = &sleeper_;
    return options;
  }
  bool main_window_raised() const {
    const auto calls = main_->state().calls;
    return std::count(calls.begin(), calls.end(), "show") > 0;
  }

  // Members are destroyed in reverse order, so the order matters: the listener goes before the
  // lock it was bound with and before the app its callback refers to, and the app goes before its
  // shell and runtime.
  vorma::testing::TempFolder dir_{"vorma-later-launch"};
  std::filesystem::path socket_ = dir_.path() / "instance.sock";
  vorma::testing::RecordingSleeper sleeper_;
  FakeShell shell_;
  Runtime runtime_{1, 1};
  AppHandle app_{shell_, runtime_};
  std::shared_ptr<shell::testing::FakeWindow> main_ = shell_.add_window("main");
  std::shared_ptr<ProcessLifecycle> lifecycle_;
  std::optional<instance::FirstInstance> running_;
  std::unique_ptr<instance::SecondLaunchListener> listener_;
};

TEST_F(LaterLaunches, BeforeTheExitALaunchIsTakenOverAndRaisesTheMainWindow) {
  // Capturing starts after SetUp, so only lines from the later launch are seen.
  vorma::testing::LogCapture logs;
  auto later = instance::claim_launch(location(), {{"vorma", "--again"}, "/tmp"}, once());
  ASSERT_TRUE(later) << later.error().message;
  ASSERT_TRUE(std::holds_alternative<instance::HandedOver>(*later));
  EXPECT_FALSE(std::get<instance::HandedOver>(*later).reply.exiting);
  EXPECT_TRUE(main_window_raised());
  EXPECT_FALSE(logs.contains(kExitingLine));
}

TEST_F(LaterLaunches, OnceTheExitHasBegunALaunchIsToldToStartAnewAndNothingIsRaised) {
  vorma::testing::LogCapture logs;
  // Setting the flag after the listener has started is enough, since it is read anew for each
  // launch; no real exit has to run.
  lifecycle_->exit_in_progress.store(true);
  // The launch waits for the ending holder; given one try, it reports the wait.
  auto later = instance::claim_launch(location(), {{"vorma", "--again"}, "/tmp"}, once());
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().message,
            "vorma is closing and did not finish in time; try again in a moment");
  EXPECT_FALSE(main_window_raised());
  EXPECT_TRUE(logs.contains(kExitingLine));
}

} // namespace
} // namespace vorma::app::boot
