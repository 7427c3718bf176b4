/*
 * Feeds `update` readings with hand-picked times and checks how entries age, sort and fall off the
 * end. Each reading builds on the list left by the one before, so the order of calls within a test
 * matters. The last test goes through the application handle and a fake shell to see which
 * readings send an invalidation.
 */
#include "app/recording/recent_unknown_apps.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::recording {
namespace {

std::set<std::string> names(const char* prefix, int count) {
  std::set<std::string> out;
  // Two digits make byte order agree with number order, so "early09" sorts before "early10" and
  // the last entry is predictable.
  for (int i = 0; i < count; ++i)
    out.insert(fmt::format("{}{:02}", prefix, i));
  return out;
}

TEST(RecentUnknownApps, SeenAtChangesWhenAnAppAppearsAndWhenItLeaves) {
  RecentUnknownApps recent;
  EXPECT_TRUE(recent.update({"mystery"}, 1000));
  EXPECT_FALSE(recent.update({"mystery"}, 2000)) << "staying on the microphone changes nothing";
  EXPECT_EQ(recent.list(), (std::vector<RecentUnknownApp>{{"mystery", 1000, true}}));
  EXPECT_TRUE(recent.update({}, 3000));
  EXPECT_EQ(recent.list(), (std::vector<RecentUnknownApp>{{"mystery", 3000, false}}));
  // The app is already absent, so a second empty reading flips nothing.
  EXPECT_FALSE(recent.update({}, 4000));
  EXPECT_TRUE(recent.update({"mystery"}, 5000));
  EXPECT_EQ(recent.list(), (std::vector<RecentUnknownApp>{{"mystery", 5000, true}}));
}

TEST(RecentUnknownApps, PresentFirstThenNewestThenName) {
  RecentUnknownApps recent;
  ASSERT_TRUE(recent.update({"gone", "old-b", "old-a"}, 1000));
  ASSERT_TRUE(recent.update({"old-b", "old-a", "new"}, 2000));
  // "gone" flipped at 2000, as late as "new", but absence outranks time. The two old apps tie at
  // 1000, so the name decides.
  EXPECT_EQ(recent.list(), (std::vector<RecentUnknownApp>{{"new", 2000, true},
                                                          {"old-a", 1000, true},
                                                          {"old-b", 1000, true},
                                                          {"gone", 2000, false}}));
}

TEST(RecentUnknownApps, KeepsTwentyThePresentWithTheLatestChanges) {
  RecentUnknownApps recent;
  ASSERT_TRUE(recent.update({"left"}, 500));
  ASSERT_TRUE(recent.update({}, 600));
  // Makes 21 entries: twenty present ones and the absent "left", which sorts last and is cut.
  ASSERT_TRUE(recent.update(names("early", 20), 1000));
  EXPECT_EQ(recent.list().size(), 20u);
  EXPECT_EQ(recent.list().back().name, "early19") << "an absent app goes before present ones";

  auto now_present = names("early", 20);
  now_present.insert("late");
  // Now all 21 are present. "late" leads with 2000, the others tie at 1000, and "early19" is last
  // by name and falls off.
  ASSERT_TRUE(recent.update(now_present, 2000));
  const auto list = recent.list();
  ASSERT_EQ(list.size(), 20u);
  EXPECT_EQ(list.front(), (RecentUnknownApp{"late", 2000, true}));
  EXPECT_EQ(list.back().name, "early18");
  for (const auto& entry : list)
    EXPECT_TRUE(entry.present) << entry.name;
}

class RecentUnknownAppsEvents : public ::testing::Test {
protected:
  static MicUsers unknown(std::set<std::string> ids) {
    MicUsers users;
    // Counted before the move, which leaves `ids` with unspecified contents.
    users.unknown_count = ids.size();
    users.unknown = std::move(ids);
    return users;
  }
  std::vector<std::string> invalidations() const {
    std::vector<std::string> out;
    for (const auto& line : shell_.emitted_text())
      if (line.starts_with("db:invalidated")) out.push_back(line);
    return out;
  }

  // The handle is built from the shell and the runtime, so it is declared after them and destroyed
  // first.
  shell::testing::FakeShell shell_;
  Runtime runtime_{1, 1};
  AppHandle app_{shell_, runtime_};
};

TEST_F(RecentUnknownAppsEvents, InvalidatesTheCallAppsOnlyWhenTheListChanged) {
  update_recent_unknown_apps(app_, unknown({"mystery"}), 1000);
  update_recent_unknown_apps(app_, unknown({"mystery"}), 2000);
  EXPECT_EQ(invalidations(),
            std::vector<std::string>{R"(db:invalidated {"domains":["callApps"]})"});
  update_recent_unknown_apps(app_, unknown({}), 3000);
  EXPECT_EQ(invalidations().size(), 2u);
  EXPECT_EQ(recent_unknown_apps(app_)->list(),
            (std::vector<RecentUnknownApp>{{"mystery", 3000, false}}));
}

} // namespace
} // namespace vorma::app::recording
