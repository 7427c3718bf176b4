/*
 * Tests the JSON merge on its own, then whole update passes against a store with a real settings
 * file. The pass tests follow one change through each place it shows: the returned outcome, the
 * store's snapshot, the file, the listeners and the events sent to the windows. Passes that are
 * rejected, cannot be written, are empty or run concurrently are each checked for what must change
 * and what must stay.
 */
#include "app/settings/collection_update.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app/settings/merge.h"
#include "app/settings/testing/command_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::settings {
namespace {

using vorma::testing::read_file;
using vorma::testing::write_file;

// Only the start of the message is compared; the rest is the detail of what failed to deserialize.
constexpr std::string_view kRejected =
    "merged settings failed to deserialize (rejecting partial; in-memory state unchanged): ";

// Null is an ordinary value here: patching `a` with null leaves `a` present and null, whereas a
// JSON Merge Patch (RFC 7396) would remove it. Arrays are never joined, so [1, 2] patched with [3]
// gives [3].
TEST(MergeJsonValue, ObjectsMergeKeyByKeyAndEverythingElseReplaces) {
  struct Case {
    const char* name;
    Json target;
    Json patch;
    Json expected;
  };
  // A brace list made up only of name and value pairs becomes an object, any other list an array.
  // `{{"k", {1, 2}}}` is therefore an object holding an array, and the extra braces around the
  // `id` pairs make an array of one object.
  const Case cases[] = {
      {"null sets the key to null and keeps it",
       {{"m", {{"a", 1}, {"b", 2}}}},
       {{"m", {{"a", nullptr}}}},
       {{"m", {{"a", nullptr}, {"b", 2}}}}},
      {"an array replaces an array whole", {{"k", {1, 2}}}, {{"k", {3}}}, {{"k", {3}}}},
      {"a key the target lacks is added",
       {{"a", 1}},
       {{"b", {{"c", true}}}},
       {{"a", 1}, {"b", {{"c", true}}}}},
      {"a number replaces an object", {{"a", 1}}, 5, 5},
      {"an object replaces a number", 5, {{"a", 1}}, {{"a", 1}}},
      {"the empty object changes nothing",
       {{"a", {{"b", 1}}}},
       Json::object(),
       {{"a", {{"b", 1}}}}},
      {"objects merge at every depth",
       {{"a", {{"b", {{"c", 1}, {"d", 2}}}}}},
       {{"a", {{"b", {{"c", 9}}}}}},
       {{"a", {{"b", {{"c", 9}, {"d", 2}}}}}}},
      {"llm with profiles only keeps prompts and the chosen ids",
       {{"llm",
         {{"profiles", {{{"id", "a"}}}},
          {"prompts", {{{"id", "p"}}}},
          {"summaryProfileId", "a"},
          {"summaryPromptId", "p"}}}},
       {{"llm", {{"profiles", Json::array()}}}},
       {{"llm",
         {{"profiles", Json::array()},
          {"prompts", {{{"id", "p"}}}},
          {"summaryProfileId", "a"},
          {"summaryPromptId", "p"}}}}},
  };
  for (const Case& c : cases) {
    // The merge changes its target in place, so it works on a copy of the constant row.
    Json target = c.target;
    merge_json_value(target, c.patch);
    EXPECT_EQ(target, c.expected) << c.name;
  }
}

// Ids match as text, with case: "a" patches the first and last entries but not "A". The text "7"
// does not match the number 7, and an empty id does not match the entry without one. The result
// says whether an entry matched.
TEST(MergeIntoEntriesWithId, PatchesEveryEntryWithTheTextIdAndNoOther) {
  Json entries = Json::parse(R"([
    {"id": "a", "name": "one"}, {"id": "A", "name": "two"}, {"name": "no id"},
    {"id": 7, "name": "number"}, {"id": "a", "name": "three"}])");
  EXPECT_TRUE(merge_into_entries_with_id(entries, "a", Json{{"name", "x"}}));
  EXPECT_EQ(entries, Json::parse(R"([
    {"id": "a", "name": "x"}, {"id": "A", "name": "two"}, {"name": "no id"},
    {"id": 7, "name": "number"}, {"id": "a", "name": "x"}])"));
  EXPECT_FALSE(merge_into_entries_with_id(entries, "7", Json{{"name", "y"}}));
  EXPECT_FALSE(merge_into_entries_with_id(entries, "", Json{{"name", "y"}}));
  EXPECT_EQ(entries[3]["name"], "number");
}

class CollectionUpdateTest : public testing::SettingsCommandTest {
protected:
  CollectionUpdateTest() { listen(); }

