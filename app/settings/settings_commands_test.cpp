/*
 * Runs the settings commands through the real dispatcher against a fake shell, an in-memory
 * credential store and a settings file in a temporary folder. A test usually sends a command with
 * call() and then compares four things: the answer, the settings held in memory, the text on disk
 * and the events the shell recorded. Refusals must leave the last three untouched, while a failed
 * write must still change memory and be reported. The theme functions are also tested directly,
 * with environment variables that are saved first and put back afterwards.
 */
#include "app/settings/settings_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "app/commands/dispatch.h"
#include "app/commands/testing/answers.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/settings/secret_store.h"
#include "app/settings/store.h"
#include "platform/credentials/testing/memory_store.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::settings {
namespace {

using credentials::testing::MemoryCredentialStore;

// Tests search log lines, event payloads and the settings file for this text, so it has to be
// something that would not turn up there by chance.
const std::string kSecret = "sk-live-0123456789abcdef";

// Wires one application state by hand: store, secrets, shell and main window. Each test gets a
// fresh fixture, so settings, credentials and recorded events do not carry over from one test to
// another.
class SettingsCommandsTest : public ::testing::Test {
protected:
  // The body runs after the members below have their initial values, so `dir`, `credentials` and
  // `state` are ready to use. Persist failures are connected for this store only; a test that
  // swaps in another store and wants those events has to connect it again.
  SettingsCommandsTest() {
    state->settings = std::make_shared<SettingsStore>(file(), default_settings());
    state->secrets = std::make_shared<SecretStore>(credentials);
    emit_persist_failures(*state->settings, app);
    app.register_state(state);
  }

  std::filesystem::path file() const { return dir.path() / "settings.json"; }
  // The current settings, kept alive until the next call.
  const Settings& now() const {
    // Storing the snapshot in the fixture is what lets a reference be returned. The next call
    // replaces it, so a test that compares before with after must copy the Settings instead of
    // keeping the reference.
    current_ = state->settings->snapshot();
    return *current_;
  }

  // Sends one command as the window `label` and returns its answer. The count is checked as soon
  // as dispatch_command returns, so a command that answered later, twice or not at all would fail
  // here.
  app::testing::Answers::Answer call(const std::string& name, Json args = Json::object(),
                                     const std::string& label = "main") {
    app::testing::Answers answers;
    EXPECT_TRUE(dispatch_command(app, answers.call(name, std::move(args), label)));
    EXPECT_EQ(answers.count(), 1u);
    return answers.at(0);
  }
  // Filters everything the shell has recorded since the test began, in order. Setup commands count
  // too, which is why some tests compare sizes or look only at the last event.
  std::vector<shell::testing::FakeShell::Emitted> events(std::string_view name) const {
    std::vector<shell::testing::FakeShell::Emitted> found;
    for (auto& e : shell.emitted())
      if (e.event == name) found.push_back(e);
    return found;
  }

  vorma::testing::TempFolder dir;
  // The shell and the runtime are declared before `app`, which is built from them; members are
  // destroyed in reverse order, so both outlive it.
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  // The SecretStore is built on this same object, so a test can plant, inspect or break
  // credentials behind the commands' back.
  std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::shared_ptr<shell::testing::FakeWindow> main_window = shell.add_window("main");
  // Mutable because now() is const yet has to replace the snapshot it keeps alive.
  mutable std::shared_ptr<const Settings> current_;
};

// Compares with the JSON of the defaults, as the fixture's store starts from them and nothing has
// been changed.
TEST_F(SettingsCommandsTest, GetAnswersTheWholeDocument) {
  auto answer = call("settings_get");
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, settings_to_json(default_settings()));
}

TEST_F(SettingsCommandsTest, SetMergesPersistsAndBroadcastsOnce) {
  auto answer = call("settings_set", {{"partial", {{"warmPolicy", {{"llm", "keepWarm"}}}}}});
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value, nullptr);
  EXPECT_EQ(now().warm_policy.llm, LlmWarmPolicy::KeepWarm);
  // The partial names only `llm` inside warmPolicy. The threshold beside it must survive, which
  // shows that nested objects are merged rather than replaced.
  EXPECT_EQ(now().warm_policy.idle_threshold_secs,
            default_settings().warm_policy.idle_threshold_secs);
  // The file must match the text made from the settings in memory, so memory and disk agree after
  // a set.
  EXPECT_EQ(vorma::testing::read_file(file()), settings_file_text(now()));
  auto changed = events("settings:changed");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].payload, settings_to_json(now()));
  EXPECT_TRUE(events("settings:persist-failed").empty());
}

