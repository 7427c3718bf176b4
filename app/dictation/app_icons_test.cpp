/*
 * Checks requesting and looking up application icons against a fake desktop. The fixture's cache
 * gets a spawn function that only queues jobs, so the state between a request and its result can
 * be inspected without timing. The last test registers no cache, which makes warm_app_icon create
 * one on the runtime's blocking pool, and has to poll for the result.
 */
#include "app/dictation/app_icons.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/dictation/internal/icon_cache.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "platform/input/testing/fake_desktop.h"
#include "platform/process/exe_path.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::dictation {
namespace {

using input::testing::FakeDesktopWindows;

// Registers its cache before any request, so icon_cache finds it and does not create one that uses
// the pool. Window 7 has this process's own pid and window 5 a different one, which lets a test
// give an icon to the wrong program.
class AppIcons : public ::testing::Test {
protected:
  AppIcons() {
    app_.manage(std::make_shared<internal::AppIconCache>([this](std::function<void()> job) {
      jobs_.push_back(std::move(job));
      return true;
    }));
    // The explicit type registers the fake under the interface, the type by which warm_app_icon
    // looks it up.
    app_.manage<input::DesktopWindows>(desktop_);
    desktop_->windows = {{.id = 5, .pid = 1, .switchable = true, .title = "Other"},
                         {.id = 7,
                          .pid = static_cast<std::uint32_t>(::getpid()),
                          .switchable = true,
                          .title = "Editor"}};
  }
  ~AppIcons() override { runtime_.shutdown(); }

  // This test program, with its executable's path.
  static DictationTarget self() {
    const auto path = process::process_exe_path(::getpid());
    return {
        .app_id = "vorma_app_tests", .name = "vorma_app_tests", .icon = std::nullopt, .path = path};
  }
  void run_jobs() {
    // Empties the queue before running it, so a job that queues another cannot change the vector
    // being walked.
    auto jobs = std::exchange(jobs_, {});
    for (auto& job : jobs)
      job();
  }

  shell::testing::FakeShell shell_;
  Runtime runtime_{1, 1};
  AppHandle app_{shell_, runtime_};
  std::shared_ptr<FakeDesktopWindows> desktop_ = std::make_shared<FakeDesktopWindows>();
  std::vector<std::function<void()>> jobs_;
};

TEST_F(AppIcons, TwoRequestsFetchOnceAndTheIconIsKept) {
  // Two pixels of four bytes each, 2 × 1 × 4 = 8 values, fill the stated size exactly.
  desktop_->icons[7] = {.width = 2, .height = 1, .rgba = {255, 0, 0, 255, 0, 0, 255, 128}};
  const DictationTarget target = self();
  warm_app_icon(app_, target);
  // The first job is still queued, so begin refuses the key and no second job is added.
  warm_app_icon(app_, target);
  ASSERT_EQ(jobs_.size(), 1u);
  // An empty outer value: the fetch has begun but stored nothing yet.
  EXPECT_EQ(cached_app_icon(app_, target), std::nullopt);
  run_jobs();
  const auto icon = cached_app_icon(app_, target);
  ASSERT_TRUE(icon && *icon);
  // The PNG signature, base64-encoded.
  EXPECT_TRUE((*icon)->starts_with("data:image/png;base64,iVBORw0KGgo")) << **icon;
  warm_app_icon(app_, target);
  EXPECT_TRUE(jobs_.empty());
}

// Both targets end with a stored empty inner value. That differs from a missing entry, and it is
// what keeps the later request from queuing a job.
TEST_F(AppIcons, WithoutAnIconOrAPathTheEntryHasNoUrlAndIsNotTriedAgain) {
  desktop_->icons[5] = {.width = 1, .height = 1, .rgba = {1, 2, 3, 4}}; // another program's
  DictationTarget by_name{
      .app_id = "code", .name = "code", .icon = std::nullopt, .path = std::nullopt};
  for (const DictationTarget& target : {self(), by_name}) {
    warm_app_icon(app_, target);
    ASSERT_EQ(jobs_.size(), 1u);
    run_jobs();
    EXPECT_EQ(cached_app_icon(app_, target), std::make_optional(std::optional<std::string>()));
    warm_app_icon(app_, target);
    EXPECT_TRUE(jobs_.empty());
  }
}

TEST_F(AppIcons, AnIconWhosePixelsDoNotFillItsSizeGivesNoUrl) {
  // 64 × 64 pixels need 16384 bytes and only 4 are given.
  desktop_->icons[7] = {.width = 64, .height = 64, .rgba = {1, 2, 3, 4}};
  warm_app_icon(app_, self());
  run_jobs();
  EXPECT_EQ(cached_app_icon(app_, self()), std::make_optional(std::optional<std::string>()));
}

// When spawn returns false, warm_app_icon must end the key itself, as no job exists to do so. That
// begin then succeeds proves the key is no longer held as in flight.
TEST_F(AppIcons, AFetchThatCouldNotStartIsAskedForAgain) {
  AppHandle app(shell_, runtime_);
  app.manage(std::make_shared<internal::AppIconCache>([](std::function<void()>) { return false; }));
  warm_app_icon(app, self());
  EXPECT_EQ(cached_app_icon(app, self()), std::nullopt);
  EXPECT_TRUE(app.managed<internal::AppIconCache>()->begin(internal::app_icon_key(self())));
}

TEST(AppIconThreads, TheFetchRunsOnItsOwnThread) {
  shell::testing::FakeShell shell;
  Runtime runtime(1, 1);
  // No desktop is registered on this handle, so the job stores "no icon" without looking at any
  // window.
  AppHandle app(shell, runtime);
  const DictationTarget target{
      .app_id = "code", .name = "code", .icon = std::nullopt, .path = std::nullopt};
  warm_app_icon(app, target);
  // Waits at most 500 × 10 ms, or 5 s, and stops as soon as an entry exists, even one without an
  // icon.
  for (int i = 0; i < 500 && !cached_app_icon(app, target); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(cached_app_icon(app, target), std::make_optional(std::optional<std::string>()));
  runtime.shutdown();
}

} // namespace
} // namespace vorma::app::dictation
