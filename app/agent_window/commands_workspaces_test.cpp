#include "app/agent_window/commands_workspaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/agent_window/host/core.h"
#include "app/agent_window/testing/recording_assistant.h"
#include "app/database/pool.h"
#include "app/database/testing/library_fixture.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::agent_window {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

constexpr std::string_view kTarget = "agent_window::workspaces";

// Two folders as workspaces (the first active), a real library with the
// meeting "m1", and a session that may be recording it.
class WorkspaceCommands : public testing::AssistantCommandTest {
protected:
  WorkspaceCommands() {
    auto opened = database::open_library_database(library_dir.path());
    EXPECT_TRUE(opened) << opened.error().message;
    if (opened) state->db = *opened;
    exec("INSERT INTO meeting (id, startedAt) VALUES ('m1', 1)");
    first = write_assistant("Ada", first_dir.path().string());
    const auto added =
        dispatch("settings_add_agent_workspace", {{"dir", second_dir.path().string()}}, "main");
    EXPECT_TRUE(added.ok);
    for (const auto& w : now().agents.workspaces)
      if (w.id != first) second = w.id;
    baseline = shell.emitted().size();
  }

  void exec(std::string_view sql) {
    auto writer = state->db->lock_writer();
    ASSERT_TRUE(writer) << writer.error().message;
    EXPECT_EQ(database::testing::try_exec(writer->connection(), sql), "") << sql;
  }
  std::string rows(std::string_view sql) {
    auto writer = state->db->lock_writer();
    return writer ? database::testing::rows_text(writer->connection(), sql) : "no writer";
  }
  void record_meeting() {
    auto session = state->session->lock_session();
    session->meeting_id = "m1";
    session->last_meeting_id = "m1";
  }
  std::optional<std::string> session_choice() {
    auto session = state->session->lock_session();
    return session->agent_workspace_choice;
  }
  std::optional<std::string> active() { return now().agents.active_id; }
  std::vector<OrderedJson> sent(std::string_view event) const {
    std::vector<OrderedJson> out;
    const auto all = shell.emitted();
    for (std::size_t i = baseline; i < all.size(); ++i)
      if (all[i].event == event) out.push_back(all[i].payload);
    return out;
  }
  bool logged(log::Level level, const std::string& message) const {
    return std::ranges::any_of(logs.lines(), [&](const auto& line) {
      return line.level == level && line.target == kTarget && line.message == message;
    });
  }

  ::vorma::testing::TempFolder library_dir{"vorma-workspaces-library"};
  ::vorma::testing::TempFolder first_dir{"vorma-workspace-a"};
  ::vorma::testing::TempFolder second_dir{"vorma-workspace-b"};
  ::vorma::testing::TempFolder third_dir{"vorma-workspace-c"};
  std::string first;
  std::string second;
  std::size_t baseline = 0; // events sent while the fixture was set up
  ::vorma::testing::LogCapture logs;
};

TEST_F(WorkspaceCommands, SwitchingWithNoMeetingOnlyChangesTheActiveWorkspace) {
  ASSERT_NE(first, second);
  const auto answer = dispatch("agent_use_workspace", {{"id", second}});
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_TRUE(answer.value.is_null());
  EXPECT_EQ(active(), second);
  EXPECT_EQ(sent("settings:changed").size(), 1u);
  EXPECT_EQ(rows("SELECT agentWorkspaceId FROM meeting WHERE id = 'm1'"), "NULL");
  EXPECT_EQ(session_choice(), std::nullopt);
  EXPECT_TRUE(sent("agent:profile").empty());
}

TEST_F(WorkspaceCommands, SwitchingWhileAMeetingIsRecordedPinsItToo) {
  record_meeting();
  ASSERT_TRUE(dispatch("agent_use_workspace", {{"id", second}}).ok);
  EXPECT_EQ(active(), second);
  EXPECT_EQ(rows("SELECT agentWorkspaceId FROM meeting WHERE id = 'm1'"), second);
  EXPECT_EQ(session_choice(), second);
  const auto profiles = sent("agent:profile");
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0]["id"], second);
  EXPECT_EQ(sent("db:invalidated").size(), 1u);
  // The meeting's assistant changed: what the old one did stops, the new one warms up.
  EXPECT_EQ(assistant->calls(), (Calls{"stop_current_turn", "prepare_press"}));
}

TEST_F(WorkspaceCommands, AGoneIdOrAMeetingThatCannotBePinnedChangesNothing) {
  EXPECT_EQ(dispatch("agent_use_workspace", {{"id", "gone"}}).error(), "no workspace with id gone");
  EXPECT_EQ(active(), first);

  record_meeting();
  exec("ALTER TABLE meeting RENAME TO meeting_elsewhere");
  const std::string error = dispatch("agent_use_workspace", {{"id", second}}).error();
  EXPECT_TRUE(error.starts_with("Failed to set the workspace for m1: ")) << error;
  // The meeting and the active workspace never disagree because of a switch.
  EXPECT_EQ(active(), first);
  EXPECT_EQ(session_choice(), std::nullopt);
  EXPECT_TRUE(sent("settings:changed").empty());
}

