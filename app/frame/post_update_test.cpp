#include "app/frame/post_update.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app {
namespace {

namespace fs = std::filesystem;

struct VersionCase {
  std::string name;
  std::optional<std::string> file; // nothing: no file
  std::optional<std::string> previous;
};

class LastSeenVersionTest : public ::testing::TestWithParam<VersionCase> {};

// The file must hold exactly the new version afterwards in each case, and a log line is expected
// only when an earlier version is answered.
TEST_P(LastSeenVersionTest, AnswersTheEarlierVersionAndKeepsThisOne) {
  const VersionCase& c = GetParam();
  vorma::testing::TempFolder dir;
  const fs::path file = dir.path() / "last_seen_version";
  if (c.file) vorma::testing::write_file(file, *c.file);

  vorma::testing::LogCapture logs;
  EXPECT_EQ(check_last_seen_version(dir.path(), "1.18.0"), c.previous);
  EXPECT_EQ(vorma::testing::read_file(file), "1.18.0");

  if (c.previous) {
    ASSERT_EQ(logs.lines().size(), 1u);
    EXPECT_EQ(logs.lines()[0].target, "vorma_app::post_update");
    EXPECT_EQ(logs.lines()[0].message, "Version changed: " + *c.previous +
                                           " → 1.18.0, update card 3s after the main window");
  } else {
    EXPECT_TRUE(logs.lines().empty());
  }
}

// The last argument names each case after its `name` field. GoogleTest accepts only letters,
// digits and underscores there, and no name twice.
INSTANTIATE_TEST_SUITE_P(
    Cases, LastSeenVersionTest,
    ::testing::Values(VersionCase{"FirstRun", std::nullopt, std::nullopt},
                      VersionCase{"SameVersionWithLineBreak", "1.18.0\n", std::nullopt},
                      VersionCase{"OlderVersion", "1.17.4", "1.17.4"},
                      VersionCase{"OlderVersionPaddedWithSpace", " \t1.17.4\r\n", "1.17.4"},
                      VersionCase{"NewerVersionCountsAsAChange", "1.19.0", "1.19.0"}),
    [](const auto& info) { return info.param.name; });

TEST(LastSeenVersion, AnUnreadableEntryIsTreatedAsAFirstRun) {
  vorma::testing::TempFolder dir;
  // A folder with the file's name exists but is not a regular file, so nothing can be read from
  // it.
  fs::create_directories(dir.path() / "last_seen_version");
  EXPECT_EQ(check_last_seen_version(dir.path(), "1.18.0"), std::nullopt);
}

// Returns at once and keeps the requested time, so a test can compare the exact waits.
class RecordingSleeper final : public Sleeper {
public:
  std::vector<std::chrono::milliseconds> waits;
  void sleep_for(std::chrono::milliseconds d) override { waits.push_back(d); }
};

class PostUpdateCardTest : public ::testing::Test {
protected:
  // The callbacks and the sleeper pointer refer to this fixture, so the result must not be used
  // after the test ends.
  PostUpdateDeps deps() {
    PostUpdateDeps d;
    // The wait is noted in the same list as "show", which is what lets a test check that it came
    // first.
    d.wait_for_frontend = [this](std::chrono::milliseconds t) {
      order.push_back("wait " + std::to_string(t.count()));
    };
    d.sleeper = &sleeper;
    d.show = [this](AppHandle&, const PostUpdateCard& card, bool recording) {
      order.push_back("show");
      shown.push_back(card);
      recordings.push_back(recording);
      return true;
    };
    return d;
  }

  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  RecordingSleeper sleeper;
  std::vector<std::string> order;
  std::vector<PostUpdateCard> shown;
  std::vector<bool> recordings;
};

TEST_F(PostUpdateCardTest, WaitsForTheFrontEndThenShowsOneChangelogCard) {
  auto state = std::make_shared<AppState>();
  // A fresh registry in which no meeting has been started, hence the `recording` value of false
  // expected below.
  state->session = std::make_shared<session::SessionRegistry>();
  app.register_state(state);

  post_update_card_task(app, "1.18.0", deps());

  // The timeout of 30 s arrives as milliseconds, so it is noted as 30000.
  EXPECT_EQ(order, (std::vector<std::string>{"wait 30000", "show"}));
  EXPECT_EQ(sleeper.waits, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(3)}));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].version, "1.18.0");
  EXPECT_EQ(shown[0].actions, (std::vector<CardAction>{{"changelog", "What\u2019s new"}}));
  EXPECT_EQ(recordings, std::vector<bool>{false});
}

TEST_F(PostUpdateCardTest, WithoutAStateNothingIsShown) {
  vorma::testing::LogCapture logs;
  // No state was registered on this handle. The task still goes through both waits, then logs the
  // error and returns before it reaches `show`.
  post_update_card_task(app, "1.18.0", deps());
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(logs.contains("AppState not managed"));
}

} // namespace
} // namespace vorma::app
