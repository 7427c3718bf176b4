/*
 * Runs the override commands through the settings fixture and checks four things: the answer, the
 * installed settings, the events sent and the file on disk. Lists are compared as short strings
 * built by `shape`, which keeps the tables readable. The fixture counts settings:changed across a
 * whole test, so each successful command has to pass through expect_answered exactly once, in
 * order.
 */
#include "app/settings/dictation_override_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/settings/settings.h"
#include "app/settings/testing/command_fixture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::settings {
namespace {

using testing::SettingsCommandTest;

// Builds an override whose choices are all unset; app names are derived from the ids, so "x" is
// named "App x". over_json derives them the same way, so both forms describe equal overrides.
DictationAppOverride over(std::string id, std::vector<std::string> app_ids) {
  DictationAppOverride o;
  o.id = std::move(id);
  for (auto& app_id : app_ids)
    o.apps.push_back({app_id, "App " + app_id});
  return o;
}

Json over_json(const std::string& id, const std::vector<std::string>& app_ids) {
  // Starting from an explicit array matters for an empty `app_ids`: the result then holds "apps":
  // [], which decodes, where a missing or null `apps` would not be a list.
  Json apps = Json::array();
  for (const auto& app_id : app_ids)
    apps.push_back({{"appId", app_id}, {"appName", "App " + app_id}});
  return {{"id", id}, {"apps", apps}};
}

// "id:app,app" for each override, to compare lists at a glance.
std::vector<std::string> shape(const std::vector<DictationAppOverride>& overrides) {
  std::vector<std::string> out;
  for (const auto& o : overrides) {
    std::string line = o.id + ":";
    // The comma goes before each app but the first, so apps x and y under A give "A:x,y" and an
    // override without apps gives "A:".
    for (std::size_t i = 0; i < o.apps.size(); ++i)
      line += (i ? "," : "") + o.apps[i].app_id;
    out.push_back(line);
  }
  return out;
}

using Shape = std::vector<std::string>;

// Calls the helper directly, without a store. In the first case y leaves A and z leaves B; A still
// has x and stays, while B has nothing left and goes. The empty `app_ids` case shows that
// overrides with apps pass through in order.
TEST(KeepOverridesWithoutApps, TakesTheAppsAwayAndDropsEmptyOverrides) {
  struct Case {
    std::string what;
    std::vector<DictationAppOverride> overrides;
    std::set<std::string> app_ids;
    Shape expected;
  };
  const std::vector<Case> cases = {
      {"some apps taken", {over("A", {"x", "y"}), over("B", {"z"})}, {"y", "z"}, {"A:x"}},
      {"nothing taken", {over("A", {"x"}), over("B", {"z"})}, {}, {"A:x", "B:z"}},
      {"an empty override goes", {over("A", {}), over("B", {"z"})}, {"q"}, {"B:z"}},
      {"repeats all go", {over("A", {"x", "x", "y"})}, {"x"}, {"A:y"}},
      {"case matters", {over("A", {"X"})}, {"x"}, {"A:X"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shape(keep_overrides_without_apps(c.overrides, c.app_ids)), c.expected) << c.what;
}

class DictationOverrideCommandsTest : public SettingsCommandTest {
protected:
  DictationOverrideCommandsTest() { app.register_state(state); }

  // Starts from the default settings, so fields other than the overrides are the same in each
  // test, and replaces whatever an earlier case left behind.
  void use_overrides(std::vector<DictationAppOverride> overrides) {
    Settings value = default_settings();
    value.dictation_app_overrides = std::move(overrides);
    use_settings(std::move(value));
  }
  CommandResult add(Json override_json) {
    return run(settings_add_dictation_override_command, "settings_add_dictation_override",
               {{"appOverride", std::move(override_json)}});
  }
  CommandResult update(std::string id, Json patch) {
    return run(settings_update_dictation_override_command, "settings_update_dictation_override",
               {{"id", std::move(id)}, {"patch", std::move(patch)}});
  }
  CommandResult remove(std::string id) {
    return run(settings_remove_dictation_override_command, "settings_remove_dictation_override",
               {{"id", std::move(id)}});
  }
  Shape overrides() { return shape(now().dictation_app_overrides); }

  // Every call that decodes answers the current document and sends it once.
  void expect_answered(const CommandResult& answer) {
    // A fatal assertion here leaves this helper, not the calling test. It still has to come first,
    // since the next line dereferences the answer.
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, settings_to_json(now()));
    // The expected count is raised before comparing, so the third answered command in a test must
    // find exactly three events. A successful command run without this helper would throw off the
    // next check.
    ASSERT_EQ(count_events("settings:changed"), ++changes_);
    // settings:changed has to be the last event sent, so a failure notice from the same command
    // comes before it.
    EXPECT_EQ(shell.emitted().back().payload, settings_to_json(now()));
  }
  // Settings:changed events expected so far in this test; gtest builds a new fixture for each
  // test, so it starts at zero.
  std::size_t changes_ = 0;
};

// The cases share one fixture: use_overrides resets the list for each, while the event count runs
// on from 1 to 5. "B:y,y" shows that repeated apps inside the new override are not merged, and
// "B:" that an override without apps can be added.
TEST_F(DictationOverrideCommandsTest, AddTakesItsAppsFromOlderOverrides) {
  struct Case {
    std::string what;
    std::vector<DictationAppOverride> existing;
    Json added;
    Shape expected;
  };
  const std::vector<Case> cases = {
      {"shared apps move",
       {over("A", {"x", "y"}), over("B", {"z"})},
       over_json("C", {"y", "z"}),
       {"A:x", "C:y,z"}},
      {"the only app moves", {over("A", {"x"})}, over_json("B", {"x"}), {"B:x"}},
      {"an empty older override goes",
       {over("A", {}), over("B", {"z"})},
       over_json("C", {"q"}),
       {"B:z", "C:q"}},
      {"the new one is kept as sent",
       {over("A", {"x"})},
       over_json("B", {"y", "y"}),
       {"A:x", "B:y,y"}},
      {"a new override without apps", {over("A", {"x"})}, over_json("B", {}), {"A:x", "B:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    use_overrides(c.existing);
    expect_answered(add(c.added));
    EXPECT_EQ(overrides(), c.expected);
    EXPECT_EQ(vorma::testing::read_file(file()), settings_file_text(now()));
  }
}

// Comparing the dumped text pins the key order as well as the values. It also shows that the
// unknown `note` is not carried into the settings and that the three choices left out are written
// as null rather than omitted.
TEST_F(DictationOverrideCommandsTest, AbsentChoicesAreWrittenAsNull) {
  Json added = over_json("A", {"x"});
  added["autoPaste"] = true;
  added["note"] = "skipped";
  auto answer = add(added);
  expect_answered(answer);
  EXPECT_EQ((*answer)["dictationAppOverrides"][0].dump(),
            R"({"id":"A","apps":[{"appId":"x","appName":"App x"}],"cleanupEnabled":null,)"
            R"("cleanupProfileId":null,"cleanupPromptId":null,"autoPaste":true})");
}

// Adding does not refuse an id already in use. The two "dup" overrides take different apps, y and
// z, so the second add does not empty the first.
TEST_F(DictationOverrideCommandsTest, OneIdOnTwoOverridesIsChangedAndRemovedTogether) {
  use_overrides({over("A", {"x"})});
  expect_answered(add(over_json("dup", {"y"})));
  expect_answered(add(over_json("dup", {"z"})));
  EXPECT_EQ(overrides(), (Shape{"A:x", "dup:y", "dup:z"}));

  expect_answered(update("dup", {{"autoPaste", false}}));
  // The expected value tells "set to false" from "not set": A must still have no choice of its own
  // after the update to "dup".
  for (const auto& o : now().dictation_app_overrides)
    EXPECT_EQ(o.auto_paste, o.id == "dup" ? std::optional(false) : std::nullopt) << o.id;

  expect_answered(remove("dup"));
  EXPECT_EQ(overrides(), (Shape{"A:x"}));
}

TEST_F(DictationOverrideCommandsTest, UpdateMergesThePatch) {
  DictationAppOverride with_choices = over("A", {"x"});
  with_choices.cleanup_enabled = true;
  with_choices.cleanup_profile_id = "p1";
  with_choices.cleanup_prompt_id = "q1";
  use_overrides({with_choices, over("B", {"y"})});

  // Null brings back the global profile; the other choices stay.
  expect_answered(update("A", {{"cleanupProfileId", nullptr}}));
  // The expected override is the original with one choice reset, so comparing the whole struct
  // also proves that the id, the apps and the other two choices were not touched.
  DictationAppOverride expected = with_choices;
  expected.cleanup_profile_id.reset();
  EXPECT_EQ(now().dictation_app_overrides[0], expected);

  // Changing an override does not take apps from the others.
  expect_answered(update("A", {{"apps", {{{"appId", "y"}, {"appName", "Y"}}}}}));
  // The sent list replaces A's apps rather than joining them, so x is gone. App y now sits in both
  // overrides, a state that adding an override would have prevented.
  EXPECT_EQ(overrides(), (Shape{"A:y", "B:y"}));

  // The patch's id renames the override.
  expect_answered(update("A", {{"id", "A2"}}));
  EXPECT_EQ(overrides(), (Shape{"A2:y", "B:y"}));
}

// The patches are a choice of the wrong type, a list of the wrong type and a value that is not an
// object. None fails as an argument, because `patch` is decoded as plain JSON; the misfit shows
// when the merged settings are read back.
TEST_F(DictationOverrideCommandsTest, ARefusedPatchAnswersTheUnchangedSettings) {
  use_overrides({over("A", {"x"})});
  const Settings before = now();
  for (const Json& patch : {Json{{"cleanupEnabled", "yes"}}, Json{{"apps", 5}}, Json(3)}) {
    SCOPED_TRACE(patch.dump());
    const std::size_t failures_before = count_events("settings:persist-failed");
    expect_answered(update("A", patch));
    EXPECT_EQ(now(), before);
    ASSERT_EQ(count_events("settings:persist-failed"), failures_before + 1);
    // The failure notice is the event before last, because expect_answered has just checked that
    // settings:changed came last.
    EXPECT_TRUE(shell.emitted()[shell.emitted().size() - 2].payload.get<std::string>().starts_with(
        "merged settings failed to deserialize"));
  }
  EXPECT_FALSE(std::filesystem::exists(file()));
}

// "a" differs from the stored "A" by case alone, so it counts as unknown.
TEST_F(DictationOverrideCommandsTest, UnknownIdsChangeNothingButStillAnswer) {
  use_overrides({over("A", {"x"})});
  const Settings before = now();
  expect_answered(update("a", {{"autoPaste", true}}));
  expect_answered(remove("nobody"));
  EXPECT_EQ(now(), before);
  // The path still ran and wrote the file.
  EXPECT_EQ(vorma::testing::read_file(file()), settings_file_text(now()));
}

TEST_F(DictationOverrideCommandsTest, AFailedWriteStillAnswersTheChange) {
  use_overrides({over("A", {"x"})});
  // A folder with an entry inside now stands at the settings file's path, so writing the file
  // fails.
  std::filesystem::create_directories(file() / "in-the-way");
  expect_answered(add(over_json("B", {"x"})));
  // The change holds in memory although it did not reach the disk: B took x, which emptied A and
  // dropped it.
  EXPECT_EQ(overrides(), (Shape{"B:x"}));
  EXPECT_EQ(count_events("settings:persist-failed"), 1u);
}

TEST_F(DictationOverrideCommandsTest, MalformedArgumentsFailBeforeAnything) {
  struct Case {
    std::string command;
    // A plain function pointer, so the table can hold the three different commands.
    CommandResult (*body)(CommandContext&);
    Json args;
    std::string message_start;
  };
  const std::string invalid_override =
      "invalid args `appOverride` for command `settings_add_dictation_override`: ";
  // The first three rows fail inside the override reader: no `apps`, an app without `appName`, and
  // a choice of the wrong type. The others fail on a plain argument: a number as id, then a
  // missing `patch` and a missing `id`. The reader's own wording after the prefix is not compared.
  const std::vector<Case> cases = {
      {"settings_add_dictation_override",
       settings_add_dictation_override_command,
       {{"appOverride", {{"id", "A"}}}},
       invalid_override},
      {"settings_add_dictation_override",
       settings_add_dictation_override_command,
       {{"appOverride", {{"id", "A"}, {"apps", {{{"appId", "x"}}}}}}},
       invalid_override},
      {"settings_add_dictation_override",
       settings_add_dictation_override_command,
       {{"appOverride", {{"id", "A"}, {"apps", Json::array()}, {"autoPaste", "yes"}}}},
       invalid_override},
      {"settings_update_dictation_override",
       settings_update_dictation_override_command,
       {{"id", 4}, {"patch", Json::object()}},
       "invalid args `id` for command `settings_update_dictation_override`: "},
      {"settings_update_dictation_override",
       settings_update_dictation_override_command,
       {{"id", "A"}},
       "command settings_update_dictation_override missing required key patch"},
      {"settings_remove_dictation_override", settings_remove_dictation_override_command,
       Json::object(), "command settings_remove_dictation_override missing required key id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto answer = run(c.body, c.command, c.args);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().message.starts_with(c.message_start)) << answer.error().message;
  }
  // Checked once after the loop, which covers the whole table: no row may have sent a change or
  // created the file.
  EXPECT_EQ(count_events("settings:changed"), 0u);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

} // namespace
} // namespace vorma::app::settings