TEST_F(SettingsCommandsTest, SetRefusals) {
  struct Case {
    const char* name;
    Json args;
    std::string error_start;
  };
  // The three refusals arise at different stages: the command's own check for `agents`, reading
  // the merged document when notifications is null, and fetching the argument when `partial` is
  // missing.
  const std::vector<Case> cases = {
      {"agents",
       {{"partial", {{"agents", Json::object()}}}},
       "settings_set cannot write `agents`; use the dedicated assistant commands"},
      {"unreadable",
       {{"partial", {{"notifications", nullptr}}}},
       "merged settings failed to deserialize (rejecting partial; in-memory state unchanged): "},
      {"no partial", Json::object(), "command settings_set missing required key partial"},
  };
  for (const auto& c : cases) {
    auto answer = call("settings_set", c.args);
    EXPECT_FALSE(answer.ok) << c.name;
    // Only the start is compared, because the second message goes on with the reader's own
    // description of the problem.
    EXPECT_TRUE(answer.value.get<std::string>().starts_with(c.error_start)) << answer.value;
  }
  EXPECT_EQ(now(), default_settings());
  EXPECT_TRUE(events("settings:changed").empty());
  // The store does not create its file when built, so a missing file shows that none of the
  // refused partials was written.
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(SettingsCommandsTest, SetRefusesAValueItWouldReplaceAndKeepsTheStoredOne) {
  // Stores values other than the defaults first. A refusal that fell back to a default would then
  // show up as a change, and there is a file on disk to compare with.
  ASSERT_TRUE(
      call("settings_set", {{"partial", {{"asrModelVersion", "v2"}, {"uiScale", 120}}}}).ok);
  // A copy, not a reference: the later now() calls replace the snapshot the fixture holds.
  const Settings before = now();
  const std::string on_disk = vorma::testing::read_file(file());
  const std::size_t changes = events("settings:changed").size();

  struct Case {
    Json partial;
    std::string error;
  };
  // Each message names the dotted path, the value sent and what would be accepted. The hotkey case
  // sends 1 << 20 = 1048576 characters against a limit of 64 KiB = 65536, and its message gives
  // the size instead of repeating the text.
  const Case cases[] = {
      {{{"asrModelVersion", "x"}},
       "asrModelVersion=x is not a known value (expected one of: v2, fast, v3); settings "
       "unchanged"},
      {{{"notifications", {{"displayDurationMs", 100}}}},
       "notifications.displayDurationMs=100 is out of range (expected 2000 to 15000); settings "
       "unchanged"},
      {{{"uiScale", 500}},
       "uiScale=500 is out of range (expected 75 to 150, or null); settings unchanged"},
      {{{"hotkey", std::string(1 << 20, 'k')}},
       "hotkey is longer than 64 KiB (1048576 bytes); settings unchanged"},
      // One bad key refuses the whole partial, the good keys beside it too.
      {{{"sidebarMode", "open"}, {"insightsTab", "graphs"}},
       "insightsTab=graphs is not a known value (expected one of: dictation, meetings, people, "
       "overview); settings unchanged"},
  };
  for (const Case& c : cases) {
    auto answer = call("settings_set", {{"partial", c.partial}});
    EXPECT_FALSE(answer.ok) << c.partial.dump();
    EXPECT_EQ(answer.value, c.error);
  }
  EXPECT_EQ(now(), before);
  EXPECT_EQ(now().asr_model_version, AsrModelVersion::V2);
  EXPECT_EQ(vorma::testing::read_file(file()), on_disk);
  // Compared with the count taken before the loop, since the successful set at the top has already
  // sent one event.
  EXPECT_EQ(events("settings:changed").size(), changes);
}

// `value` at a dotted path: {"a":{"b":value}} for "a.b".
Json at_path(std::string_view path, Json value) {
  const auto dot = path.rfind('.');
  Json leaf{
      {std::string(path.substr(dot == std::string_view::npos ? 0 : dot + 1)), std::move(value)}};
  return dot == std::string_view::npos ? leaf : at_path(path.substr(0, dot), std::move(leaf));
}

// Each setting holding a choice or a number, written out here rather than read
// from the checks, so that a setting the checks forget fails this test.
TEST_F(SettingsCommandsTest, EveryChoiceAndNumberRefusesWhatIsOutsideItAndStoresItsEnds) {
  // For a number, `outside` holds the nearest refused values and `ends` the accepted limits, so a
  // bound that is off by one step fails: a duration of 1999 is refused and 2000 stored. For a
  // choice, both hold sample names.
  struct Case {
    std::string path;
    std::vector<Json> outside;
    std::vector<Json> ends; // stored as sent
  };
  // Null appears among the ends of settings that may be unset, such as uiScale, and among the
  // refused values of calendar.pollingIntervalSecs, which must hold a number. A new choice or
  // numeric setting needs a row here, as nothing adds one by itself.
  const Case cases[] = {
      {"autoStartPolicy", {"bogus", "unknown"}, {"autoStart", "manual"}},
      {"asrModelVersion", {"bogus"}, {"v2", "v3"}},
      {"colorSchemePreference", {"bogus", 1}, {"light", "system"}},
      {"knownSpeakerSuggestions", {"bogus", "unknown"}, {"suggestOnly", "off"}},
      {"assumeMeOnMic", {"bogus", "unknown"}, {"off", "always"}},
      {"notifications.position", {"bogus"}, {"topLeft", "topRight"}},
      {"sidebarMode", {"bogus"}, {"open", "hover"}},
      {"insightsRange", {"bogus"}, {"thisWeek", "last30Days"}},
      {"insightsTab", {"bogus"}, {"dictation", "overview"}},
      {"transcriptLayout", {"bogus"}, {"flow", "rows"}},
      {"dictationPanelMode", {"bogus"}, {"streamlined", "full"}},
      // Null is let through, and read back as the default.
      {"calendar.upcomingWindow", {"bogus"}, {"today", "sevenDays"}},
      {"callApps.newApps", {"bogus"}, {"record", "off"}},
      {"callApps.behaviour.zoom", {"bogus"}, {"record", "off"}},
      {"warmPolicy.llm", {"bogus", "unknown"}, {"preWarm", "evictOnIdle"}},
      {"autoLockSystemMaxParticipants", {-1, 2}, {0, 1}},
      {"notifications.displayDurationMs", {1999, 15001}, {2000, 15000}},
      {"notifications.meetingStartingLeadSecs", {29, 1801}, {30, 1800}},
      {"uiScale", {74, 151, "big"}, {75, 150, nullptr}},
      {"autoStopGracePeriod", {-1, 31}, {0, 30}},
      {"micMonitorDebounce", {-0.5, 10.5}, {0.0, 10.0}},
      {"vadMinRms", {-0.001, 0.0317}, {0.0, 0.0316}},
      {"dictationRetentionDays", {0, 3651}, {1, 3650, nullptr}},
      {"calendar.pollingIntervalSecs", {299, 3601, nullptr}, {300, 3600}},
      {"calendar.upcomingDisplayLimit", {0, 100}, {1, 99, nullptr}},
      {"warmPolicy.idleThresholdSecs", {59, 10801}, {60, 10800}},
  };
  // The flowing transcript is kept only while its experiment is on.
  ASSERT_TRUE(
      call("settings_set", {{"partial", {{"experimental", {{"proseTranscript", true}}}}}}).ok);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Turns the dotted path into a JSON pointer, "warmPolicy.llm" into "/warmPolicy/llm", so that
    // one path serves for sending, reading back and matching the error.
    std::string keys = "/" + c.path;
    std::replace(keys.begin(), keys.end(), '.', '/');
    const Json::json_pointer pointer(keys);
    for (const Json& end : c.ends) {
      auto answer = call("settings_set", {{"partial", at_path(c.path, end)}});
      ASSERT_TRUE(answer.ok) << end << ": " << answer.value;
      // `at` throws when the path is missing, so an end of null passes only if the document really
      // holds the key with null in it.
      EXPECT_EQ(settings_to_value(now()).at(pointer), end);
    }
    // Taken after the loop over the ends, so the last accepted end is the value that each refused
    // one must leave in place, in memory and on disk.
    const Settings before = now();
    const std::string on_disk = vorma::testing::read_file(file());
    for (const Json& value : c.outside) {
      auto answer = call("settings_set", {{"partial", at_path(c.path, value)}});
      ASSERT_FALSE(answer.ok) << value;
      const std::string error = answer.value.get<std::string>();
      // The message must begin with the full dotted path, for example "uiScale=74", so that a
      // nested setting is not reported by its last part alone.
      EXPECT_TRUE(error.starts_with(c.path + "=")) << error;
      EXPECT_TRUE(error.ends_with("; settings unchanged")) << error;
      EXPECT_EQ(now(), before) << value;
      EXPECT_EQ(vorma::testing::read_file(file()), on_disk) << value;
    }
  }
}

