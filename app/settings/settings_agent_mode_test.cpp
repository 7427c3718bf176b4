/*
 * Runs the settings_set_agent_mode command through the shared command fixture and checks four
 * things together: the command's answer, the live settings, the file on disk and the events sent.
 * Each test first puts an assistant with a known mode in place, or leaves it out, then calls
 * set_mode and compares the state before and after. The tests cover lenient names, arguments of
 * the wrong shape, a missing assistant and a write that fails.
 */
#include "app/settings/settings_commands.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/settings/settings.h"
#include "app/settings/testing/command_fixture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::settings {
namespace {

using testing::SettingsCommandTest;
using testing::workspace;

class AgentModeTest : public SettingsCommandTest {
protected:
  AgentModeTest() { app.register_state(state); }
  // Callers choose the starting mode. MalformedModesAreArgumentErrors expects no settings:changed
  // event and no file after this call, so the setup must leave neither behind.
  void with_assistant(AgentMode mode) {
    AgentSettings agents;
    agents.identity = AgentIdentity{};
    agents.identity->name = "Ada";
    agents.identity->mode = mode;
    agents.workspaces = {workspace("w1", "/w/1", 3, "Work")};
    agents.active_id = "w1";
    use_settings(with_agents(agents));
  }
  CommandResult set_mode(Json args) {
    return run(settings_set_agent_mode_command, "settings_set_agent_mode", std::move(args));
  }
};

TEST_F(AgentModeTest, ModeIsReadLeniently) {
  struct Case {
    Json mode;
    AgentMode stored;
  };
  // Names match by exact case, so "OnAddress" is stored as Silent, just like the empty string. The
  // map form obeys the same rule: {"whisper": null} has the right shape but an unknown name.
  const std::vector<Case> cases = {
      {"onAddress", AgentMode::OnAddress},
      {"silent", AgentMode::Silent},
      {"OnAddress", AgentMode::Silent},
      {"", AgentMode::Silent},
      {{{"onAddress", nullptr}}, AgentMode::OnAddress},
      {{{"silent", nullptr}}, AgentMode::Silent},
      {{{"whisper", nullptr}}, AgentMode::Silent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode.dump());
    // Start from the opposite mode, so that each case is a real change; otherwise the event count
    // below could not rise by one.
    with_assistant(c.stored == AgentMode::OnAddress ? AgentMode::Silent : AgentMode::OnAddress);
    const Settings before = now();
    // Events pile up over the loop, so each case compares with the count taken just before its own
    // call.
    const std::size_t events_before = count_events("settings:changed");

    auto answer = set_mode({{"mode", c.mode}});
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(now().agents.identity->mode, c.stored);
    // Only the mode changed, and the answer is the whole new document.
    Settings expected = before;
    expected.agents.identity->mode = c.stored;
    EXPECT_EQ(now(), expected);
    EXPECT_EQ(*answer, settings_to_json(now()));
    EXPECT_EQ(vorma::testing::read_file(file()), settings_file_text(now()));
    ASSERT_EQ(count_events("settings:changed"), events_before + 1);
    EXPECT_EQ(shell.emitted().back().payload, settings_to_json(now()));
  }
}

TEST_F(AgentModeTest, MalformedModesAreArgumentErrors) {
  // None of these yields a name: {} has no key, {"onAddress": 1} does not hold null, and the last
  // has two keys.
  const std::vector<Json> modes = {
      5,
      true,
      Json::array({"onAddress"}),
      Json::object(),
      {{"onAddress", 1}},
      {{"onAddress", nullptr}, {"silent", nullptr}},
  };
  with_assistant(AgentMode::Silent);
  const Settings before = now();
  for (const Json& mode : modes) {
    SCOPED_TRACE(mode.dump());
    auto answer = set_mode({{"mode", mode}});
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().message.starts_with(
        "invalid args `mode` for command `settings_set_agent_mode`: "))
        << answer.error().message;
  }
  // An absent mode and a null one give the same missing-key message, not the "invalid args" one
  // above.
  for (const Json& args : {Json::object(), Json{{"mode", nullptr}}}) {
    auto answer = set_mode(args);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, "command settings_set_agent_mode missing required key mode");
  }
  EXPECT_EQ(now(), before);
  EXPECT_EQ(count_events("settings:changed"), 0u);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(AgentModeTest, WithoutAnAssistantNothingChangesAndNothingIsSent) {
  const Settings before = now();
  ASSERT_FALSE(before.agents.identity);
  // Whatever the update path passes on, it must not be a change.
  state->settings->add_change_listener([](const Settings& old_value, const Settings& new_value) {
    // A listener call is allowed here as long as both values are equal.
    EXPECT_EQ(old_value, new_value);
  });
  auto answer = set_mode({{"mode", "onAddress"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "no assistant is set up");
  EXPECT_EQ(now(), before);
  EXPECT_EQ(count_events("settings:changed"), 0u);
  EXPECT_EQ(count_events("settings:persist-failed"), 0u);
}

TEST_F(AgentModeTest, AFailedWriteStillAnswersTheNewSettings) {
  with_assistant(AgentMode::Silent);
  Settings value = now();
  // The new store's path lies beneath file(), which becomes a plain file below, so its folder
  // cannot be made. Failure reporting is attached to this new store before the command runs.
  state->settings = std::make_shared<SettingsStore>(file() / "under-a-file.json", value);
  emit_persist_failures(*state->settings, app);
  vorma::testing::write_file(file(), "a file where the folder should be");

  auto answer = set_mode({{"mode", "onAddress"}});
  ASSERT_TRUE(answer) << answer.error().message;
  // The change stays in memory although saving failed, and both events are sent.
  EXPECT_EQ(now().agents.identity->mode, AgentMode::OnAddress);
  EXPECT_EQ(count_events("settings:persist-failed"), 1u);
  EXPECT_EQ(count_events("settings:changed"), 1u);
}

} // namespace
} // namespace vorma::app::settings
