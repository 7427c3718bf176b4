#include "app/commands/dispatcher_commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/database/pool.h"
#include "app/database/testing/library_fixture.h"
#include "app/engine/import_batch.h"
#include "app/engine/speech_engine.h"
#include "app/runtime.h"
#include "app/session/session.h"
#include "app/settings/store.h"
#include "app/state.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app {
namespace {

using settings::AgentIdentity;
using settings::AgentMode;
using settings::AgentWorkspace;
using settings::AsrModelVersion;
using settings::Settings;

AgentWorkspace workspace(std::string id, std::string dir, std::optional<std::uint64_t> used_at = {},
                         std::optional<std::string> name = {}) {
  AgentWorkspace w;
  w.id = std::move(id);
  w.dir = std::move(dir);
  w.used_at = used_at;
  w.name = std::move(name);
  return w;
}

// An engine whose loaded model set the test sets.
class TestEngine final : public engine::SpeechEngine {
public:
  bool models_ready_for(AsrModelVersion version) const override {
    return loaded.ready_for(version);
  }
  engine::LoadedModelSet loaded;
};

class DispatcherCommandsTest : public ::testing::Test {
protected:
  DispatcherCommandsTest() {
    state->session = std::make_shared<session::SessionRegistry>();
    use_settings(settings::default_settings());
  }

  // A fresh store holding `value`; nothing is written until an update.
  void use_settings(Settings value) {
    state->settings = std::make_shared<settings::SettingsStore>(file(), std::move(value));
    settings::emit_persist_failures(*state->settings, app);
  }
  Settings with_agents(settings::AgentSettings agents) {
    Settings value = settings::default_settings();
    value.agents = std::move(agents);
    return value;
  }
  std::filesystem::path file() const { return dir.path() / "settings.json"; }
  const Settings& now() {
    current_ = state->settings->snapshot();
    return *current_;
  }

  CommandResult run(CommandResult (*body)(CommandContext&), std::string name,
                    Json args = Json::object()) {
    CommandContext call(std::move(name), std::move(args), "main", app);
    return body(call);
  }
  std::size_t count_events(std::string_view name) const {
    std::size_t n = 0;
    for (const auto& e : shell.emitted())
      n += e.event == name;
    return n;
  }