TEST_F(SettingsCommandsTest, FailedWriteStillAppliesAndIsReported) {
  // This store's file would lie inside settings.json. The next step makes settings.json an
  // ordinary file, so the folder the store needs cannot be created and the write has to fail.
  auto broken =
      std::make_shared<SettingsStore>(dir.path() / "settings.json" / "x.json", default_settings());
  vorma::testing::write_file(file(), "a file where the folder should be");
  // The fixture connected only its own store; without this call the new one would fail to write
  // with no settings:persist-failed event.
  emit_persist_failures(*broken, app);
  state->settings = broken;

  auto answer = call("settings_set", {{"partial", {{"uiScale", 120}}}});
  // The command still succeeds, the new scale is in memory and settings:changed is sent once. The
  // failure shows only in the separate event, whose text begins with the step that failed.
  EXPECT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(now().ui_scale, 120u);
  EXPECT_EQ(events("settings:changed").size(), 1u);
  auto failed = events("settings:persist-failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_TRUE(failed[0].payload.get<std::string>().starts_with("create_dir_all("))
      << failed[0].payload;
}

TEST_F(SettingsCommandsTest, ApiKeyIsShownOnlyToTheMainWindow) {
  // Planted directly in the credential store, under the prefix followed by the profile id. The
  // space in the id is kept as it is.
  credentials->put("Vorma", "vorma-llm-Work Profile", kSecret);
  auto shown = call("settings_get_api_key", {{"profileId", "Work Profile"}});
  ASSERT_TRUE(shown.ok);
  EXPECT_EQ(shown.value, kSecret);

  // The empty label is refused like the named windows, as the command accepts nothing but an exact
  // "main".
  for (const char* label : {"dictation", "ear", "notification-1", ""}) {
    auto refused = call("settings_get_api_key", {{"profileId", "Work Profile"}}, label);
    EXPECT_FALSE(refused.ok) << label;
    EXPECT_EQ(refused.value, kApiKeyMainWindowOnly) << label;
  }
  auto none = call("settings_get_api_key", {{"profileId", "other"}});
  ASSERT_TRUE(none.ok);
  EXPECT_EQ(none.value, nullptr);

  // Whether a key exists may be asked from any of the windows tried here: the second call comes
  // from "dictation" and gets an answer, not the refusal above.
  EXPECT_EQ(call("settings_has_api_key", {{"profileId", "Work Profile"}}).value, true);
  EXPECT_EQ(call("settings_has_api_key", {{"profileId", "other"}}, "dictation").value, false);
}

// The key field cannot say a key is stored or not: it says the keyring is out
// of reach, in the words of the notice a save gets.
TEST_F(SettingsCommandsTest, UnreadableCredentialStoreMeansNoKeyAndLogsNoSecret) {
  vorma::testing::LogCapture logs;
  credentials->put("Vorma", "vorma-llm-p1", kSecret);
  // From here on the credential store fails. The two commands differ on purpose in what they
  // answer: reading the key gives null, asking whether there is one gives an error.
  credentials->fail_all = true;
  EXPECT_EQ(call("settings_get_api_key", {{"profileId", "p1"}}).value, nullptr);
  const auto has = call("settings_has_api_key", {{"profileId", "p1"}});
  EXPECT_FALSE(has.ok);
  EXPECT_EQ(has.value, kApiKeyKeyringUnreadableText);
  // Makes sure something was logged; with no lines at all, the loop below would pass without
  // checking anything.
  EXPECT_FALSE(logs.lines().empty());
  for (const auto& line : logs.lines())
    EXPECT_EQ(line.message.find(kSecret), std::string::npos);
}

// A secret stored for a profile never reaches settings.json, a log line or an
// event, whatever the front end sends along.
TEST_F(SettingsCommandsTest, SecretsStayInTheCredentialStore) {
  vorma::testing::LogCapture logs;
  ASSERT_TRUE(state->secrets->write_llm_api_key("p1", kSecret));
  const Json profile = {
      {"id", "p1"}, {"name", "Mine"}, {"provider", "openAi"}, {"apiKey", kSecret}};
  // The answers of these three calls are not checked. Whether they are accepted or refused, the
  // secret must not leak: once inside a partial, once through a window that may not read it, once
  // through a reset.
  call("settings_set", {{"partial", {{"apiKey", kSecret}, {"llm", {{"profiles", {profile}}}}}}});
  call("settings_get_api_key", {{"profileId", "p1"}}, "dictation");
  call("settings_reset");

  EXPECT_EQ(vorma::testing::read_file(file()).find(kSecret), std::string::npos);
  for (const auto& line : logs.lines())
    EXPECT_EQ(line.message.find(kSecret), std::string::npos) << line.message;
  // The shell keeps all events of the test, so this covers the broadcasts of each call above and
  // not just the last.
  for (const auto& e : shell.emitted())
    EXPECT_EQ(e.payload.dump().find(kSecret), std::string::npos) << e.event << e.payload;
  // A reset leaves the language-model keys alone; it deletes web-hook credentials only.
  EXPECT_EQ(credentials->peek("Vorma", "vorma-llm-p1"), kSecret);
}

TEST_F(SettingsCommandsTest, ResetRestoresDefaultsAndDeletesWebhookCredentials) {
  const Json action = {{"id", "a1"},
                       {"name", "Hook"},
                       {"destination", {{"kind", "webhook"}, {"url", "https://x"}}},
                       {"payload", {{"format", "document"}}}};
  ASSERT_TRUE(
      call("settings_set", {{"partial", {{"uiScale", 130}, {"postMeetingActions", {action}}}}}).ok);
  // Plants both credentials of action a1, one without an action id from the older single web hook,
  // and a language-model key. The first three must go and the last must stay.
  credentials->put("Vorma", "vorma-webhook-auth-a1", "Bearer x");
  credentials->put("Vorma", "vorma-webhook-headers-a1", "[]");
  credentials->put("Vorma", "vorma-webhook-auth", "old");
  credentials->put("Vorma", "vorma-llm-local", "kept");

  auto answer = call("settings_reset");
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(now(), default_settings());
  EXPECT_EQ(vorma::testing::read_file(file()), settings_file_text(default_settings()));
  EXPECT_FALSE(credentials->peek("Vorma", "vorma-webhook-auth-a1"));
  EXPECT_FALSE(credentials->peek("Vorma", "vorma-webhook-headers-a1"));
  EXPECT_FALSE(credentials->peek("Vorma", "vorma-webhook-auth"));
  EXPECT_EQ(credentials->peek("Vorma", "vorma-llm-local"), "kept");
  // Looks at the last event because the set that prepared the test has sent one of its own.
  EXPECT_EQ(events("settings:changed").back().payload, settings_to_json(default_settings()));
}

TEST_F(SettingsCommandsTest, ResetThatCannotBeWrittenKeepsTheCredentials) {
  const Json action = {{"id", "a1"},
                       {"name", "Hook"},
                       {"destination", {{"kind", "webhook"}}},
                       {"payload", {{"format", "document"}}}};
  ASSERT_TRUE(call("settings_set", {{"partial", {{"postMeetingActions", {action}}}}}).ok);
  credentials->put("Vorma", "vorma-webhook-auth-a1", "Bearer x");
  // Puts a folder that is not empty where the file was. A file cannot be written over it, so the
  // reset changes memory but not the disk.
  std::filesystem::remove(file());
  std::filesystem::create_directories(file() / "blocked");

  ASSERT_TRUE(call("settings_reset").ok);
  EXPECT_EQ(now(), default_settings());
  // The credential must outlive a reset that did not reach the disk, or an action loaded again
  // from an old file would be left without it.
  EXPECT_EQ(credentials->peek("Vorma", "vorma-webhook-auth-a1"), "Bearer x");
  EXPECT_EQ(events("settings:persist-failed").size(), 1u);
}

TEST_F(SettingsCommandsTest, ResetEndsAPendingCredentialMove) {
  // Starts with an older `webhook` shape marked as frozen, the state in which the store keeps that
  // shape on disk until its credentials have been moved.
  auto pending = std::make_shared<SettingsStore>(
      file(), default_settings(),
      SettingsStore::Options{
          .frozen = {.llm = std::nullopt, .actions = Json{{"webhook", {{"url", "u"}}}}},
          .keep_unreadable_file = false});
  state->settings = pending;
  ASSERT_TRUE(call("settings_reset").ok);
  EXPECT_FALSE(pending->actions_frozen());
  const Json disk = Json::parse(vorma::testing::read_file(file()));
  // The file must now hold an empty action list and no `webhook` key. This depends on the reset
  // clearing the pending move as well as setting the defaults.
  EXPECT_EQ(disk["postMeetingActions"], Json::array());
  EXPECT_FALSE(disk.contains("webhook"));
}

TEST_F(SettingsCommandsTest, OpenShowsTheMainWindowOnTheTab) {
  // Hidden first, so that finding the window visible afterwards proves the command showed it.
  main_window->update([](shell::testing::FakeWindow::State& s) { s.visible = false; });
  ASSERT_TRUE(call("settings_open", {{"tab", "LLMs"}}, "tray").ok);
  EXPECT_TRUE(main_window->state().visible);
  EXPECT_TRUE(main_window->state().focused);
  auto navigate = events("settings:navigate");
  ASSERT_EQ(navigate.size(), 1u);
  EXPECT_EQ(navigate[0].payload, "LLMs");
  EXPECT_EQ(navigate[0].target, "main");

  ASSERT_TRUE(call("settings_open").ok);
  // Without a tab the event is still sent, with null as its payload, rather than being left out.
  EXPECT_EQ(events("settings:navigate").back().payload, nullptr);
}

TEST_F(SettingsCommandsTest, AssistantAvailabilityMakesNoNamelessIdentityAndKeepsANamedOne) {
  ASSERT_TRUE(call("settings_set_assistant_available", {{"on", true}}).ok);
  EXPECT_TRUE(now().experimental.assistant);
  // Turning the assistant on sets the flag and leaves the identity empty, because an identity
  // needs a name from the user.
  EXPECT_FALSE(now().agents.identity);

  AgentSettings named = now().agents;
  named.identity = AgentIdentity{};
  named.identity->name = "Juno";
  // Goes straight to the store, past the commands, so this change is made without a
  // settings:changed event.
  ASSERT_TRUE(state->settings->update_with([&](const Settings& s) -> Result<Settings> {
    Settings next = s;
    next.agents = named;
    return next;
  }));
  ASSERT_TRUE(call("settings_set_assistant_available", {{"on", false}}).ok);
  ASSERT_TRUE(call("settings_set_assistant_available", {{"on", true}}).ok);
  EXPECT_EQ(now().agents.identity->name, "Juno");
  // Three events for the three commands, on, off and on again. The direct store update between
  // them adds none.
  EXPECT_EQ(events("settings:changed").size(), 3u);
  // The number 1 is not taken for true; the argument must be a JSON boolean.
  EXPECT_FALSE(call("settings_set_assistant_available", {{"on", 1}}).ok);
}

TEST_F(SettingsCommandsTest, EffectiveUiScaleAndDiagnostics) {
  EXPECT_EQ(call("settings_get_effective_ui_scale").value, 100);
  ASSERT_TRUE(call("settings_set", {{"partial", {{"uiScale", 125}}}}).ok);
  EXPECT_EQ(call("settings_get_effective_ui_scale").value, 125);
  // The fixture registers no speech engine, so this takes the path where the command finds none.
  EXPECT_EQ(call("settings_get_diagnostics").value, (Json{{"engineRunning", false}}));
}

TEST_F(SettingsCommandsTest, ThemeFollowsThePreference) {
  const char* saved = std::getenv("GTK_THEME");
  // Copied before the loop, because setenv may invalidate the text that getenv returned.
  // Afterwards `saved` serves only to tell whether the variable was set.
  const std::string saved_value = saved ? saved : "";
  struct Case {
    const char* preference;
    const char* gtk_theme;
    const char* expected;
  };
  // The first two rows set the theme against the preference to show that a fixed choice ignores
  // the desktop. The last two follow it, and "Adwaita" gives light from GTK_THEME alone, without
  // reading a settings file.
  for (const Case& c : std::vector<Case>{{"light", "Adwaita:dark", "light"},
                                         {"dark", "Adwaita", "dark"},
                                         {"system", "Adwaita:dark", "dark"},
                                         {"system", "Adwaita", "light"}}) {
    ::setenv("GTK_THEME", c.gtk_theme, 1);
    ASSERT_TRUE(call("settings_set", {{"partial", {{"colorSchemePreference", c.preference}}}}).ok);
    EXPECT_EQ(call("theme_get_resolved").value, c.expected) << c.preference << " " << c.gtk_theme;
  }
  if (saved)
    ::setenv("GTK_THEME", saved_value.c_str(), 1);
  else
    ::unsetenv("GTK_THEME");
}

// Passes probes in place of the real desktop, so the result does not depend on the machine. The
// last case has a probe that says light, which an explicit Dark must ignore.
TEST(ResolveTheme, SystemFollowsTheDesktopAndDefaultsToLight) {
  EXPECT_EQ(resolve_theme(ColorSchemePreference::System, [] { return std::optional(true); }),
            "dark");
  EXPECT_EQ(resolve_theme(ColorSchemePreference::System, [] { return std::optional(false); }),
            "light");
  EXPECT_EQ(resolve_theme(ColorSchemePreference::System, [] { return std::optional<bool>(); }),
            "light");
  EXPECT_EQ(resolve_theme(ColorSchemePreference::Dark, [] { return std::optional(false); }),
            "dark");
}

TEST(DesktopTheme, ReadsGtkSettingsWhenNoThemeIsForced) {
  const char* saved_theme = std::getenv("GTK_THEME");
  const char* saved_config = std::getenv("XDG_CONFIG_HOME");
  const std::string theme_value = saved_theme ? saved_theme : "";
  const std::string config_value = saved_config ? saved_config : "";
  // GTK_THEME has to be unset or it would decide before the file is read. XDG_CONFIG_HOME then
  // points the lookup at an empty temporary folder instead of the user's own configuration.
  vorma::testing::TempFolder config;
  ::unsetenv("GTK_THEME");
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);

  // There is no settings.ini yet, so the answer is nothing rather than false.
  EXPECT_EQ(desktop_prefers_dark(), std::nullopt);
  std::filesystem::create_directories(config.path() / "gtk-3.0");
  // The spaces around the equals sign are part of the test: key and value must be trimmed before
  // they are compared.
  vorma::testing::write_file(config.path() / "gtk-3.0" / "settings.ini",
                             "[Settings]\ngtk-application-prefer-dark-theme = 1\n");
  EXPECT_EQ(desktop_prefers_dark(), true);
  vorma::testing::write_file(
      config.path() / "gtk-3.0" / "settings.ini",
      "[Settings]\ngtk-theme-name=Adwaita\ngtk-application-prefer-dark-theme=0\n");
  // Both keys are present and neither asks for dark, so the answer is a definite false, unlike the
  // empty result for the missing file.
  EXPECT_EQ(desktop_prefers_dark(), false);

  // Needs no else branch: the variable was unset above, so if it was not set before the test it is
  // already as it was.
  if (saved_theme) ::setenv("GTK_THEME", theme_value.c_str(), 1);
  if (saved_config)
    ::setenv("XDG_CONFIG_HOME", config_value.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
}

// Does without the fixture, which would register a state. The error comes from call.state() and
// must pass through settings_store and the command unchanged.
TEST(SettingsCommandsWithoutState, AnswerTheStateError) {
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  app::testing::Answers answers;
  ASSERT_TRUE(dispatch_command(app, answers.call("settings_get")));
  ASSERT_EQ(answers.count(), 1u);
  EXPECT_FALSE(answers.at(0).ok);
  EXPECT_EQ(answers.at(0).value, "state not managed for field `state` on command `settings_get`");
}

} // namespace
} // namespace vorma::app::settings