  // The listeners belong to the store that is in the state at that moment. A test that puts in
  // another store has to call this again, or its counts stay at zero.
  void listen() {
    state->settings->add_problem_listener([this](const std::string& m) { problems.push_back(m); });
    state->settings->add_change_listener([this](const Settings&, const Settings&) { ++changes; });
  }
  // One pass with a fixed partial, whatever the current document holds.
  SettingsUpdateOutcome pass(Json partial) {
    return update_settings_with(*state->settings, [&](const Settings&) { return partial; });
  }

  vorma::testing::LogCapture logs;
  std::vector<std::string> problems;
  int changes = 0;
};

TEST_F(CollectionUpdateTest, AnAcceptedPassSwapsWritesTellsAndEmitsOnce) {
  Settings value = default_settings();
  value.llm.prompts = {NamedPrompt{.id = "p", .name = "P", .body = "b"}};
  value.llm.summary_prompt_id = "p";
  use_settings(value);
  listen();
  const auto before = state->settings->snapshot();

  // The builder sees the document the pass starts from.
  const auto outcome = update_settings_with(*state->settings, [&](const Settings& current) {
    // Compares addresses, not contents: the builder is given the very snapshot that was current,
    // not a copy.
    EXPECT_EQ(&current, before.get());
    return Json{{"llm", {{"profiles", Json::array()}}}};
  });
  EXPECT_FALSE(outcome.rejected);
  EXPECT_FALSE(outcome.error);
  EXPECT_EQ(outcome.before, before);
  EXPECT_EQ(outcome.after, state->settings->snapshot());
  EXPECT_TRUE(outcome.after->llm.profiles.empty());
  EXPECT_EQ(outcome.after->llm.prompts, value.llm.prompts);
  EXPECT_EQ(outcome.after->llm.summary_prompt_id, "p");
  // The merge does not tidy up references: the profile list is now empty, yet the chosen profile
  // id is still "local", because the partial did not mention it.
  EXPECT_EQ(outcome.after->llm.summary_profile_id, "local");
  EXPECT_EQ(read_file(file()), settings_file_text(*outcome.after));
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(count_events("settings:changed"), 0u); // only the tail emits

  auto answer = finish_collection_update(app, outcome);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(*answer, settings_to_json(*outcome.after));
  ASSERT_EQ(shell.emitted().size(), 1u);
  EXPECT_EQ(shell.emitted()[0].event, "settings:changed");
  EXPECT_EQ(shell.emitted()[0].payload, *answer);
}

TEST_F(CollectionUpdateTest, ARejectedPassLeavesSnapshotAndFileAndFailsTheCommand) {
  // An accepted pass first, so that there is a file whose text can be compared after the rejected
  // one. It also counts as a change, hence the reset below.
  ASSERT_FALSE(pass(Json{{"uiScale", 120}}).rejected);
  const std::string on_disk = read_file(file());
  const auto before = state->settings->snapshot();
  changes = 0;

  const auto outcome = pass(Json{{"llm", {{"profiles", "not a list"}}}});
  ASSERT_TRUE(outcome.rejected);
  ASSERT_TRUE(outcome.error);
  EXPECT_TRUE(outcome.error->starts_with(kRejected)) << *outcome.error;
  // Shared pointers compare by address, so this also shows that no new snapshot was installed.
  EXPECT_EQ(outcome.after, before);
  EXPECT_EQ(outcome.before, before);
  EXPECT_EQ(state->settings->snapshot(), before);
  EXPECT_EQ(read_file(file()), on_disk);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(problems, std::vector<std::string>{*outcome.error});
  EXPECT_TRUE(logs.contains("settings::set rejected partial: " + *outcome.error));

  auto answer = finish_collection_update(app, outcome);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, *outcome.error);
  EXPECT_EQ(count_events("settings:changed"), 0u);
  // The store's listeners reported the problem during the pass; the tail adds neither a second
  // report nor a changed event.
  EXPECT_EQ(count_events("settings:persist-failed"), 1u);
}

TEST_F(CollectionUpdateTest, TheTailPutsTheCommandsVerdictFirstThenTheRejection) {
  const auto accepted = pass(Json::object());
  // Made by hand, because `update_settings_with` puts a reason into each rejection and so never
  // yields this combination.
  SettingsUpdateOutcome rejected_without_reason = accepted;
  rejected_without_reason.rejected = true;
  rejected_without_reason.error.reset();

  auto own = finish_collection_update(app, accepted, std::string("no prompt with id x"));
  ASSERT_FALSE(own);
  EXPECT_EQ(own.error().message, "no prompt with id x");
  auto bare = finish_collection_update(app, rejected_without_reason);
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().message, kSettingsUpdateRejected);
  EXPECT_TRUE(shell.emitted().empty());
}

