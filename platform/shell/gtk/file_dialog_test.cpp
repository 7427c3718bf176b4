#include "platform/shell/gtk/internal/file_dialog.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/shell/assets.h"
#include "platform/shell/gtk/testing/gtk_test_shell.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::shell {
namespace {

namespace fs = std::filesystem;

TEST(GtkFileDialog, ExecutableFilterKeepsProgramsOnly) {
  vorma::testing::TempFolder dir;
  const auto write = [&](const char* name, fs::perms perms) {
    const fs::path path = dir.path() / name;
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, perms);
    return path.string();
  };
  const std::string program = write("zoom", fs::perms::owner_all);
  const std::string text = write("notes.txt", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directory(dir.path() / "folder");

  EXPECT_TRUE(gtk_internal::executable_filter_keeps(program.c_str()));
  EXPECT_FALSE(gtk_internal::executable_filter_keeps(text.c_str()));
  EXPECT_FALSE(gtk_internal::executable_filter_keeps((dir.path() / "folder").c_str()));
  EXPECT_FALSE(gtk_internal::executable_filter_keeps(nullptr)); // not a local file
}

TEST(GtkFileDialog, OpensInTheAskedFolderWhileItIsThereElseHome) {
  vorma::testing::TempFolder dir;
  const fs::path home = dir.path() / "home";
  const fs::path imported = dir.path() / "calls";
  fs::create_directories(imported);
  std::ofstream(dir.path() / "a.wav") << "x";
  EXPECT_EQ(gtk_internal::dialog_start_folder(imported, home), imported);
  EXPECT_EQ(gtk_internal::dialog_start_folder(std::nullopt, home), home);
  EXPECT_EQ(gtk_internal::dialog_start_folder(fs::path(), home), home);
  EXPECT_EQ(gtk_internal::dialog_start_folder(dir.path() / "gone", home), home);
  EXPECT_EQ(gtk_internal::dialog_start_folder(dir.path() / "a.wav", home), home); // not a folder
}

TEST(GtkFileDialog, ExtensionGlobsMatchAnyCase) {
  struct Case {
    const char* extension;
    const char* glob;
  } cases[] = {{"wav", "*.[wW][aA][vV]"}, {"MP3", "*.[mM][pP][3]"}, {"m4a", "*.[mM][4][aA]"}};
  for (const Case& c : cases)
    EXPECT_EQ(gtk_internal::any_case_extension_glob(c.extension), c.glob);
  GtkFileFilter* filter = gtk_file_filter_new();
  g_object_ref_sink(filter);
  gtk_file_filter_add_pattern(filter, gtk_internal::any_case_extension_glob("flac").c_str());
  for (const auto& [name, kept] : {std::pair{"a.flac", true}, std::pair{"B.FLAC", true},
                                   std::pair{"c.FlAc", true}, std::pair{"d.flac.txt", false}}) {
    GtkFileFilterInfo info{};
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    EXPECT_EQ(gtk_file_filter_filter(filter, &info) == TRUE, kept) << name;
  }
  g_object_unref(filter);
}

GtkWindow* open_file_chooser() {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* it = toplevels; it != nullptr; it = it->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data)))
      found = GTK_WINDOW(it->data);
  g_list_free(toplevels);
  return found;
}

class GtkFileDialogShell : public testing::GtkShellFixture {};

// Plays the user on the UI thread: once the chooser shows, checks it and
// answers `response`.
struct DialogUser {
  Shell* shell;
  gint response;
  std::string title, parent_title, filter_name;
  static gboolean poll(gpointer data) {
    auto& self = *static_cast<DialogUser*>(data);
    GtkWindow* dialog = open_file_chooser();
    if (dialog == nullptr) return G_SOURCE_CONTINUE;
    self.title = gtk_window_get_title(dialog);
    if (GtkWindow* parent = gtk_window_get_transient_for(dialog))
      self.parent_title = gtk_window_get_title(parent);
    if (GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(dialog)))
      self.filter_name = gtk_file_filter_get_name(filter);
    gtk_dialog_response(GTK_DIALOG(dialog), self.response); // answers the asker at once
    self.shell->exit(0);
    return G_SOURCE_REMOVE;
  }
};

TEST_F(GtkFileDialogShell, ShowsOverTheMainWindowAndAnswersCancel) {
  const AssetEntry none[] = {{"/index.html", "text/html", {}, 0}};
  AssetTable assets(none);
  ShellConfig config;
  config.assets = &assets;
  auto shell = make_shell(std::move(config));
  ASSERT_TRUE(shell);

  DialogUser user{shell.get(), GTK_RESPONSE_CANCEL, {}, {}, {}};
  std::optional<Result<std::optional<fs::path>>> answer;
  std::thread asker;
  const int code = run_bounded(*shell, [&] {
    WindowOptions main;
    main.label = "main";
    main.title = "Main window";
    main.visible = false;
    ASSERT_TRUE(shell->create_window(main));
    OpenFileDialog dialog{"Add a meeting app", "main", "Programs", true, {}};
    // From the UI thread it would wait on itself.
    EXPECT_FALSE(shell->pick_file(dialog));
    asker = std::thread([&answer, raw = shell.get(), dialog] { answer = raw->pick_file(dialog); });
    g_timeout_add(10, &DialogUser::poll, &user);
  });
  // A dialog left open goes with its parent window, which answers the asker.
  if (code != 0) shell.reset();
  if (asker.joinable()) asker.join();
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(answer);
  ASSERT_TRUE(*answer) << answer->error().message;
  EXPECT_EQ(**answer, std::nullopt);
  EXPECT_EQ(user.title, "Add a meeting app");
  EXPECT_EQ(user.parent_title, "Main window");
  EXPECT_EQ(user.filter_name, "Programs");
}