TEST_F(WorkspaceCommands, AddingAFolderMakesItsWorkspaceActive) {
  struct Case {
    const char* name;
    std::string dir;
    std::string id; // empty: a fresh one
    bool known;
  };
  const std::vector<Case> cases = {
      {"a new folder", third_dir.path().string(), "", false},
      {"a known folder", first_dir.path().string(), first, true},
      {"a known folder written another way", (second_dir.path() / ".").string(), second, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logs.clear();
    const auto answer = dispatch("agent_add_workspace", {{"dir", c.dir}});
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    const std::string id = answer.value.get<std::string>();
    if (c.known)
      EXPECT_EQ(id, c.id);
    else
      EXPECT_TRUE(id.size() == 36 && id != first && id != second) << id;
    EXPECT_EQ(active(), id);
    EXPECT_EQ(logged(log::Level::Info, "[agent] footer switched to known workspace " + id),
              c.known);
  }
  EXPECT_EQ(now().agents.workspaces.size(), 3u);
  EXPECT_EQ(sent("settings:changed").size(), 3u);
}

TEST_F(WorkspaceCommands, AFolderThatCannotBeAddedIsTheError) {
  const auto before = now();
  EXPECT_EQ(dispatch("agent_add_workspace", {{"dir", "relative/folder"}}).error(),
            "Choose the folder using its full path.");
  EXPECT_EQ(
      dispatch("agent_add_workspace", {{"dir", (third_dir.path() / "missing").string()}}).error(),
      "That folder doesn't exist.");
  EXPECT_EQ(now(), before);
  EXPECT_TRUE(sent("settings:changed").empty());
}

TEST_F(WorkspaceCommands, AnAddedFolderPinsTheHeldMeetingOrOnlyLogsWhyNot) {
  record_meeting();
  const auto added = dispatch("agent_add_workspace", {{"dir", third_dir.path().string()}});
  ASSERT_TRUE(added.ok);
  const std::string third = added.value.get<std::string>();
  EXPECT_EQ(rows("SELECT agentWorkspaceId FROM meeting WHERE id = 'm1'"), third);
  EXPECT_EQ(session_choice(), third);

  exec("ALTER TABLE meeting RENAME TO meeting_elsewhere");
  const auto again = dispatch("agent_add_workspace", {{"dir", first_dir.path().string()}});
  ASSERT_TRUE(again.ok) << again.value.dump();
  EXPECT_EQ(again.value, first);
  EXPECT_EQ(active(), first);
  const bool warned = std::ranges::any_of(logs.lines(), [&](const auto& line) {
    return line.level == log::Level::Warn && line.target == kTarget &&
           line.message.starts_with("[agent] couldn't pin the held meeting to " + first +
                                    ": Failed to set the workspace for m1: ");
  });
  EXPECT_TRUE(warned);
  EXPECT_EQ(session_choice(), third);
}

TEST_F(WorkspaceCommands, PickingAFolderGivesItsPathOrNull) {
  shell.answer_folder_dialogs(
      {fs::path("/home/me/acme"), std::nullopt, fail("the portal is not running")});
  EXPECT_EQ(dispatch("agent_pick_folder").value, "/home/me/acme");
  for (const char* closed : {"dismissed", "failed"}) {
    const auto answer = dispatch("agent_pick_folder");
    EXPECT_TRUE(answer.ok) << closed;
    EXPECT_TRUE(answer.value.is_null()) << closed;
  }
  EXPECT_EQ(shell.folder_dialogs().size(), 3u);
}

TEST_F(WorkspaceCommands, AConfirmedSwitchGoesAheadOnlyWhenTheHostAllowsIt) {
  const Json sentence = "It would search the web.";
  assistant->switch_answer = false;
  auto answer = dispatch("agent_confirm_switch", {{"workspaceId", second}, {"grants", sentence}});
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, false);
  EXPECT_EQ(active(), first);
  EXPECT_EQ(assistant->calls(),
            Calls{"switch_target_check(" + second + ", It would search the web.)"});

  assistant->switch_answer = true;
  record_meeting();
  answer = dispatch("agent_confirm_switch",
                    {{"workspaceId", second}, {"grants", Json::array({"webSearch"})}});
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_EQ(answer.value, true);
  EXPECT_EQ(active(), second);
  EXPECT_EQ(session_choice(), second);
  const auto calls = assistant->calls();
  EXPECT_EQ(std::ranges::count(calls, "switch_target_check(" + second + ", [\"webSearch\"])"), 1);

  assistant->switch_answer = fail("That folder is gone.");
  EXPECT_EQ(
      dispatch("agent_confirm_switch", {{"workspaceId", first}, {"grants", sentence}}).error(),
      "That folder is gone.");
  assistant->switch_answer = true;
  EXPECT_EQ(
      dispatch("agent_confirm_switch", {{"workspaceId", "gone"}, {"grants", sentence}}).error(),
      "no workspace with id gone");
  EXPECT_EQ(active(), second);

  switch_assistant(false);
  EXPECT_EQ(
      dispatch("agent_confirm_switch", {{"workspaceId", first}, {"grants", sentence}}).error(),
      kAssistantOff);
}

TEST_F(WorkspaceCommands, TheAssistantCoreCannotSwitchBySpeechYet) {
  state->assistant = AssistantHost::create(
      std::make_shared<NoDictationRefusal>(), {true, true},
      [](std::shared_ptr<AssistantDictationView>, std::shared_ptr<WakeSignal> tick) {
        return std::make_shared<AssistantCore>(std::move(tick));
      });
  EXPECT_EQ(dispatch("agent_confirm_switch", {{"workspaceId", second}, {"grants", "x"}}).error(),
            kAssistantNotAvailable);
  EXPECT_EQ(active(), first);
  state->assistant->quit();
}

} // namespace
} // namespace vorma::app::agent_window
