/*
 * Pins down how patches are read and applied, how a run's profile is resolved, and what the three
 * commands answer, store and send. The earlier tests call the functions directly on records built
 * in place. The command tests run through a fixture with a settings file and recorded events, and
 * there with_identity has to come before expect_committed or expect_refused, since it takes the
 * event counts those two compare with. The log test depends on process-wide state and so uses a
 * model text of its own.
 */
#include "app/settings/agent_identity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/settings/pack_voices.h"
#include "app/settings/settings.h"
#include "app/settings/settings_commands.h"
#include "app/settings/testing/command_fixture.h"
#include "vorma-core/ids.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::settings {
namespace {

using testing::SettingsCommandTest;
using testing::workspace;

// Leaves the other fields at their defaults, so named("Nova") equals what a patch holding only
// that name must create. It applies no checks, which lets tests store models that a patch would
// refuse.
AgentIdentity named(std::string name, AgentBackend backend = AgentBackend::ClaudeCode,
                    std::optional<std::string> model = {}) {
  AgentIdentity identity;
  identity.name = std::move(name);
  identity.backend = backend;
  identity.model = std::move(model);
  return identity;
}

// Goes through from_json like the command's argument. A field of the wrong type therefore throws
// here instead of giving a failed Result.
IdentityPatch read_patch(const char* text) { return Json::parse(text).get<IdentityPatch>(); }

// The identity a patch gives, or its failure text.
TEST(PatchedIdentity, ChecksAndResults) {
  struct Case {
    const char* name;
    std::optional<AgentIdentity> current;
    const char* patch;
    std::optional<AgentIdentity> expected; // none: fails with `error`
    std::string error = {};
  };
  // Aliases, voice and library access differ from the defaults, so a patch that lost one of them
  // would fail the comparison.
  AgentIdentity ada = named("Ada");
  ada.aliases = {"Addie"};
  ada.voice = "Aoede";
  ada.reads_library = true;
  AgentIdentity ada_codex = ada;
  ada_codex.backend = AgentBackend::Codex;
  ada_codex.model = "gpt-6-sol";
  const std::vector<Case> cases = {
      {"NewFromNameOnly", std::nullopt, R"({"name":"Nova"})", named("Nova")},
      {"NewNeedsAName", std::nullopt, R"({"backend":"codex"})", std::nullopt,
       std::string(kNameTheAssistantFirst)},
      {"NullNameIsNoName", std::nullopt, R"({"name":null,"model":"opus"})", std::nullopt,
       std::string(kNameTheAssistantFirst)},
      {"FirstWordTooShort", std::nullopt, R"({"name":"Al Smith"})", std::nullopt,
       std::string(kNameTooShort)},
      {"LeadingBlanksKept", std::nullopt, R"({"name":"  Ada"})", named("  Ada")},
      {"DiaeresisIsOneLetter", std::nullopt, R"({"name":"Zoë"})", named("Zoë")},
      {"BlanksOnly", std::nullopt, R"({"name":"   "})", std::nullopt, std::string(kNameTooShort)},
      {"NoBreakSpaceSeparatesWords", std::nullopt, R"({"name":"Al\u00a0Smith"})", std::nullopt,
       std::string(kNameTooShort)},
      {"ShortNameOfExistingRefused", ada, R"({"name":"Jo"})", std::nullopt,
       std::string(kNameTooShort)},
      {"EmptyPatchKeepsAll", ada, R"({})", ada},
      {"OtherKeysIgnored", ada, R"({"mode":"onAddress","speaks":false,"colour":"red"})", ada},
      {"CodexWithItsModel", ada, R"({"backend":"codex","model":"gpt-6-sol"})", ada_codex},
      {"RetiredModelRefused", ada_codex, R"({"model":"gpt-5.5"})", std::nullopt,
       std::string(kModelNotOffered)},
      {"ModelComparedExactly", ada_codex, R"({"model":"GPT-6-SOL"})", std::nullopt,
       std::string(kModelNotOffered)},
      {"ModelOfOtherBackendRefused", ada, R"({"model":"gpt-6-sol"})", std::nullopt,
       std::string(kModelNotOffered)},
      {"NameCheckedBeforeModel", ada, R"({"name":"Jo","model":"nonsense"})", std::nullopt,
       std::string(kNameTooShort)},
  };
  // An ASSERT that fails in the loop ends the whole test, so later rows do not run; the trace
  // names the row that stopped it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = patched_identity(c.current, read_patch(c.patch));
    if (!c.expected) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message, c.error);
    } else {
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_EQ(*result, *c.expected);
    }
  }
}