TEST_F(CollectionUpdateTest, AnUnwritableFileKeepsTheChangeAndReportsTheWriteError) {
  // Turns the settings path into a folder that is not empty, so a file can neither be written
  // there nor renamed over it.
  std::filesystem::create_directories(file() / "inside");
  const auto outcome = pass(Json{{"uiScale", 120}});
  ASSERT_FALSE(outcome.rejected);
  ASSERT_TRUE(outcome.error);
  EXPECT_TRUE(outcome.error->starts_with("write ")) << *outcome.error;
  EXPECT_EQ(state->settings->snapshot()->ui_scale, 120u);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(problems, std::vector<std::string>{*outcome.error});
  EXPECT_TRUE(logs.contains("Failed to persist settings.json: " + *outcome.error));

  // The command succeeds; the page has heard of the write error already.
  auto answer = finish_collection_update(app, outcome);
  ASSERT_TRUE(answer) << answer.error().message;
  const auto events = shell.emitted();
  // The order matters as well: the write error was sent during the pass, the changed document only
  // by the tail.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, "settings:persist-failed");
  EXPECT_EQ(events[0].payload, OrderedJson(*outcome.error));
  EXPECT_EQ(events[1].event, "settings:changed");
  EXPECT_EQ(events[1].payload["uiScale"], 120);
}

// The store is told to hold back the `llm` section found on disk. The `uiScale` pass gives no
// notice, the first `llm` pass gives one and the second adds none, so the list ends with a single
// entry.
TEST_F(CollectionUpdateTest, AHeldBackLlmSectionGivesItsNoticeOncePerRun) {
  const Json on_disk_llm = {{"provider", "openAi"}, {"model", "gpt"}};
  state->settings = std::make_shared<SettingsStore>(
      file(), default_settings(),
      SettingsStore::Options{.frozen = {.llm = on_disk_llm, .actions = std::nullopt},
                             .keep_unreadable_file = false});
  listen();

  ASSERT_FALSE(pass(Json{{"uiScale", 120}}).rejected);
  EXPECT_TRUE(problems.empty()) << "an unrelated key gives no notice";
  ASSERT_FALSE(pass(Json{{"llm", {{"summaryPromptId", "p"}}}}).rejected);
  ASSERT_FALSE(pass(Json{{"llm", {{"profiles", Json::array()}}}}).rejected);
  EXPECT_EQ(problems, std::vector<std::string>{std::string(kLlmFrozenNotice)});
  // The change lives in memory; the file keeps the held-back section.
  EXPECT_TRUE(state->settings->snapshot()->llm.profiles.empty());
  EXPECT_EQ(Json::parse(read_file(file()))["llm"], on_disk_llm);
}

TEST_F(CollectionUpdateTest, AnEmptyPartialStillRewritesTheFileAndEmits) {
  // The store does not read this text back: the pass replaces it with the document in memory, so
  // the 120 written here does not survive.
  write_file(file(), "{\"uiScale\": 120}");
  const auto before = state->settings->snapshot();
  const auto outcome = pass(Json::object());
  ASSERT_FALSE(outcome.rejected);
  EXPECT_EQ(*outcome.after, *before);
  // Equal contents under a different address; code that compares snapshot pointers sees a change
  // here.
  EXPECT_NE(outcome.after, before); // a new snapshot all the same
  EXPECT_EQ(read_file(file()), settings_file_text(*before));
  EXPECT_EQ(changes, 1);
  ASSERT_TRUE(finish_collection_update(app, outcome));
  EXPECT_EQ(count_events("settings:changed"), 1u);
}

TEST_F(CollectionUpdateTest, ConcurrentPassesLoseNoChange) {
  // Each pass appends to the list it finds; without the lock around the
  // builder two passes would start from the same list and one append be lost.
  constexpr int kPasses = 16;
  std::vector<std::thread> threads;
  // Arrays replace arrays, so each thread must return the full list it found plus its own entry.
  // The ids 0 to 15 differ, and `i` is captured by value because the loop goes on while the
  // threads run.
  for (int i = 0; i < kPasses; ++i)
    threads.emplace_back([this, i] {
      update_settings_with(*state->settings, [i](const Settings& current) {
        Json prompts = Json::array();
        for (const auto& p : current.llm.prompts)
          prompts.push_back(Json(named_prompt_to_json(p)));
        prompts.push_back(Json(
            named_prompt_to_json(NamedPrompt{.id = std::to_string(i), .name = "n", .body = "b"})));
        return Json{{"llm", {{"prompts", prompts}}}};
      });
    });
  // The count is final only after the last thread has finished; 16 passes must leave 16 prompts.
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(state->settings->snapshot()->llm.prompts.size(), std::size_t{kPasses});
}

} // namespace
} // namespace vorma::app::settings
