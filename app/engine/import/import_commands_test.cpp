#include "app/engine/import/import_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/commands/command_context.h"
#include "app/commands/testing/deferred_call.h"
#include "app/engine/import/runner.h"
#include "app/engine/import_batch.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::engine {
namespace {

namespace fs = std::filesystem;

class ImportBatchCommands : public ::testing::Test {
protected:
  ImportBatchCommands() {
    app_.manage(batch_);
    // The runner never takes a file here.
    ImportRunnerHooks hooks;
    hooks.read_wait_inputs = [](AppHandle&) { return ImportWaitInputs{.session_busy = true}; };
    hooks.run_after = [](std::chrono::milliseconds, std::function<void()>) {};
    app_.manage(std::make_shared<ImportRunnerHooks>(std::move(hooks)));
    auto state = std::make_shared<AppState>();
    state->session = std::make_shared<session::SessionRegistry>();
    app_.register_state(state);
  }
  ~ImportBatchCommands() override { runtime_.shutdown(); }

  CommandResult call(const char* name, Json args, CommandResult (*body)(CommandContext&)) {
    CommandContext context(name, std::move(args), "main", app_);
    return body(context);
  }
  // The choosers answer after their dialog closes.
  CommandResult call(const char* name, Json args, CommandBody::DeferredBody body) {
    return commands::testing::call_deferred(app_, name, std::move(args), body);
  }

  vorma::testing::TempFolder dir_;
  shell::testing::FakeShell shell_;
  Runtime runtime_{1, 1};
  AppHandle app_{shell_, runtime_};
  std::shared_ptr<ImportBatch> batch_ = std::make_shared<ImportBatch>();
};

TEST_F(ImportBatchCommands, PickingFilesShowsTheImportDialogAndAnswersTheChoice) {
  shell_.answer_file_lists({std::vector<fs::path>{"/m/b.mp3", "/m/a.wav"}});
  auto chosen = call("engine_pick_import_files", Json::object(), engine_pick_import_files_command);
  ASSERT_TRUE(chosen) << chosen.error().message;
  EXPECT_EQ(chosen->dump(), R"(["/m/b.mp3","/m/a.wav"])");
  const auto dialogs = shell_.file_list_dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].title, "Import audio or video files");
  EXPECT_EQ(dialogs[0].filter_name, "Audio & video");
  EXPECT_EQ(
      dialogs[0].filter_extensions,
      (std::vector<std::string>{"wav", "mp3", "m4a", "mp4", "mov", "mkv", "flac", "ogg", "aac"}));
}

TEST_F(ImportBatchCommands, PickingNothingImportsNothingAndSendsNothing) {
  vorma::testing::LogCapture logs;
  shell_.answer_file_lists({std::vector<fs::path>{}, fail("portal gone")});
  for (int i = 0; i < 2; ++i) {
    auto chosen =
        call("engine_pick_import_files", Json::object(), engine_pick_import_files_command);
    ASSERT_TRUE(chosen) << chosen.error().message;
    EXPECT_EQ(*chosen, OrderedJson::array());
  }
  EXPECT_TRUE(logs.contains("engine_pick_import_files: dialog failed: portal gone"));
  EXPECT_TRUE(shell_.emitted().empty());
  EXPECT_TRUE(batch_->lock_import_batch()->queue.empty());
}

TEST_F(ImportBatchCommands, PickingAFolderAnswersItsPathOrNull) {
  struct Case {
    Result<std::optional<fs::path>> answer;
    OrderedJson expected;
  } cases[] = {
      {fs::path("/home/me/Recordings"), OrderedJson("/home/me/Recordings")},
      {std::optional<fs::path>(), OrderedJson(nullptr)},
      {fs::path(), OrderedJson(nullptr)}, // not in the file system
      {fail("portal gone"), OrderedJson(nullptr)},
  };
  std::vector<Result<std::optional<fs::path>>> answers;
  for (const auto& c : cases)
    answers.push_back(c.answer);
  shell_.answer_folder_dialogs(answers);
  for (const auto& c : cases) {
    auto chosen =
        call("engine_pick_import_folder", Json::object(), engine_pick_import_folder_command);
    ASSERT_TRUE(chosen) << chosen.error().message;
    EXPECT_EQ(*chosen, c.expected);
  }
  const auto dialogs = shell_.folder_dialogs();
  ASSERT_EQ(dialogs.size(), 4u);
  EXPECT_EQ(dialogs[0].title, "Import a folder of audio or video files");
  EXPECT_TRUE(dialogs[0].filter_name.empty());
  EXPECT_TRUE(dialogs[0].filter_extensions.empty());
}

