#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/shell/testing/fake_shell.h"

namespace vorma::shell::testing {
namespace {

TrayOptions options() {
  return TrayOptions{
      "main",
      "vorma",
      {1, 2, 3},
      {{"show", "Show", true, false}, {"", "", true, true}, {"update", "Update", false, false}}};
}

TEST(FakeTrayTest, RecordsWhatItIsGivenAndFailsOnDemand) {
  FakeShell shell;
  EXPECT_EQ(shell.fake_tray("main"), nullptr);
  auto created = shell.create_tray(options(), {});
  ASSERT_TRUE(created);
  auto tray = shell.fake_tray("main");
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray.get(), created->get());
  EXPECT_EQ(tray->state().tooltip, "vorma");

  ASSERT_TRUE((*created)->set_icon({9}));
  ASSERT_TRUE((*created)->set_menu({{"quit", "Quit", true, false}}));
  ASSERT_TRUE((*created)->set_tooltip("recording"));
  auto state = tray->state();
  EXPECT_EQ(state.icon_png, (std::vector<unsigned char>{9}));
  ASSERT_EQ(state.menu.size(), 1u);
  EXPECT_EQ(state.menu[0].id, "quit");
  EXPECT_EQ(state.tooltip, "recording");
  EXPECT_EQ(state.calls, (std::vector<std::string>{"set_icon", "set_menu", "set_tooltip"}));

  tray->update([](FakeTray::State& s) { s.fail_actions = true; });
  EXPECT_FALSE((*created)->set_tooltip("lost"));
  EXPECT_EQ(tray->state().tooltip, "recording");

  shell.fail_tray_creation("Failed to build the tray icon: no host");
  auto refused = shell.create_tray(options(), {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Failed to build the tray icon: no host");
}

TEST(FakeTrayTest, ChoosingAnItemRunsTheHandlerThroughTheUiQueue) {
  FakeShell shell;
  std::vector<std::string> chosen;
  bool on_ui = false;
  ASSERT_TRUE(shell.create_tray(options(), [&](const std::string& id) {
    chosen.push_back(id);
    on_ui = shell.on_ui_thread();
  }));
  auto tray = shell.fake_tray("main");

  shell.queue_posts();
  std::thread user([&] { EXPECT_TRUE(tray->choose("show")); });
  user.join();
  EXPECT_TRUE(chosen.empty()) << "ran before the UI thread took it";
  shell.run_posted();
  EXPECT_EQ(chosen, (std::vector<std::string>{"show"}));
  EXPECT_TRUE(on_ui);

  for (const char* offered_not : {"update", "", "missing"})
    EXPECT_FALSE(tray->choose(offered_not)) << offered_not;
  shell.run_posted();
  EXPECT_EQ(chosen.size(), 1u);
}

} // namespace
} // namespace vorma::shell::testing
