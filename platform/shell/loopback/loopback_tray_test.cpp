#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/assets.h"
#include "platform/shell/loopback/loopback_shell.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::shell {
namespace {

// A PNG signature and a few bytes: the virtual tray reads no further.
std::vector<unsigned char> png(unsigned char tag) {
  return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', tag};
}

std::vector<TrayMenuItem> menu() {
  return {{"show", "Show Vorma", true, false},
          {"", "", true, true},
          {"update", "Update", false, false},
          {"quit", "Quit", true, false}};
}

std::vector<std::string> describe(const std::vector<TrayMenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items)
    out.push_back(item.separator ? "---"
                                 : item.id + ":" + item.label + (item.enabled ? "" : " (off)"));
  return out;
}

class LoopbackTrayTest : public ::testing::Test {
protected:
  void SetUp() override {
    ShellConfig config;
    config.assets = &assets_;
    auto shell = make_loopback_shell(std::move(config));
    ASSERT_TRUE(shell) << shell.error().message;
    shell_ = std::move(*shell);
  }

  void TearDown() override {
    if (ui_thread_.joinable()) {
      shell_->exit(0);
      ui_thread_.join();
    }
  }

  // Runs the shell's UI loop on a thread of its own.
  void start() {
    std::promise<void> ready;
    auto started = ready.get_future();
    ui_thread_ = std::thread([&] { shell_->run([&] { ready.set_value(); }); });
    started.wait();
  }

  Result<std::shared_ptr<Tray>> create(TrayMenuHandler on_item = {}) {
    return shell_->create_tray(TrayOptions{"main", "vorma", png(1), menu()}, std::move(on_item));
  }

  std::vector<AssetEntry> entries_;
  AssetTable assets_{entries_};
  std::unique_ptr<Shell> shell_;
  std::thread ui_thread_;
};

TEST_F(LoopbackTrayTest, SnapshotShowsWhatTheTrayWasLastGivenWhileItLives) {
  vorma::testing::LogCapture logs;
  auto tray = create();
  ASSERT_TRUE(tray) << tray.error().message;
  EXPECT_TRUE(logs.contains("[shell] loopback tray main created with 4 menu items"));

  auto first = loopback_tray_snapshot(*shell_);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id, "main");
  EXPECT_EQ(first->tooltip, "vorma");
  EXPECT_EQ(first->icon_png, png(1));
  EXPECT_EQ(describe(first->menu), describe(menu()));

  ASSERT_TRUE((*tray)->set_menu({{"stop", "Stop recording", true, false}}));
  ASSERT_TRUE((*tray)->set_icon(png(2)));
  ASSERT_TRUE((*tray)->set_tooltip("vorma - recording"));
  // A refused image leaves the last good one in place.
  auto garbage = (*tray)->set_icon({'G', 'I', 'F', '8', '9', 'a'});
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().message, "Failed to set the tray icon: the icon is not a PNG image");

  auto second = loopback_tray_snapshot(*shell_, "main");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->tooltip, "vorma - recording");
  EXPECT_EQ(second->icon_png, png(2));
  EXPECT_EQ(describe(second->menu), (std::vector<std::string>{"stop:Stop recording"}));
  EXPECT_FALSE(loopback_tray_snapshot(*shell_, "other"));

  tray->reset();
  EXPECT_FALSE(loopback_tray_snapshot(*shell_)) << "the tray outlived its handle";
  EXPECT_TRUE(create()) << "the id is free again once the tray has gone";
}

TEST_F(LoopbackTrayTest, CreationRefusesBadOptions) {
  auto live = create();
  ASSERT_TRUE(live);
  struct Case {
    const char* name;
    TrayOptions options;
    const char* error;
  };
  const std::vector<Case> cases{
      {"empty id",
       {"", "vorma", png(1), {}},
       "Failed to build the tray icon: the tray id is empty"},
      {"live id",
       {"main", "vorma", png(1), {}},
       "Failed to build the tray icon: a tray with id main exists"},
      {"no image",
       {"second", "vorma", {}, {}},
       "Failed to build the tray icon: the icon is not a PNG image"},
      {"not a PNG",
       {"second", "vorma", {'B', 'M', 0, 0, 0, 0, 0, 0, 0}, {}},
       "Failed to build the tray icon: the icon is not a PNG image"},
  };
  for (const auto& c : cases) {
    auto created = shell_->create_tray(c.options, {});
    ASSERT_FALSE(created) << c.name;
    EXPECT_EQ(created.error().message, c.error) << c.name;
  }
  EXPECT_FALSE(loopback_tray_snapshot(*shell_, "second"));
}

TEST_F(LoopbackTrayTest, ChoosingAnItemRunsTheHandlerOnTheUiThread) {
  std::promise<std::pair<std::string, bool>> chosen;
  auto tray = create([&](const std::string& id) {
    chosen.set_value({id, shell_->on_ui_thread()});
  });
  ASSERT_TRUE(tray);
  start();

  ASSERT_TRUE(loopback_choose_tray_item(*shell_, "quit"));
  auto [id, on_ui] = chosen.get_future().get();
  EXPECT_EQ(id, "quit");
  EXPECT_TRUE(on_ui);
}

TEST_F(LoopbackTrayTest, ChoosingWhatTheMenuDoesNotOfferIsAnError) {
  int calls = 0;
  auto tray = create([&](const std::string&) { ++calls; });
  ASSERT_TRUE(tray);
  struct Case {
    const char* item;
    const char* tray;
    const char* error;
  };
  const std::vector<Case> cases{
      {"missing", "main", "Failed to choose tray item missing: the tray menu has no such item"},
      {"", "main", "Failed to choose tray item : the tray menu has no such item"},
      {"update", "main", "Failed to choose tray item update: the item is disabled"},
      {"quit", "other", "Failed to choose tray item quit: there is no tray other"},
  };
  start();
  for (const auto& c : cases) {
    auto chosen = loopback_choose_tray_item(*shell_, c.item, c.tray);
    ASSERT_FALSE(chosen) << c.item;
    EXPECT_EQ(chosen.error().message, c.error);
  }
  // Anything wrongly posted would have run before this task.
  std::promise<int> seen;
  ASSERT_TRUE(shell_->post_ui_task([&] { seen.set_value(calls); }));
  EXPECT_EQ(seen.get_future().get(), 0);

  // After the loop, nothing can run the handler any more.
  shell_->exit(0);
  ui_thread_.join();
  auto late = loopback_choose_tray_item(*shell_, "quit");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, "Failed to choose tray item quit: event loop has ended");
}

TEST(LoopbackTrayHooks, OtherShellsHaveNoVirtualTray) {
  shell::testing::FakeShell fake;
  EXPECT_FALSE(loopback_tray_snapshot(fake));
  auto chosen = loopback_choose_tray_item(fake, "quit");
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error().message,
            "Failed to choose tray item quit: the shell is not a loopback shell");
}

} // namespace
} // namespace vorma::shell