TEST_F(ImportBatchCommands, TheDialogsOpenWhereThisRunLastImportedFrom) {
  const fs::path folder = dir_.path() / "Calls";
  fs::create_directories(folder);
  std::ofstream(folder / "standup.wav") << "x";
  shell_.answer_file_lists({std::vector<fs::path>{}, std::vector<fs::path>{}});
  shell_.answer_folder_dialogs({std::optional<fs::path>()});
  ASSERT_TRUE(call("engine_pick_import_files", Json::object(), engine_pick_import_files_command));
  ASSERT_TRUE(call("engine_import_paths",
                   Json{{"paths", Json::array({(folder / "standup.wav").string()})}},
                   engine_import_paths_command));
  ASSERT_TRUE(call("engine_pick_import_files", Json::object(), engine_pick_import_files_command));
  ASSERT_TRUE(call("engine_pick_import_folder", Json::object(), engine_pick_import_folder_command));
  const auto files = shell_.file_list_dialogs();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].folder, std::nullopt); // before any import: the shell's home folder
  EXPECT_EQ(files[1].folder, folder);
  ASSERT_EQ(shell_.folder_dialogs().size(), 1u);
  EXPECT_EQ(shell_.folder_dialogs()[0].folder, folder);
}

TEST_F(ImportBatchCommands, AChosenPathThatIsNotTextFailsTheCommand) {
  shell_.answer_file_lists({std::vector<fs::path>{"/m/bad\xff.wav"}});
  auto chosen = call("engine_pick_import_files", Json::object(), engine_pick_import_files_command);
  ASSERT_FALSE(chosen);
  EXPECT_NE(chosen.error().message.find("UTF-8"), std::string::npos) << chosen.error().message;
}

TEST_F(ImportBatchCommands, ImportPathsNeedsAListOfPaths) {
  EXPECT_FALSE(call("engine_import_paths", Json::object(), engine_import_paths_command));
  EXPECT_FALSE(
      call("engine_import_paths", Json{{"paths", "/tmp/a.wav"}}, engine_import_paths_command));
  auto none =
      call("engine_import_paths", Json{{"paths", Json::array()}}, engine_import_paths_command);
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_EQ(*none, OrderedJson(nullptr));
}

TEST_F(ImportBatchCommands, AFolderIsAdmittedLikeADroppedFolder) {
  const fs::path folder = dir_.path() / "Recordings";
  fs::create_directories(folder);
  for (const char* name : {"b.MP3", "A.wav", ".hidden.wav", "notes.txt"})
    std::ofstream(folder / name) << "x";
  shell_.answer_folder_dialogs({folder});
  auto chosen =
      call("engine_pick_import_folder", Json::object(), engine_pick_import_folder_command);
  ASSERT_TRUE(chosen) << chosen.error().message;
  auto done =
      call("engine_import_paths", Json{{"paths", Json::array({chosen->get<std::string>()})}},
           engine_import_paths_command);
  ASSERT_TRUE(done) << done.error().message;
  auto held = batch_->lock_import_batch();
  std::vector<std::string> names;
  for (const auto& item : held->queue)
    names.push_back(item.request.path.filename().string());
  // The runner's wait holds both in the queue.
  EXPECT_EQ(names, (std::vector<std::string>{"A.wav", "b.MP3"}));
}

} // namespace
} // namespace vorma::app::engine
