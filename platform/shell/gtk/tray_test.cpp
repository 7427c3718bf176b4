/*
 * Drives real trays through the shell's event loop and checks what GTK and the indicator hold
 * afterwards, instead of mocking either. Each test builds a shell and passes its body to
 * run_bounded; inside the loop it creates a tray, reaches the native state behind the public
 * interface, and ends the loop with exit(0), often from the menu handler, so the exit code also
 * shows whether a choice arrived. The fixture points XDG_RUNTIME_DIR at a temporary folder, so
 * image paths and modes can be checked. Values needed after the loop are copied into locals of the
 * test.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths/paths.h"
#include "platform/shell/assets.h"
#include "platform/shell/gtk/gtk_shell.h"
#include "platform/shell/gtk/internal/tray.h"
#include "platform/shell/gtk/testing/gtk_test_shell.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::shell {
namespace {

namespace fs = std::filesystem;
using gtk_internal::GtkTray;

// A real PNG of one colour.
std::vector<unsigned char> png_image(guint32 rgba) {
  // With alpha, 8 bits per channel, 22 by 22 pixels. The fill value is read as red, green, blue,
  // alpha from the top byte down, so 0xff0000ff is opaque red.
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 22, 22);
  gdk_pixbuf_fill(pixbuf, rgba);
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr));
  // Copied because the encoder's buffer belongs to GLib and has to go back through g_free.
  std::vector<unsigned char> bytes(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

// A file that cannot be opened gives an empty vector, so a missing image fails the comparison with
// the expected bytes.
std::vector<unsigned char> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Uses lstat, so a link would show its own mode and not its target's. The mask keeps the set-id
// and sticky bits too: equality with 0700 also means that none of those is set.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The native menu as text: "id-less" separators as "---", items as their
// label, "[x]" or "[ ]" for a check item, "(off)" when insensitive.
std::vector<std::string> describe(GtkMenu* menu) {
  std::vector<std::string> out;
  // The list is the caller's to free, the widgets stay the menu's: hence g_list_free without
  // unreferencing the children.
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* child = children; child != nullptr; child = child->next) {
    GtkWidget* widget = GTK_WIDGET(child->data);
    // Separators are GtkMenuItems too, so they must be picked out before a label is read.
    if (GTK_IS_SEPARATOR_MENU_ITEM(widget)) {
      out.emplace_back("---");
      continue;
    }
    // The label comes back as it was given: items are made without mnemonics, so the underscore in
    // "Update_and restart" stays visible.
    std::string text = gtk_menu_item_get_label(GTK_MENU_ITEM(widget));
    if (GTK_IS_CHECK_MENU_ITEM(widget))
      text += gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget)) ? " [x]" : " [ ]";
    if (!gtk_widget_get_sensitive(widget)) text += " (off)";
    out.push_back(std::move(text));
  }
  g_list_free(children);
  return out;
}

// Activates the native item labelled `label`, as a click would.
void click(GtkMenu* menu, const std::string& label) {
  // Emits "activate" synchronously, so item_activated has run by the time this returns, while the
  // tray's handler is still waiting in the queue. Each item with the label is activated, so labels
  // should be unique within a test menu.
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  bool found = false;
  for (GList* child = children; child != nullptr; child = child->next) {
    GtkWidget* widget = GTK_WIDGET(child->data);
    if (GTK_IS_SEPARATOR_MENU_ITEM(widget)) continue;
    if (label == gtk_menu_item_get_label(GTK_MENU_ITEM(widget))) {
      gtk_menu_item_activate(GTK_MENU_ITEM(widget));
      found = true;
    }
  }
  g_list_free(children);
  EXPECT_TRUE(found) << label;
}

// Call it on the UI thread while the loop runs, since that is where the tray changes this state.
// The reference does not keep the state alive; the tray does.
gtk_internal::TrayState& native(const std::shared_ptr<Tray>& tray) {
  auto* gtk = dynamic_cast<GtkTray*>(tray.get());
  EXPECT_NE(gtk, nullptr);
  return gtk->state();
}

class GtkTrayTest : public testing::GtkShellFixture {
protected:
  void SetUp() override {
    GtkShellFixture::SetUp();
    // A skipped base leaves runtime_folder_ empty, which tells TearDown that the environment was
    // not touched.
    if (IsSkipped()) return;
    // Copied into a string, as setenv may invalidate the pointer from getenv. An unset variable
    // leaves the optional empty, so TearDown can tell "unset" from "set to nothing".
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) saved_runtime_ = runtime;
    runtime_folder_.emplace("vorma-tray-test");
    runtime_ = runtime_folder_->path();
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }

  void TearDown() override {
    if (!runtime_folder_) return;
    if (saved_runtime_) {
      ::setenv("XDG_RUNTIME_DIR", saved_runtime_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    runtime_folder_.reset();
  }

  std::unique_ptr<Shell> make_shell() {
    ShellConfig config;
    // Only a pointer is handed over; the table is a fixture member and so outlives the shells that
    // test bodies hold.
    config.assets = &assets_;
    return GtkShellFixture::make_shell(std::move(config));
  }

  // The last two flags are enabled and separator: "update" with false, false is a greyed item, and
  // the nameless entry with true, true becomes the line between the items.
  static TrayOptions options(std::vector<unsigned char> icon) {
    return TrayOptions{"main",
                       "vorma",
                       std::move(icon),
                       {{"show", "Show Vorma", true, false},
                        {"", "", true, true},
                        {"update", "Update_and restart", false, false},
                        {"quit", "Quit", true, false}}};
  }

  // Must stay above assets_, which is built from it: members are initialised in declaration order.
  std::vector<AssetEntry> entries_;
  AssetTable assets_{entries_};
  std::optional<vorma::testing::TempFolder> runtime_folder_;
  fs::path runtime_;
  std::optional<std::string> saved_runtime_;
};

// No notification-area host runs under Xvfb: the tray must build all the same.
TEST_F(GtkTrayTest, ShowsThePngAndTheMenuAndReportsChoicesOnTheUiThread) {
  auto shell = make_shell();
  ASSERT_TRUE(shell);
  const auto icon = png_image(0x3366ccff);
  std::vector<std::string> chosen;
  bool chosen_on_ui = false;
  std::shared_ptr<Tray> tray;
  fs::path folder;

  const int code = run_bounded(*shell, [&] {
    auto created = shell->create_tray(options(icon), [&](const std::string& id) {
      chosen.push_back(id);
      chosen_on_ui = shell->on_ui_thread();
      shell->exit(0);
    });
    // A failed ASSERT here leaves only the lambda; the checks after run_bounded still run.
    ASSERT_TRUE(created) << created.error().message;
    tray = *created;
    auto& state = native(tray);
    ASSERT_NE(state.indicator, nullptr);
    folder = state.folder;

    const fs::path shown = app_indicator_get_icon(state.indicator);
    EXPECT_EQ(shown, state.icon_file);
    // The image lies at vorma/tray-XXXXXX/icon-N.png under the runtime folder, so two steps up
    // give "vorma".
    EXPECT_EQ(shown.parent_path().parent_path(), runtime_ / "vorma");
    EXPECT_EQ(read_file(shown), icon);
    EXPECT_EQ(mode_of(runtime_ / "vorma"), 0700u);
    EXPECT_EQ(mode_of(shown.parent_path()), 0700u);
    // The title is the tooltip from the options, set by apply_tooltip.
    EXPECT_STREQ(app_indicator_get_title(state.indicator), "vorma");
    EXPECT_EQ(app_indicator_get_status(state.indicator), APP_INDICATOR_STATUS_ACTIVE);
    EXPECT_EQ(app_indicator_get_menu(state.indicator), state.menu);
    EXPECT_EQ(describe(state.menu),
              (std::vector<std::string>{"Show Vorma", "---", "Update_and restart (off)", "Quit"}));

    click(state.menu, "Quit");
    // item_activated uses defer, not post: on the UI thread post would run the handler at once and
    // "quit" would already be here.
    EXPECT_TRUE(chosen.empty()) << "the handler ran inside the menu's signal";
  });

  ASSERT_EQ(code, 0) << "the chosen item never reached the handler";
  EXPECT_EQ(chosen, (std::vector<std::string>{"quit"}));
  EXPECT_TRUE(chosen_on_ui);
  // Menu bindings, queued choices and the registry hold weak pointers only, so this drops the last
  // reference to the state, and its destructor removes the folder.
  tray.reset();
  EXPECT_FALSE(fs::exists(folder)) << "the tray's images outlived it";
}

TEST_F(GtkTrayTest, CheckItemsShowTheirTickAndReportOnlyTheUsersChoice) {
  auto shell = make_shell();
  ASSERT_TRUE(shell);
  std::vector<std::string> chosen;
  std::vector<std::string> shown;
  std::shared_ptr<Tray> tray;

  const int code = run_bounded(*shell, [&] {
    TrayOptions with_checks = options(png_image(0x3366ccff));
    with_checks.menu = {
        {.id = "assistant", .label = "Assistant", .checkable = true, .checked = true},
        {.id = "keep", .label = "Keep on screen", .checkable = true, .checked = false},
    };
    auto created = shell->create_tray(std::move(with_checks), [&](const std::string& id) {
      chosen.push_back(id);
      shell->exit(0);
    });
    ASSERT_TRUE(created) << created.error().message;
    tray = *created;
    // Read before the click, because activating a check item flips its tick.
    shown = describe(native(tray).menu);
    click(native(tray).menu, "Assistant");
  });

  ASSERT_EQ(code, 0) << "the chosen item never reached the handler";
  EXPECT_EQ(shown, (std::vector<std::string>{"Assistant [x]", "Keep on screen [ ]"}));
  // Ticking the item while the menu was built chose nothing.
  EXPECT_EQ(chosen, (std::vector<std::string>{"assistant"}));
}

TEST_F(GtkTrayTest, OtherThreadsReplaceTheMenuTheIconAndTheTooltip) {
  auto shell = make_shell();
  ASSERT_TRUE(shell);
  std::shared_ptr<Tray> tray;
  std::thread worker;
  std::string chosen;
  struct Seen {
    std::vector<std::string> menu;
    fs::path first_icon, icon;
    std::vector<unsigned char> icon_bytes;
    std::string title;
  } seen;
  // Differs from the green first image, so the byte comparison below proves the replacement.
  const auto red = png_image(0xff0000ff);

  const int code = run_bounded(*shell, [&] {
    auto created = shell->create_tray(options(png_image(0x00ff00ff)), [&](const std::string& id) {
      chosen = id;
      shell->exit(0);
    });
    ASSERT_TRUE(created) << created.error().message;
    tray = *created;
    seen.first_icon = native(tray).icon_file;

    // The lambda returns without joining: the worker's calls need the UI thread free to drain the
    // queue.
    worker = std::thread([&] {
      EXPECT_FALSE(shell->on_ui_thread());
      EXPECT_TRUE(tray->set_menu(
          {{"stop", "Stop recording", true, false}, {"pause", "Pause", false, false}}));
      EXPECT_TRUE(tray->set_icon(red));
      EXPECT_TRUE(tray->set_tooltip("vorma - recording"));
      // Native state is read back on the UI thread, in a task queued behind the three changes.
      EXPECT_TRUE(shell->post_ui_task([&] {
        auto& state = native(tray);
        seen.menu = describe(state.menu);
        seen.icon = app_indicator_get_icon(state.indicator);
        seen.icon_bytes = read_file(seen.icon);
        seen.title = app_indicator_get_title(state.indicator);
        EXPECT_EQ(app_indicator_get_menu(state.indicator), state.menu);
        click(state.menu, "Stop recording");
      }));
    });
  });
  // Joined before the assertions: ASSERT_EQ may return from the test, and destroying a joinable
  // thread terminates the process.
  worker.join();

  ASSERT_EQ(code, 0) << "the new menu's item never reached the handler";
  EXPECT_EQ(chosen, "stop");
  EXPECT_EQ(seen.menu, (std::vector<std::string>{"Stop recording", "Pause (off)"}));
  // write_icon steps icon_version for each image, so the name changes even within the same folder.
  EXPECT_NE(seen.icon, seen.first_icon) << "a host reloads an image only under a new name";
  EXPECT_EQ(seen.icon_bytes, red);
  // set_icon removes the old file only after the indicator has been pointed at the new one.
  EXPECT_FALSE(fs::exists(seen.first_icon)) << "the replaced image was left behind";
  EXPECT_EQ(seen.title, "vorma - recording");
}

TEST_F(GtkTrayTest, BadImagesAndUnusableFoldersFailCleanly) {
  auto shell = make_shell();
  ASSERT_TRUE(shell);
  const auto icon = png_image(0x123456ff);
  // The loop has not started yet, so creation is refused before any image or folder is looked at.
  auto early = shell->create_tray(options(icon), {});
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().message, "Failed to build the tray icon: the shell is not running");

  const fs::path not_a_folder = runtime_ / "plain-file";
  std::ofstream(not_a_folder) << "x";

  const int code = run_bounded(*shell, [&] {
    struct Case {
      const char* name;
      std::vector<unsigned char> png;
      std::optional<fs::path> runtime; // XDG_RUNTIME_DIR for this case
      // Only the start is compared, since the decoder's own words follow it.
      std::string error_start;
    };
    // The PNG signature survives the cut, so the check has to decode beyond the first bytes to
    // refuse this.
    std::vector<unsigned char> truncated(icon.begin(), icon.begin() + icon.size() / 2);
    const std::vector<Case> cases{
        {"garbage",
         {'n', 'o', 't', ' ', 'p', 'n', 'g'},
         {},
         "Failed to build the tray icon: the icon is not a PNG image: "},
        {"truncated",
         truncated,
         {},
         "Failed to build the tray icon: the icon is not a PNG image: "},
        {"empty", {}, {}, "Failed to build the tray icon: the icon image is empty"},
        {"runtime folder is a file", icon, not_a_folder,
         "Failed to build the tray icon: cannot create the folder " +
             (not_a_folder / "vorma").string() + ": Not a directory"},
    };
    for (const auto& c : cases) {
      // The variable is put back before the assertions, because a failed ASSERT leaves the lambda
      // at once.
      if (c.runtime) ::setenv("XDG_RUNTIME_DIR", c.runtime->c_str(), 1);
      auto created = shell->create_tray(options(c.png), {});
      ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
      ASSERT_FALSE(created) << c.name;
      EXPECT_TRUE(created.error().message.starts_with(c.error_start))
          << c.name << ": " << created.error().message;
    }

    // Same id as the failed cases: create_on_ui records an id only after everything else has
    // succeeded, so they reserved nothing.
    auto tray = shell->create_tray(options(icon), {});
    ASSERT_TRUE(tray) << tray.error().message;
    auto twin = shell->create_tray(options(icon), {});
    ASSERT_FALSE(twin);
    EXPECT_EQ(twin.error().message, "Failed to build the tray icon: a tray with id main exists");

    auto& state = native(*tray);
    // A string copy, to compare with later; the indicator's own pointer may not survive a change
    // of icon.
    const std::string shown = app_indicator_get_icon(state.indicator);
    // check_png refuses this before write_icon runs, so neither the folder nor icon_file changes.
    auto garbage = (*tray)->set_icon({1, 2, 3});
    ASSERT_FALSE(garbage);
    EXPECT_TRUE(
        garbage.error().message.starts_with("Failed to set the tray icon: the icon is not a PNG"))
        << garbage.error().message;

    // The tray's folder replaced by a file: nothing can be written there.
    fs::remove_all(state.folder);
    std::ofstream(state.folder) << "x";
    auto unwritable = (*tray)->set_icon(png_image(0xffffffff));
    ASSERT_FALSE(unwritable);
    EXPECT_EQ(unwritable.error().message,
              "Failed to set the tray icon: " + state.folder.string() + " is not a folder");
    EXPECT_EQ(app_indicator_get_icon(state.indicator), shown) << "a failed change moved the icon";
    // A tooltip change writes no file, so the lost folder does not matter to it.
    EXPECT_TRUE((*tray)->set_tooltip("still works"));

    // Resets the shared pointer inside the result. The registry's weak entry expires, and the next
    // create_on_ui erases it before looking for duplicates.
    tray->reset();
    EXPECT_TRUE(shell->create_tray(options(icon), {})) << "the id is free once the tray has gone";
    shell->exit(0);
  });
  EXPECT_EQ(code, 0);
}

TEST_F(GtkTrayTest, WithoutTheRuntimeVariableTheImageGoesToThePrivateFallbackFolder) {
  ::unsetenv("XDG_RUNTIME_DIR");
  // Asked for after the variable is unset, so this is the fallback that make_tray_folder will also
  // get.
  const auto runtime = paths::runtime_dir();
  ASSERT_TRUE(runtime) << runtime.error().message;
  auto shell = make_shell();
  ASSERT_TRUE(shell);
  const int code = run_bounded(*shell, [&] {
    auto tray = shell->create_tray(options(png_image(0x000000ff)), {});
    ASSERT_TRUE(tray) << tray.error().message;
    // The tray lives only as long as this lambda, and its own folder goes with it.
    const fs::path folder = native(*tray).folder;
    EXPECT_EQ(folder.parent_path(), *runtime / "vorma");
    // The plain "tray-" prefix shows the runtime branch was taken; the temporary folder would have
    // given "vorma-tray-".
    EXPECT_TRUE(folder.filename().string().starts_with("tray-")) << folder;
    EXPECT_EQ(mode_of(folder), 0700u);
    shell->exit(0);
  });
  EXPECT_EQ(code, 0);
}

} // namespace
} // namespace vorma::shell
