// The commands that open a file chooser, through the dispatcher as pages call
// them: a chooser the user has not closed yet holds no runtime worker.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/dispatch.h"
#include "app/commands/testing/answers.h"
#include "app/commands/testing/command_fixture.h"
#include "app/settings/store.h"
#include "vorma-core/testing/hang_watchdog.h"

namespace vorma::app::boot {
namespace {

namespace fs = std::filesystem;

// A library with one ended meeting, and settings; the runtime has one worker.
class ChooserCommands : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    LibraryCommandTest::SetUp();
    state_->media_dir = dir_.path() / "media";
    fs::create_directories(state_->media_dir);
    fs::create_directories(exports_);
    state_->settings = std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json",
                                                                 settings::Settings{});
    exec("INSERT INTO meeting (id, title, startedAt, endedAt, state) VALUES "
         "('m1', 'Standup', 1735732800, 1735733400, 'ended');"
         "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) VALUES "
         "('g1', 'm1', 'microphone', 'Morning all.', 0, 4, 1);");
  }
  ~ChooserCommands() override {
    // A test that failed with its choosers open must not leave them holding
    // the shutdown: a chooser that still holds a worker would hang it.
    shell_.release_choosers();
    runtime_.shutdown();
  }

  // Waits, with a guard against a hung test, until `n` choosers are open.
  bool choosers_open(std::size_t n) {
    for (int i = 0; i < 1000 && shell_.held_choosers() < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return shell_.held_choosers() == n;
  }

  fs::path exports_ = dir_.path() / "exports";
  // Declared last, so that it still watches the shutdown in the destructor.
  vorma::testing::HangWatchdog watchdog_{"a chooser command or the shutdown after it"};
};

TEST_F(ChooserCommands, OpenChoosersHoldNoWorkerAndEachAnswerReachesItsCaller) {
  struct Case {
    const char* command;
    Json args;
    OrderedJson answer;
  };
  const fs::path saved = exports_ / "Standup.md";
  const std::vector<Case> cases = {
      {"engine_pick_import_files", Json::object(), OrderedJson::array({"/home/ann/call.m4a"})},
      {"engine_pick_import_folder", Json::object(), "/home/ann/Recordings"},
      {"call_apps_pick",
       Json::object(),
       {{"kind", "new"}, {"id", "blinkmeet"}, {"name", "blinkmeet"}}},
      {"export_pick_directory", Json::object(), "/home/ann/Exports"},
      {"agent_pick_folder", Json::object(), "/home/ann/acme"},
      {"export_save_meeting",
       {{"meetingId", "m1"}, {"templateId", nullptr}, {"format", "markdown"}},
       {{"path", saved.string()},
        {"screenshots", 0},
        {"canOpen", false},
        {"undrawnCharacters", 0}}},
  };
  // The folder choosers answer in the order they open, which is the order of
  // the calls: one worker runs the bodies one after another.
  shell_.answer_file_lists({std::vector<fs::path>{"/home/ann/call.m4a"}});
  shell_.answer_folder_dialogs({std::optional<fs::path>("/home/ann/Recordings"),
                                std::optional<fs::path>("/home/ann/Exports"),
                                std::optional<fs::path>("/home/ann/acme")});
  shell_.answer_file_dialogs({std::optional<fs::path>("/opt/tools/blinkmeet")});
  shell_.answer_save_dialogs({std::optional<fs::path>(saved)});
  shell_.hold_choosers();

  std::vector<app::testing::Answers> answers(cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    ASSERT_TRUE(dispatch_command(app_, answers[i].call(cases[i].command, cases[i].args)));
  ASSERT_TRUE(choosers_open(cases.size()));

  // Every chooser waits for the user, and the library still answers.
  app::testing::Answers library;
  ASSERT_TRUE(dispatch_command(app_, library.call("db_fetch_meetings")));
  ASSERT_TRUE(library.wait_for(1)) << "an asynchronous command waited behind the choosers";
  ASSERT_TRUE(library.at(0).ok) << library.at(0).value.dump();
  ASSERT_EQ(library.at(0).value.size(), 1u);
  EXPECT_EQ(library.at(0).value[0]["id"], "m1");
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(answers[i].count(), 0u) << cases[i].command << " answered before its chooser closed";
  EXPECT_FALSE(fs::exists(saved));

  shell_.release_choosers();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].command);
    ASSERT_TRUE(answers[i].wait_for(1));
    EXPECT_EQ(answers[i].count(), 1u);
    EXPECT_TRUE(answers[i].at(0).ok) << answers[i].at(0).value.dump();
    EXPECT_EQ(answers[i].at(0).value, cases[i].answer);
  }
  // The save went on after its chooser: the file is written.
  std::ifstream written(saved);
  EXPECT_TRUE(written.good());
}

TEST_F(ChooserCommands, AChooserThatFailsOrIsCancelledStillAnswersItsCaller) {
  struct Case {
    const char* command;
    Json args;
    bool ok;
    OrderedJson answer;
  };
  shell_.answer_file_lists({fail("the portal is not running")});
  shell_.answer_file_dialogs({fail("the portal is not running")});
  // Cancelled: nothing planned, so each reads as cancelled.
  const std::vector<Case> cases = {
      {"engine_pick_import_files", Json::object(), true, OrderedJson::array()},
      {"call_apps_pick", Json::object(), false, "the portal is not running"},
      {"engine_pick_import_folder", Json::object(), true, nullptr},
      {"export_pick_directory", Json::object(), true, nullptr},
      {"agent_pick_folder", Json::object(), true, nullptr},
      {"export_save_meeting",
       {{"meetingId", "m1"}, {"templateId", nullptr}, {"format", "markdown"}},
       true,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    app::testing::Answers answer;
    ASSERT_TRUE(dispatch_command(app_, answer.call(c.command, c.args)));
    ASSERT_TRUE(answer.wait_for(1));
    EXPECT_EQ(answer.at(0).ok, c.ok);
    EXPECT_EQ(answer.at(0).value, c.answer);
  }
}

} // namespace
} // namespace vorma::app::boot