TEST(PatchedIdentity, ModelFollowsTheBackend) {
  AgentIdentity sonnet = named("Ada", AgentBackend::ClaudeCode, "sonnet");
  // A change of back end drops the other back end's model.
  auto moved = patched_identity(sonnet, read_patch(R"({"backend":"codex"})"));
  // Checked before moved is read, because a failed Result holds no identity.
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->backend, AgentBackend::Codex);
  EXPECT_EQ(moved->model, std::nullopt);
  // The empty text asks for the default.
  auto cleared = patched_identity(sonnet, read_patch(R"({"model":""})"));
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->model, std::nullopt);
  // A stored model the back end no longer offers goes on any patch.
  auto stale = patched_identity(named("Ada", AgentBackend::Codex, "gpt-5.4"), read_patch("{}"));
  // The patch has no fields at all, so only the last branch of patched_identity, the one for
  // stored models, can have removed this one.
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->model, std::nullopt);
  // An offered one stays.
  auto kept = patched_identity(sonnet, read_patch(R"({"heardFrom":{"anyoneOnTheCall":null}})"));
  ASSERT_TRUE(kept);
  // The patch also gives its choice as a map with one null value, so this case covers that form
  // being accepted.
  EXPECT_EQ(kept->model, "sonnet");
  EXPECT_EQ(kept->heard_from, AgentHeardFrom::AnyoneOnTheCall);
}

TEST(IdentityPatchReading, WrongTypesAreTypeErrors) {
  // The cases fail at different depths: [] and 7 are not objects at all, ["a",1] fails only at its
  // second element, and {"onlyMe":1} has the map form but a value that is not null.
  for (const char* text : {R"({"name":5})", R"({"aliases":"Addie"})", R"({"aliases":["a",1]})",
                           R"({"readsLibrary":"yes"})", R"({"voice":true})", R"({"model":[]})",
                           R"({"backend":3})", R"({"heardFrom":{"onlyMe":1}})", R"([])", "7"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(Json::parse(text).get<IdentityPatch>(), Json::type_error);
  }
  const IdentityPatch nulls = read_patch(
      R"({"name":null,"aliases":null,"backend":null,"heardFrom":null,"readsLibrary":null,)"
      R"("voice":null,"model":null})");
  // Each field is an optional, so this asks whether any was set, not what it holds; a stored false
  // or empty text would count as set.
  EXPECT_FALSE(nulls.name || nulls.aliases || nulls.backend || nulls.heard_from ||
               nulls.reads_library || nulls.voice || nulls.model);
}

TEST(RequireAssistant, CopiesTheIdentityOrRefuses) {
  AgentSettings agents;
  auto none = require_assistant(agents);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "no assistant is set up");
  agents.identity = named("Ada");
  auto some = require_assistant(agents);
  ASSERT_TRUE(some);
  EXPECT_EQ(*some, *agents.identity);
}

