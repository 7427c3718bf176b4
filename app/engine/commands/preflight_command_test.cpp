/*
 * Calls the preflight command on a library with two scheduled meetings and one that has ended. The
 * preflight() helper reduces the JSON answer to the viewed id and the candidate ids, so a test can
 * set the viewed meeting or the settings and compare one pair.
 */
#include "app/engine/commands/preflight_command.h"

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/clock.h"

namespace vorma::app::engine {
namespace {

class RecordPreflight : public database::testing::LibraryTest {
protected:
  RecordPreflight() : runtime_(1, 1), app_(shell_, runtime_) {}

  void SetUp() override {
    LibraryTest::SetUp();
    state_->db = pool_;
    app_.register_state(state_);
    use_settings(settings::Settings{});
    const double now = now_seconds();
    // The start times are relative to now because the candidates depend on the clock: 'viewed'
    // starts in 30 seconds and 'other' in 90, which gives the order the tests expect.
    exec(fmt::format("INSERT INTO meeting (id, startedAt, endedAt, state, source) VALUES "
                     "('viewed', {0} + 30, NULL, 'scheduled', 'manual'), "
                     "('other', {0} + 90, NULL, 'scheduled', 'manual'), "
                     "('done', {0} - 3600, {0} - 60, 'ended', 'manual')",
                     now));
  }

  void use_settings(settings::Settings settings) {
    state_->settings =
        std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", settings);
  }
  void view(std::optional<std::string> id) {
    // The viewed id is shared state with its own mutex, so the test takes the lock as well.
    std::lock_guard lock(state_->viewed_meeting_mutex);
    state_->viewed_meeting = std::move(id);
  }

  // (viewed id or "null", candidate ids).
  std::pair<std::string, std::vector<std::string>> preflight() {
    CommandContext call("engine_record_preflight", Json::object(), "main", app_);
    auto answer = engine_record_preflight_command(call);
    EXPECT_TRUE(answer) << answer.error().message;
    if (!answer) return {};
    std::vector<std::string> ids;
    for (const auto& row : (*answer)["candidates"])
      ids.push_back(row["id"].get<std::string>());
    const auto& viewed = (*answer)["viewed"];
    return {viewed.is_null() ? "null" : viewed["id"].get<std::string>(), ids};
  }

  // app_ is built from shell_ and runtime_, and members are initialised in declaration order, so
  // it must stay below them.
  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
};

using Ids = std::vector<std::string>;

TEST_F(RecordPreflight, ViewedScheduledMeetingIsReportedApartFromTheCandidates) {
  EXPECT_EQ(preflight(), std::make_pair(std::string("null"), Ids{"viewed", "other"}));
  view("viewed");
  EXPECT_EQ(preflight(), std::make_pair(std::string("viewed"), Ids{"other"}));
}

TEST_F(RecordPreflight, ViewedMeetingInAnyOtherStateIsNull) {
  view("done");
  // 'done' exists but has ended, so it is neither reported nor a candidate, and both scheduled
  // meetings remain. 'gone' below has no row at all.
  EXPECT_EQ(preflight(), std::make_pair(std::string("null"), Ids{"viewed", "other"}));
  view("gone");
  EXPECT_EQ(preflight().first, "null");
}

TEST_F(RecordPreflight, WithoutAutoLinkOnlyTheViewedMeetingIsOffered) {
  settings::Settings settings;
  settings.auto_link_recordings_to_meetings = false;
  use_settings(settings);
  view("viewed");
  // Switching the setting off empties the candidates, while the viewed meeting is looked up
  // without regard to it.
  EXPECT_EQ(preflight(), std::make_pair(std::string("viewed"), Ids{}));
}

} // namespace
} // namespace vorma::app::engine
