/*
 * Builds the tray through a shell wrapper that records what it was asked to make, then plays the
 * user by calling the recorded menu callback. The wrapper sits on a fake shell that holds the
 * windows and the exit code, so a menu choice can be checked by its effect there. Building must
 * come first in the menu test, as the callback exists from then on.
 */
#include "app/boot/tray_menu.h"

#include <gtest/gtest.h>

#include "app/boot/testing/tray_shell.h"
#include "app/frame/app_handle.h"
#include "app/frame/exit.h"
#include "app/frame/runtime.h"
#include "app/frame/testing/recording_process_actions.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::boot {
namespace {

using testing::TrayShell;

class TrayMenuTest : public ::testing::Test {
protected:
  shell::testing::FakeShell fake;
  TrayShell shell{fake};
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  TrayTracker tracker;
};

TEST_F(TrayMenuTest, BuildsTheMainIconWithItsMenuAndKeepsIt) {
  ASSERT_TRUE(create_main_tray(app, tracker));

  ASSERT_EQ(shell.trays.size(), 1u);
  const shell::TrayOptions& options = shell.trays[0].options;
  EXPECT_EQ(options.id, "main");
  EXPECT_EQ(options.tooltip, "vorma");
  const std::vector<unsigned char> png_signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // More bytes than the signature are required first, which also keeps the comparison below within
  // the image.
  ASSERT_GT(options.icon_png.size(), png_signature.size());
  EXPECT_TRUE(std::equal(png_signature.begin(), png_signature.end(), options.icon_png.begin()));

  std::vector<std::pair<std::string, std::string>> items;
  for (const auto& item : options.menu)
    if (!item.separator) items.emplace_back(item.id, item.label);
  EXPECT_EQ(items, (std::vector<std::pair<std::string, std::string>>{{"show", "Show vorma"},
                                                                     {"quit", "Quit vorma"}}));
  EXPECT_EQ(tracker.tray(), shell.trays[0].tray);
  EXPECT_EQ(tracker.icon_variant(), 0);
}

TEST_F(TrayMenuTest, MenuItemsShowTheMainWindowOrQuit) {
  ASSERT_TRUE(create_main_tray(app, tracker));
  auto main = fake.add_window("main");
  // Starts hidden and minimised, so that visibility and focus after "show" must come from the menu
  // item.
  main->update([](auto& s) {
    s.visible = false;
    s.minimized = true;
  });
  const auto& on_item = shell.trays[0].on_item;

  on_item("unknown");
  EXPECT_TRUE(main->state().calls.empty());
  EXPECT_FALSE(fake.exit_code());

  on_item("show");
  EXPECT_TRUE(main->state().visible);
  EXPECT_TRUE(main->state().focused);
  EXPECT_FALSE(fake.exit_code());

  // Quitting is an exit request to the one exit handler, which holds the
  // loop's exit back and ends the process from its shutdown thread.
  auto journal = std::make_shared<app::testing::Journal>();
  // Managed just before quitting, which needs it; "show" above works without it. Both recorders
  // write to one journal, so the order of their steps can be compared.
  app.manage(std::make_shared<ProcessLifecycle>(
      std::make_unique<app::testing::RecordingProcessActions>(journal),
      std::make_shared<app::testing::RecordingInstaller>(journal)));
  on_item("quit");
  // The loop has no exit code yet: the window is hidden, its state saved and the exit handed to a
  // detached thread, in that order.
  EXPECT_FALSE(fake.exit_code());
  EXPECT_FALSE(main->state().visible);
  EXPECT_EQ(journal->snapshot(),
            (std::vector<std::string>{"save_window_state(EXIT)", "spawn_detached(exit)"}));
}

TEST_F(TrayMenuTest, ATrayTheShellRefusesIsReturned) {
  shell.fail_tray = "no notification area";
  auto made = create_main_tray(app, tracker);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message, "no notification area");
  // A refused icon must not be kept, so the tracker stays at null.
  EXPECT_EQ(tracker.tray(), nullptr);
}

TEST(TrayIconImage, EveryVariantHasAnImageAndNoOtherDoes) {
  for (int variant = 0; variant < kTrayIconVariants; ++variant)
    EXPECT_TRUE(tray_icon_image(variant)) << variant;
  // The values just outside both ends of the range, -1 and 8, must give errors.
  EXPECT_FALSE(tray_icon_image(-1));
  EXPECT_FALSE(tray_icon_image(kTrayIconVariants));
}

} // namespace
} // namespace vorma::app::boot