TEST(ResolveAgent, CopiesTheSetUpOfIdentityAndWorkspace) {
  // Each value set here and in the workspace differs from AgentProfile's default. A field that
  // resolve_agent_model forgot to copy would then show up in the comparison at the end.
  AgentIdentity identity = named("Ada", AgentBackend::Codex, "gpt-6-luna");
  identity.aliases = {"Addie"};
  identity.mode = AgentMode::OnAddress;
  identity.speaks = false;
  identity.heard_from = AgentHeardFrom::AnyoneOnTheCall;
  identity.reads_library = true;
  AgentWorkspace w = workspace("w1", "/home/me/repo", 5, "Repo");
  w.tools = {WorkspaceTool::Bash};
  w.commands = WorkspaceCommands::JustRun;
  w.always_allow = {"git"};
  w.mcp_decisions = {{"files", McpDecision{true, "def"}}};
  w.always_allow_tools = {{"files", AllowedToolSet{"def", {"read"}}}};
  w.web_search = false;

  const AgentProfile profile = resolve_agent_model(identity, w);
  AgentProfile expected;
  expected.workspace_id = "w1";
  expected.name = "Ada";
  expected.aliases = {"Addie"};
  expected.dir = "/home/me/repo";
  expected.tools = {WorkspaceTool::Bash};
  expected.always_allow = {"git"};
  expected.model = "gpt-6-luna";
  expected.mcp_decisions = w.mcp_decisions;
  expected.always_allow_tools = w.always_allow_tools;
  expected.backend = AgentBackend::Codex;
  expected.mode = AgentMode::OnAddress;
  expected.speaks = false;
  // False because the workspace has a tool and its commands are set to JustRun; either one alone
  // would leave this true.
  expected.commands_need_confirmation = false;
  expected.heard_from = AgentHeardFrom::AnyoneOnTheCall;
  expected.reads_library = true;
  expected.web_search = false;
  EXPECT_EQ(profile, expected);
}

TEST(ResolveAgent, CommandsNeedConfirmationUnlessBashMayJustRun) {
  // Runs through both tool lists with both command settings. Only Bash together with JustRun gives
  // false; the first row shows that JustRun without a tool still counts as needing confirmation.
  struct Case {
    std::vector<WorkspaceTool> tools;
    WorkspaceCommands commands;
    bool confirm;
  } cases[] = {
      {{}, WorkspaceCommands::JustRun, true},
      {{}, WorkspaceCommands::Confirm, true},
      {{WorkspaceTool::Bash}, WorkspaceCommands::Confirm, true},
      {{WorkspaceTool::Bash}, WorkspaceCommands::JustRun, false},
  };
  for (const Case& c : cases) {
    AgentWorkspace w = workspace("w", "/w");
    w.tools = c.tools;
    w.commands = c.commands;
    EXPECT_EQ(resolve_agent_model(named("Ada"), w).commands_need_confirmation, c.confirm)
        << c.tools.size() << " " << to_string(c.commands);
  }
}

TEST(ResolveAgent, AModelTheBackendDoesNotOfferRunsTheDefaultWarnedOnce) {
  // The warned set lives for the process: a model text no other test uses.
  const std::string model = "retired-" + new_uuid_v4();
  const AgentIdentity identity = named("Ada", AgentBackend::ClaudeCode, model);
  const AgentWorkspace w = workspace("w", "/w");
  // Has to exist before the first resolve, since that is the only call that logs this model.
  vorma::testing::LogCapture logs;
  EXPECT_EQ(resolve_agent_model(identity, w).model, std::nullopt);
  EXPECT_EQ(resolve_agent_model(identity, w).model, std::nullopt);
  // Counts lines with the exact text, so other messages logged meanwhile do not disturb the
  // result.
  std::size_t warnings = 0;
  for (const auto& line : logs.lines())
    if (line.message ==
        "agent: model " + model + " is not offered by its backend; running the default") {
      ++warnings;
      EXPECT_EQ(line.level, log::Level::Warn);
    }
  // Two resolves, one warning: the first puts the text into the warned set, the second finds it
  // there.
  EXPECT_EQ(warnings, 1u);
  // No model, or the empty text: the default, and nothing to warn about.
  logs.clear();
  EXPECT_EQ(resolve_agent_model(named("Ada"), w).model, std::nullopt);
  EXPECT_EQ(resolve_agent_model(named("Ada", AgentBackend::Codex, ""), w).model, std::nullopt);
  // With no model and with an empty one the check for offered models is not reached, so even a
  // single line is a failure.
  for (const auto& line : logs.lines())
    ADD_FAILURE() << "logged: " << line.target << ": " << line.message;
}