TEST_F(GtkFileDialogShell, SeveralFilesDialogAnswersCancelAsNothing) {
  const AssetEntry none[] = {{"/index.html", "text/html", {}, 0}};
  AssetTable assets(none);
  ShellConfig config;
  config.assets = &assets;
  auto shell = make_shell(std::move(config));
  ASSERT_TRUE(shell);

  DialogUser files_user{shell.get(), GTK_RESPONSE_CANCEL, {}, {}, {}};
  std::optional<Result<std::vector<fs::path>>> files;
  std::thread asker;
  const int code = run_bounded(*shell, [&] {
    WindowOptions main;
    main.label = "main";
    main.title = "Main window";
    main.visible = false;
    ASSERT_TRUE(shell->create_window(main));
    OpenFileDialog dialog;
    dialog.title = "Import audio or video files";
    dialog.filter_name = "Audio & video";
    dialog.filter_extensions = {"wav", "mp3"};
    EXPECT_FALSE(shell->pick_files(dialog)); // from the UI thread it would wait on itself
    asker = std::thread([&files, raw = shell.get(), dialog] { files = raw->pick_files(dialog); });
    g_timeout_add(10, &DialogUser::poll, &files_user);
  });
  // A dialog left open goes with its parent window, which answers the asker.
  if (code != 0) shell.reset();
  if (asker.joinable()) asker.join();
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(files);
  ASSERT_TRUE(*files) << files->error().message;
  EXPECT_TRUE((*files)->empty());
  EXPECT_EQ(files_user.title, "Import audio or video files");
  EXPECT_EQ(files_user.filter_name, "Audio & video");
}

// Plays the user of a save dialog: notes what it offers, then saves there.
struct SaveDialogUser {
  bool titled = false;
  std::string offered_name, folder, filter_name;
  static gboolean poll(gpointer data) {
    auto& self = *static_cast<SaveDialogUser*>(data);
    GtkWindow* dialog = open_file_chooser();
    if (dialog == nullptr) return G_SOURCE_CONTINUE;
    const char* title = gtk_window_get_title(dialog);
    self.titled = title != nullptr && *title != '\0';
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gchar* name = gtk_file_chooser_get_current_name(chooser);
    self.offered_name = name != nullptr ? name : "";
    g_free(name);
    // The chooser moves to its folder after it shows; it answers only once there.
    gchar* folder = gtk_file_chooser_get_current_folder(chooser);
    if (folder == nullptr) return G_SOURCE_CONTINUE;
    self.folder = folder;
    g_free(folder);
    if (GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser))
      self.filter_name = gtk_file_filter_get_name(filter);
    // The chooser checks the name before it answers, so the loop runs on
    // until the asker has its answer.
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    return G_SOURCE_REMOVE;
  }
};

TEST_F(GtkFileDialogShell, SaveDialogOffersTheNameInTheFolderAndAnswersThePath) {
  const AssetEntry none[] = {{"/index.html", "text/html", {}, 0}};
  AssetTable assets(none);
  vorma::testing::TempFolder dir;
  struct Case {
    const char* name;
    std::optional<fs::path> folder;
    fs::path opens_in;
  };
  // Without a folder of the caller's the dialog opens at home, not in the
  // program's working folder.
  const Case cases[] = {{"the caller's folder", dir.path(), dir.path()},
                        {"no folder given", std::nullopt, fs::path(g_get_home_dir())}};
  for (const Case& c : cases) {
    ShellConfig config;
    config.assets = &assets;
    auto shell = make_shell(std::move(config));
    ASSERT_TRUE(shell) << c.name;

    SaveDialogUser user{false, {}, {}, {}};
    std::optional<Result<std::optional<fs::path>>> answer;
    std::thread asker;
    const int code = run_bounded(*shell, [&] {
      WindowOptions main;
      main.label = "main";
      main.visible = false;
      ASSERT_TRUE(shell->create_window(main));
      SaveFileDialog dialog;
      dialog.default_name = "Standup.md";
      dialog.folder = c.folder;
      dialog.filter_name = "Markdown";
      dialog.filter_extensions = {"md"};
      EXPECT_FALSE(shell->save_file(dialog)); // from the UI thread it would wait on itself
      asker = std::thread([&answer, raw = shell.get(), dialog] {
        answer = raw->save_file(dialog);
        raw->exit(0);
      });
      g_timeout_add(10, &SaveDialogUser::poll, &user);
    });
    if (code != 0) shell.reset();
    if (asker.joinable()) asker.join();
    EXPECT_EQ(code, 0) << c.name;
    ASSERT_TRUE(answer) << c.name;
    ASSERT_TRUE(*answer) << c.name << ": " << answer->error().message;
    EXPECT_EQ(**answer, std::optional<fs::path>(c.opens_in / "Standup.md")) << c.name;
    EXPECT_FALSE(user.titled) << c.name;
    EXPECT_EQ(user.offered_name, "Standup.md") << c.name;
    EXPECT_EQ(fs::path(user.folder), c.opens_in) << c.name;
    EXPECT_EQ(user.filter_name, "Markdown") << c.name;
  }
}

} // namespace
} // namespace vorma::shell