  vorma::testing::TempFolder dir{"vorma-dispatcher"};
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::shared_ptr<const Settings> current_;
};

// ---- agent_workspace_menu --------------------------------------------------

class WorkspaceMenuTest : public DispatcherCommandsTest {
protected:
  WorkspaceMenuTest() { app.register_state(state); }
  OrderedJson menu() {
    auto answer = run(agent_workspace_menu_command, "agent_workspace_menu");
    EXPECT_TRUE(answer) << answer.error().message;
    return answer ? *answer : OrderedJson();
  }
  std::vector<std::string> listed(const char* member) {
    std::vector<std::string> out;
    const OrderedJson answer = menu();
    for (const auto& entry : answer["workspaces"])
      out.push_back(entry[member].get<std::string>());
    return out;
  }
};

TEST_F(WorkspaceMenuTest, NoWorkspacesGiveAnEmptyMenu) {
  EXPECT_EQ(menu().dump(), R"({"current":null,"workspaces":[]})");
}

TEST_F(WorkspaceMenuTest, MostRecentlyUsedFirstAndNeverUsedLastInStoredOrder) {
  use_settings(
      with_agents({AgentIdentity{},
                   {workspace("five", "/w/5", 5), workspace("none-a", "/w/a"),
                    workspace("nine", "/w/9", 9), workspace("none-b", "/w/b"),
                    workspace("five-again", "/w/5b", 5), workspace("huge", "/w/h", UINT64_MAX)},
                   std::nullopt}));
  EXPECT_EQ(listed("id"),
            (std::vector<std::string>{"huge", "nine", "five", "five-again", "none-a", "none-b"}));
  const OrderedJson first = menu()["workspaces"][0];
  EXPECT_EQ(first.dump(), R"({"id":"huge","name":"h","dir":"/w/h"})");
}

TEST_F(WorkspaceMenuTest, NamesComeFromTheNameOrTheFolderPath) {
  struct Case {
    std::optional<std::string> name;
    std::string dir;
    std::string listed_name;
    std::string listed_dir;
  };
  const std::vector<Case> cases = {
      {"  Work  ", "/home/me/work", "Work", "/home/me/work"},
      {"   ", "/home/me/notes/", "notes", "/home/me/notes/"},
      {std::nullopt, "C:\\", "C:", "C:\\"},
      {std::nullopt, "C:\\Users\\me\\repo", "repo", "C:\\Users\\me\\repo"},
      {std::nullopt, "/home/me\\mixed/tail\\", "tail", "/home/me\\mixed/tail\\"},
      {std::nullopt, "/", "/", "/"},
      {"", "", "", ""},
      {std::nullopt, "/tmp/caf\xff", "caf\xEF\xBF\xBD", "/tmp/caf\xEF\xBF\xBD"},
  };
  settings::AgentSettings agents;
  for (std::size_t i = 0; i < cases.size(); ++i)
    agents.workspaces.push_back(workspace(std::to_string(i), cases[i].dir, {}, cases[i].name));
  use_settings(with_agents(agents));
  const auto names = listed("name");
  const auto dirs = listed("dir");
  ASSERT_EQ(names.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(names[i], cases[i].listed_name) << "case " << i;
    EXPECT_EQ(dirs[i], cases[i].listed_dir) << "case " << i;
  }
}

TEST_F(WorkspaceMenuTest, CurrentFollowsTheLatestMeetingsChoiceThenTheActiveWorkspace) {
  struct Case {
    const char* what;
    bool identity;
    std::optional<std::string> active_id;
    std::optional<std::string> last_meeting;
    std::optional<std::string> choice;
    Json current;
  };
  const std::vector<Case> cases = {
      {"active, no meeting", true, "w1", std::nullopt, std::nullopt, "w1"},
      {"meeting without a choice", true, "w1", "m", std::nullopt, "w1"},
      {"meeting chose none", true, "w1", "m", "none", nullptr},
      {"meeting chose another", true, "w1", "m", "w2", "w2"},
      {"choice without a meeting", true, "w1", std::nullopt, "w2", "w1"},
      {"ids compare exactly", true, "W1", std::nullopt, std::nullopt, nullptr},
      {"active was deleted", true, "gone", std::nullopt, std::nullopt, nullptr},
      {"choice was deleted", true, "w1", "m", "gone", nullptr},
      {"nothing active", true, std::nullopt, std::nullopt, std::nullopt, nullptr},
      {"no assistant", false, "w1", std::nullopt, std::nullopt, nullptr},
      {"no assistant, meeting chose", false, "w1", "m", "w2", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings::AgentSettings agents;
    if (c.identity) agents.identity = AgentIdentity{};
    agents.workspaces = {workspace("w1", "/w/1"), workspace("w2", "/w/2")};
    agents.active_id = c.active_id;
    use_settings(with_agents(agents));
    {
      auto session = state->session->lock_session();
      session->last_meeting_id = c.last_meeting;
      session->agent_workspace_choice = c.choice;
    }
    EXPECT_EQ(Json(menu()["current"]), c.current);
  }
}

TEST_F(DispatcherCommandsTest, StateCommandsWaitForTheState) {
  struct Case {
    CommandResult (*body)(CommandContext&);
    std::string name;
  };
  for (const Case& c : {Case{agent_workspace_menu_command, "agent_workspace_menu"},
                        Case{engine_get_models_ready_command, "engine_get_models_ready"},
                        Case{recording_cancel_pending_command, "recording_cancel_pending"}}) {
    const std::string& name = c.name;
    auto answer = run(c.body, name);
    ASSERT_FALSE(answer) << name;
    EXPECT_EQ(answer.error().message,
              fmt::format("state not managed for field `state` on command `{}`", name));
  }
  auto mode = run(settings_set_agent_mode_command, "settings_set_agent_mode", {{"mode", "silent"}});
  ASSERT_FALSE(mode);
  EXPECT_EQ(mode.error().message,
            "state not managed for field `state` on command `settings_set_agent_mode`");
}

// ---- engine_get_models_ready -----------------------------------------------

TEST_F(DispatcherCommandsTest, ModelsReadyOnlyForTheLoadedVersion) {
  app.register_state(state);
  const auto ready = [&] {
    auto answer = run(engine_get_models_ready_command, "engine_get_models_ready");
    EXPECT_TRUE(answer);
    return answer && answer->get<bool>();
  };
  EXPECT_FALSE(ready()); // no engine yet

  auto engine = std::make_shared<TestEngine>();
  app.manage<engine::SpeechEngine>(engine);
  EXPECT_FALSE(ready()); // nothing loaded
  engine->loaded.loaded(AsrModelVersion::V3);
  EXPECT_TRUE(ready());

  Settings switched = now();
  switched.asr_model_version = AsrModelVersion::Fast;
  use_settings(switched);
  EXPECT_FALSE(ready()); // until the engine has reloaded
  engine->loaded.unloaded();
  EXPECT_FALSE(ready());
  engine->loaded.loaded(AsrModelVersion::Fast);
  EXPECT_TRUE(ready());
}

TEST(NullSpeechEngine, NeverReady) {
  engine::NullSpeechEngine engine;
  for (auto version : {AsrModelVersion::V2, AsrModelVersion::Fast, AsrModelVersion::V3})
    EXPECT_FALSE(engine.models_ready_for(version));
}

// ---- engine_get_import_batch -----------------------------------------------

TEST_F(DispatcherCommandsTest, ImportBatchAnswersBeforeStartUpAndNullWithoutABatch) {
  const auto batch_answer = [&] {
    auto answer = run(engine_get_import_batch_command, "engine_get_import_batch");
    EXPECT_TRUE(answer);
    return answer ? answer->dump() : std::string("refused");
  };
  EXPECT_EQ(batch_answer(), "null"); // nothing registered, no state
  auto batch = std::make_shared<engine::ImportBatch>();
  app.manage(batch);
  EXPECT_EQ(batch_answer(), "null");
  {
    auto held = batch->lock_import_batch();
    held->position = 2;
    held->total = 4;
    held->waiting = engine::ImportWaiting::Recording;
    held->queued = {{11, "standup.m4a", std::nullopt}};
  }
  EXPECT_EQ(batch_answer(),
            R"({"position":2,"queued":[{"fileName":"standup.m4a","id":11,"title":null}],)"
            R"("total":4,"waiting":"recording"})");
}

// ---- recording_cancel_pending ----------------------------------------------

class CancelPendingTest : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    LibraryTest::SetUp();
    state->db = pool_;
    state->session = std::make_shared<session::SessionRegistry>();
    app.register_state(state);
  }
  void add_meeting(std::string_view id, std::string_view meeting_state) {
    exec(fmt::format("INSERT INTO meeting (id, startedAt, state) VALUES ('{}', 10, '{}')", id,
                     meeting_state));
  }
  Json cancel() {
    CommandContext call("recording_cancel_pending", Json::object(), "main", app);
    auto answer = recording_cancel_pending_command(call);
    EXPECT_TRUE(answer);
    return answer ? Json(*answer) : Json("refused");
  }
  session::PendingSlot& slot() { return state->session->pending(); }

  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
};