TEST(ResolveAgent, FindsTheWorkspaceByExactId) {
  AgentSettings agents;
  // One workspace really has the empty id. The lookup of "" below therefore shows that an empty id
  // is refused, not just that nothing matches it.
  agents.workspaces = {workspace("", "/empty"), workspace("Work", "/work")};
  EXPECT_EQ(resolve_active_agent(agents, "Work"), std::nullopt); // no identity yet
  agents.identity = named("Ada");
  EXPECT_EQ(resolve_active_agent(agents, ""), std::nullopt);
  // Differs from the stored "Work" only in case, which is enough to find nothing.
  EXPECT_EQ(resolve_active_agent(agents, "work"), std::nullopt);
  auto found = resolve_active_agent(agents, "Work");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->dir, "/work");
}

// Voices as a registered catalogue lists them, or its failure.
class FakeCatalogue final : public VoicePackCatalogue {
public:
  explicit FakeCatalogue(Result<std::vector<PackVoice>> answer) : answer_(std::move(answer)) {}
  // Ignores its argument and gives the same answer on each call, so a test picks success or
  // failure once, in the constructor.
  Result<std::vector<PackVoice>> voices(const std::optional<std::string>&) override {
    return answer_;
  }

private:
  Result<std::vector<PackVoice>> answer_;
};

// Adds an agents record with a chosen identity and a baseline of event counts to the settings
// fixture. The expect_ helpers check the answer, the settings and the events together, so a
// command that answers well but stores or sends the wrong thing still fails.
class IdentityCommandTest : public SettingsCommandTest {
protected:
  // Puts the fixture's state into the app the commands run with, so they work on the same settings
  // that now() reads.
  IdentityCommandTest() { app.register_state(state); }
  void with_identity(std::optional<AgentIdentity> identity) {
    AgentSettings agents;
    agents.identity = std::move(identity);
    // Two workspaces and an active one are present in each command test, so a command that dropped
    // them while changing the identity would be noticed.
    agents.workspaces = {workspace("w1", "/w/1", 3, "Work"), workspace("w2", "/w/2")};
    agents.active_id = "w1";
    use_settings(with_agents(agents));
    // Taken after the settings are in place, so events sent during the set-up are not held against
    // the command.
    changed_before_ = count_events("settings:changed");
    failed_before_ = count_events("settings:persist-failed");
  }
  CommandResult patch(const char* text) {
    return run(settings_patch_agent_identity_command, "settings_patch_agent_identity",
               {{"patch", Json::parse(text)}});
  }
  // The command answered the stored document, wrote it and told the windows once.
  void expect_committed(const CommandResult& answer) {
    // An ASSERT in a helper returns from the helper only; the calling test goes on.
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, settings_to_json(now()));
    EXPECT_EQ(vorma::testing::read_file(file()), settings_file_text(now()));
    // Exactly one new event is required. It is an ASSERT because the next line reads the last
    // event, which must exist.
    ASSERT_EQ(count_events("settings:changed"), changed_before_ + 1);
    EXPECT_EQ(shell.emitted().back().payload, settings_to_json(now()));
    // Moves the baseline on, so one test can check several commands in turn without calling
    // with_identity again.
    changed_before_ += 1;
  }
  // The command failed with `message` and nothing changed or was sent.
  void expect_refused(const CommandResult& answer, const Settings& before,
                      std::string_view message) {
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, message);
    // Compares the whole settings, not just the identity, so a refusal that touched a workspace
    // would show too.
    EXPECT_EQ(now(), before);
    EXPECT_EQ(count_events("settings:changed"), changed_before_);
    EXPECT_EQ(count_events("settings:persist-failed"), failed_before_);
  }
  std::size_t changed_before_ = 0;
  std::size_t failed_before_ = 0;
};