constexpr std::string_view kStarting = "3f1c2a10-1b2c-4d5e-8f90-a1b2c3d4e5f6";
constexpr std::string_view kEnded = "4a1c2a10-1b2c-4d5e-8f90-a1b2c3d4e5f6";

TEST_F(CancelPendingTest, TakesTheParkedStartAndReapsItsStartingMeeting) {
  add_meeting(kStarting, "starting");
  session::StartRequest request;
  request.meeting_id = std::string(kStarting);
  ASSERT_TRUE(slot().set_pending_start(session::PendingRecording{request, {}}));

  vorma::testing::LogCapture logs;
  EXPECT_EQ(cancel(), nullptr);
  EXPECT_FALSE(slot().has_pending_start());
  EXPECT_EQ(rows("SELECT count(*) FROM meeting"), "0");
  EXPECT_TRUE(logs.contains(fmt::format("Cancelling parked start; meeting {}", kStarting)));

  logs.clear();
  EXPECT_EQ(cancel(), nullptr); // nothing parked any more
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(CancelPendingTest, AResumeKeepsItsMeetingAndAKeepArmedResumeStays) {
  add_meeting(kEnded, "ended");
  ASSERT_TRUE(slot().set_pending_start(
      session::PendingResume{std::string(kEnded), std::nullopt, /*keep_armed=*/true}));
  EXPECT_EQ(cancel(), nullptr);
  EXPECT_TRUE(slot().has_pending_start()); // the restart recovery is not the user's to cancel

  ASSERT_TRUE(slot().take_pending_start());
  ASSERT_TRUE(slot().set_pending_start(
      session::PendingResume{std::string(kEnded), std::nullopt, /*keep_armed=*/false}));
  EXPECT_EQ(cancel(), nullptr);
  EXPECT_FALSE(slot().has_pending_start());
  EXPECT_EQ(rows("SELECT state FROM meeting"), "ended");
}

// ---- settings_set_agent_mode -----------------------------------------------

class AgentModeTest : public DispatcherCommandsTest {
protected:
  AgentModeTest() { app.register_state(state); }
  void with_assistant(AgentMode mode) {
    settings::AgentSettings agents;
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
    with_assistant(c.stored == AgentMode::OnAddress ? AgentMode::Silent : AgentMode::OnAddress);
    const Settings before = now();
    const std::size_t events_before = count_events("settings:changed");

    auto answer = set_mode({{"mode", c.mode}});
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(now().agents.identity->mode, c.stored);
    // Only the mode changed, and the answer is the whole new document.
    Settings expected = before;
    expected.agents.identity->mode = c.stored;
    EXPECT_EQ(now(), expected);
    EXPECT_EQ(Json(*answer), settings::settings_to_value(now()));
    EXPECT_EQ(vorma::testing::read_file(file()), settings::settings_file_text(now()));
    ASSERT_EQ(count_events("settings:changed"), events_before + 1);
    EXPECT_EQ(shell.emitted().back().payload, settings::settings_to_value(now()));
  }
}

TEST_F(AgentModeTest, MalformedModesAreArgumentErrors) {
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
  state->settings = std::make_shared<settings::SettingsStore>(file() / "under-a-file.json", value);
  settings::emit_persist_failures(*state->settings, app);
  vorma::testing::write_file(file(), "a file where the folder should be");

  auto answer = set_mode({{"mode", "onAddress"}});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(now().agents.identity->mode, AgentMode::OnAddress);
  EXPECT_EQ(count_events("settings:persist-failed"), 1u);
  EXPECT_EQ(count_events("settings:changed"), 1u);
}

} // namespace
} // namespace vorma::app