TEST_F(IdentityCommandTest, ANameCreatesTheAssistantWithDefaults) {
  with_identity(std::nullopt);
  expect_committed(patch(R"({"name":"Nova"})"));
  EXPECT_EQ(now().agents.identity, named("Nova"));
  EXPECT_EQ(now().agents.workspaces.size(), 2u);
  EXPECT_EQ(now().agents.active_id, "w1");
  const Json written = Json::parse(vorma::testing::read_file(file()));
  // The two unset optionals are written differently: voice is left out, while model is written as
  // null.
  EXPECT_FALSE(written["agents"]["identity"].contains("voice"));
  EXPECT_TRUE(written["agents"]["identity"]["model"].is_null());
}

TEST_F(IdentityCommandTest, RefusalsChangeNothing) {
  struct Case {
    std::optional<AgentIdentity> current;
    const char* patch;
    std::string_view message;
  } cases[] = {
      {std::nullopt, R"({"backend":"codex"})", kNameTheAssistantFirst},
      {std::nullopt, R"({"name":"Al Smith"})", kNameTooShort},
      {named("Ada", AgentBackend::Codex), R"({"model":"gpt-5.5"})", kModelNotOffered},
      // No pack is registered, so every voice is missing, and that is said first.
      {named("Ada"), R"({"voice":"Aoede","name":"J"})", kVoiceNotInPack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patch);
    // Removes what an earlier row wrote, so a file found at the end of the loop belongs to this
    // row. Removing a file that is not there is no error.
    std::filesystem::remove(file());
    with_identity(c.current);
    const Settings before = now();
    // In the last row both the voice and the name are bad. The voice's message is expected because
    // the command checks the voice before it enters the update path.
    expect_refused(patch(c.patch), before, c.message);
    // A refusal inside the update path still rewrites the file, unchanged.
    if (std::filesystem::exists(file())) {
      EXPECT_EQ(vorma::testing::read_file(file()), settings_file_text(before));
    }
  }
}

TEST_F(IdentityCommandTest, VoicesComeFromTheRegisteredPack) {
  with_identity(named("Ada"));
  // Registered under the interface type, not as FakeCatalogue, so that the lookup by interface
  // finds it.
  app.manage<VoicePackCatalogue>(
      std::make_shared<FakeCatalogue>(std::vector<PackVoice>{{"Aoede"}, {"Puck"}}));
  const Settings before = now();
  // The pack lists "Aoede", so this also shows that voices are compared with their case.
  expect_refused(patch(R"({"voice":"aoede"})"), before, kVoiceNotInPack);
  expect_committed(patch(R"({"voice":"Puck"})"));
  EXPECT_EQ(now().agents.identity->voice, "Puck");
}

TEST_F(IdentityCommandTest, APackThatCannotBeReadAnswersItsReason) {
  with_identity(named("Ada"));
  app.manage<VoicePackCatalogue>(
      std::make_shared<FakeCatalogue>(fail("The voice pack is still downloading.")));
  const Settings before = now();
  // The catalogue's own failure text reaches the caller unchanged, not replaced by the message for
  // a missing voice.
  expect_refused(patch(R"({"voice":"Puck"})"), before, "The voice pack is still downloading.");
  // Without a voice in the patch the pack is not asked.
  expect_committed(patch(R"({"aliases":["Addie"]})"));
}

TEST_F(IdentityCommandTest, AnEmptyPatchDropsAModelTheBackendNoLongerOffers) {
  with_identity(named("Ada", AgentBackend::Codex, "gpt-5.4"));
  // A patch without fields still counts as a full update: the file is written and one change event
  // goes out.
  expect_committed(patch("{}"));
  EXPECT_EQ(now().agents.identity->model, std::nullopt);
}

TEST_F(IdentityCommandTest, BadPatchesAreArgumentErrors) {
  with_identity(named("Ada"));
  const Settings before = now();
  // The last text is a JSON string, so it fails as a whole before any field is read.
  for (const char* text : {R"({"readsLibrary":1})", R"({"aliases":[1]})", R"("Ada")"}) {
    SCOPED_TRACE(text);
    auto answer = patch(text);
    ASSERT_FALSE(answer);
    // Only the start is compared; what follows is the wording of the type error.
    EXPECT_TRUE(answer.error().message.starts_with(
        "invalid args `patch` for command `settings_patch_agent_identity`: "))
        << answer.error().message;
  }
  // Leaving the argument out has its own message, apart from the one for an argument of the wrong
  // type.
  auto missing = run(settings_patch_agent_identity_command, "settings_patch_agent_identity");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "command settings_patch_agent_identity missing required key patch");
  EXPECT_EQ(now(), before);
  // Zero covers all the calls above, and also shows that with_identity itself sends no change
  // event.
  EXPECT_EQ(count_events("settings:changed"), 0u);
}

TEST_F(IdentityCommandTest, SpeaksNeedsAnAssistant) {
  with_identity(std::nullopt);
  const Settings before = now();
  expect_refused(
      run(settings_set_agent_speaks_command, "settings_set_agent_speaks", {{"speaks", false}}),
      before, kNoAssistant);

  with_identity(named("Ada"));
  expect_committed(
      run(settings_set_agent_speaks_command, "settings_set_agent_speaks", {{"speaks", false}}));
  // `before` was taken without an identity, but both set-ups use the same workspaces and active
  // id. Adding the identity to it therefore gives the whole expected settings.
  Settings expected = before;
  expected.agents.identity = named("Ada");
  expected.agents.identity->speaks = false;
  EXPECT_EQ(now(), expected);
}

TEST_F(IdentityCommandTest, DeletingKeepsTheWorkspacesAndNeverFails) {
  for (auto identity :
       {std::optional<AgentIdentity>(named("Ada")), std::optional<AgentIdentity>()}) {
    SCOPED_TRACE(identity ? "with an assistant" : "without one");
    with_identity(identity);
    // In the second pass the identity is already missing, so the expected settings equal the
    // current ones, and the command must still answer, write and send its event.
    Settings expected = now();
    expected.agents.identity.reset();
    expect_committed(run(settings_delete_agent_identity_command, "settings_delete_agent_identity"));
    EXPECT_EQ(now(), expected);
  }
}

TEST_F(IdentityCommandTest, AFailedWriteStillAnswersTheChange) {
  with_identity(named("Ada"));
  Settings value = now();
  // The new store's path lies beneath the settings file's own path. Once a plain file stands
  // there, the folder the store needs cannot exist and its write must fail.
  state->settings = std::make_shared<SettingsStore>(file() / "under-a-file.json", value);
  // The store was swapped after the fixture was set up, so its write failures have to be connected
  // to the app's events here.
  emit_persist_failures(*state->settings, app);
  vorma::testing::write_file(file(), "a file where the folder should be");

  auto answer = patch(R"({"name":"Nova"})");
  ASSERT_TRUE(answer) << answer.error().message;
  // The change is kept in memory although the write failed: the command succeeds, the change is
  // announced once, and the failure is reported by an event of its own.
  EXPECT_EQ(now().agents.identity->name, "Nova");
  EXPECT_EQ(count_events("settings:persist-failed"), 1u);
  EXPECT_EQ(count_events("settings:changed"), 1u);
}

} // namespace
} // namespace vorma::app::settings
