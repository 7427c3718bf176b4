/*
 * Runs the settings store against real files in temporary folders and checks the snapshot, the
 * file text, the log and the listener calls after each update. One fixture records what the
 * listeners hear; a second adds a store whose language-model and action parts are frozen. The
 * broadcast tests at the end use a fake shell to see which events reach the windows.
 */
#include "app/settings/store.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::settings {
namespace {

using vorma::testing::read_file;
using vorma::testing::TempFolder;
using vorma::testing::write_file;

// Only this start of the message is compared; the text after the colon depends on the partial that
// was refused.
constexpr std::string_view kRejected =
    "merged settings failed to deserialize (rejecting partial; in-memory state unchanged): ";

// The listeners are registered in the constructor body, when all members exist. The folder is
// declared before the store, so it is created first and removed last.
class SettingsStoreTest : public ::testing::Test {
protected:
  SettingsStoreTest() {
    store->add_change_listener([this](const Settings& previous, const Settings& current) {
      // Both values are copied, so later checks do not depend on the references a listener
      // receives, which are only good during the call.
      changes.push_back({previous, current});
    });
    store->add_problem_listener(
        [this](const std::string& message) { problems.push_back(message); });
  }

  std::filesystem::path file() const { return dir.path() / "settings.json"; }

  TempFolder dir;
  vorma::testing::LogCapture logs;
  std::unique_ptr<SettingsStore> store =
      std::make_unique<SettingsStore>(dir.path() / "settings.json", default_settings());
  std::vector<std::pair<Settings, Settings>> changes;
  std::vector<std::string> problems;
};

TEST_F(SettingsStoreTest, PartialChangeMergesValidatesPersistsAndTellsListenersOnce) {
  // Keeps the old snapshot alive across the update, so the test can check afterwards that it was
  // not edited.
  const auto before = store->snapshot();
  auto change = store->update_settings(
      Json{{"transcriptLayout", "flow"}, {"notifications", {{"displayDurationMs", 3000}}}});
  ASSERT_TRUE(change) << change.error().message;

  const auto now = store->snapshot();
  // Compares pointers: the result must carry the very object that was installed, not an equal
  // copy.
  EXPECT_EQ(change->current, now);
  EXPECT_EQ(change->previous, before);
  EXPECT_FALSE(change->persist_error);
  // Validated: the prose layout needs its experiment, so rows stay; nested
  // keys not named keep their values.
  EXPECT_EQ(now->transcript_layout, TranscriptLayout::Rows);
  EXPECT_EQ(now->notifications.display_duration_ms, 3000u);
  EXPECT_EQ(now->notifications.position, before->notifications.position);
  EXPECT_EQ(now->notifications.enabled, before->notifications.enabled);
  // The old snapshot is never edited in place.
  EXPECT_EQ(*before, default_settings());

  // The file must hold the validated value, with rows, not the "flow" that was asked for.
  EXPECT_EQ(read_file(file()), settings_file_text(*now));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].first, *before);
  EXPECT_EQ(changes[0].second, *now);
  EXPECT_TRUE(problems.empty());
  // Nothing but the document is left in the folder (no temporary files).
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsStoreTest, PartialThatDoesNotReadLeavesSnapshotAndFileUntouched) {
  // Puts a real document on disk first, so "untouched" is checked against actual content and not a
  // missing file.
  ASSERT_TRUE(store->update_settings(Json{{"uiScale", 120}}));
  const std::string on_disk = read_file(file());
  const auto before = store->snapshot();
  changes.clear();

  const std::vector<Json> partials = {
      Json{{"notifications", nullptr}},               // a required record set to null
      Json::array({1, 2}),                            // not an object: replaces the whole tree
      Json{{"autoStopGracePeriod", 2.5}},             // not a whole number
      Json{{"useCallAppMic", "yes"}},                 // wrong type
      Json{{"llm", {{"profiles", {{{"id", "x"}}}}}}}, // a profile without name
  };
  for (const Json& partial : partials) {
    logs.clear();
    problems.clear();
    auto change = store->update_settings(partial);
    ASSERT_FALSE(change) << partial.dump();
    EXPECT_TRUE(change.error().message.starts_with(kRejected)) << change.error().message;
    // Pointer equality again: a refusal must not install even an equal copy.
    EXPECT_EQ(store->snapshot(), before) << partial.dump();
    EXPECT_EQ(read_file(file()), on_disk);
    EXPECT_TRUE(changes.empty());
    // Exactly one message per refusal, the same text as in the returned error. The list is cleared
    // in each round, so no earlier message can satisfy the check.
    EXPECT_EQ(problems, std::vector<std::string>{change.error().message});
    EXPECT_TRUE(logs.contains("settings::set rejected partial: " + change.error().message));
  }
}

TEST_F(SettingsStoreTest, MergeEdgeCases) {
  // An empty object changes nothing.
  auto same = store->update_settings(Json::object());
  ASSERT_TRUE(same);
  // Also shows that validation leaves the default document as it is.
  EXPECT_EQ(*same->current, default_settings());

  // Lists are replaced whole; the record's other fields stay.
  auto emptied = store->update_settings(Json{{"llm", {{"profiles", Json::array()}}}});
  ASSERT_TRUE(emptied);
  EXPECT_TRUE(emptied->current->llm.profiles.empty());
  EXPECT_EQ(emptied->current->llm.summary_profile_id, "local");

  // null stores null for an optional value.
  auto cleared = store->update_settings(Json{{"audioRetentionDays", nullptr}});
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(cleared->current->audio_retention_days);

  // A key the document does not have never reaches the file.
  ASSERT_TRUE(store->update_settings(Json{{"noSuchKey", "kept?"}}));
  EXPECT_EQ(read_file(file()).find("noSuchKey"), std::string::npos);
}

// Each case makes a different step of the write fail and names the error form expected from it. In
// both, the change must still be installed and the listeners told.
TEST_F(SettingsStoreTest, FailedWriteKeepsTheChangeAndTellsProblemListeners) {
  struct Case {
    const char* name;
    std::function<std::filesystem::path(const TempFolder&)> make_path;
    std::string_view error_start;
  };
  const std::vector<Case> cases = {
      {"folder is a file",
       [](const TempFolder& d) {
         // A plain file stands where the parent folder should be, so creating the folder fails
         // before any document is written.
         write_file(d.path() / "plain", "x");
         return d.path() / "plain" / "settings.json";
       },
       "create_dir_all("},
      {"document is a folder",
       [](const TempFolder& d) {
         // A folder occupies the document's own path, so the finished file cannot be put in its
         // place and the error comes from the write step.
         std::filesystem::create_directories(d.path() / "settings.json" / "inside");
         return d.path() / "settings.json";
       },
       "write "},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    SettingsStore failing(c.make_path(folder), default_settings());
    std::vector<std::string> told;
    int listened = 0;
    failing.add_problem_listener([&](const std::string& m) { told.push_back(m); });
    failing.add_change_listener([&](const Settings&, const Settings&) { ++listened; });
    // The log capture belongs to the fixture and is shared by the cases, so it is emptied before
    // each update.
    logs.clear();

    auto change = failing.update_settings(Json{{"uiScale", 120}});
    ASSERT_TRUE(change) << c.name;
    // The update as a whole succeeds; the failed write shows only in persist_error.
    ASSERT_TRUE(change->persist_error) << c.name;
    EXPECT_TRUE(change->persist_error->starts_with(c.error_start)) << *change->persist_error;
    EXPECT_EQ(failing.snapshot()->ui_scale, 120u) << c.name;
    EXPECT_EQ(listened, 1) << c.name;
    EXPECT_EQ(told, std::vector<std::string>{*change->persist_error}) << c.name;
    EXPECT_TRUE(logs.contains("Failed to persist settings.json: " + *change->persist_error));
  }
}

TEST_F(SettingsStoreTest, CreatesAMissingDataFolderOnTheFirstWrite) {
  SettingsStore nested(dir.path() / "a" / "b" / "settings.json", default_settings());
  // Calls the write step directly, with two folder levels missing and no update around it.
  ASSERT_TRUE(nested.persist_settings(default_settings()));
  EXPECT_EQ(read_file(dir.path() / "a" / "b" / "settings.json"),
            settings_file_text(default_settings()));
}

TEST_F(SettingsStoreTest, MovesAnUnreadableDocumentAsideBeforeTheFirstWrite) {
  write_file(file(), "{ not json");
  SettingsStore kept(file(), default_settings(), {.frozen = {}, .keep_unreadable_file = true});
  ASSERT_TRUE(kept.update_settings(Json{{"uiScale", 110}}));
  // The second update shows that the move happens once: a second move would leave a third entry in
  // the folder.
  ASSERT_TRUE(kept.update_settings(Json{{"uiScale", 120}}));

  const auto names = dir.entries();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[0] == "settings.json" || names[1] == "settings.json");
  const std::string aside = names[0] == "settings.json" ? names[1] : names[0];
  EXPECT_TRUE(aside.starts_with("settings.json.corrupt-")) << aside;
  // The copy keeps the broken text exactly, so nothing the user had is lost.
  EXPECT_EQ(read_file(dir.path() / aside), "{ not json");
  EXPECT_EQ(read_file(file()), settings_file_text(*kept.snapshot()));
}

class FrozenPartsTest : public SettingsStoreTest {
protected:
  const Json legacy_llm = Json{{"provider", "openAi"}, {"model", "gpt"}};
  const Json legacy_actions =
      Json{{"export", {{"lastSaveDirectory", "/old"}}}, {"webhook", {{"url", "https://hook"}}}};
  // Declared after the two legacy values because members are initialised in that order and this
  // one copies them. It uses the same path as the inherited store, which these tests leave idle.
  SettingsStore frozen{
      file(),
      default_settings(),
      {.frozen = {.llm = legacy_llm, .actions = legacy_actions}, .keep_unreadable_file = false}};
  std::vector<std::string> notices;

  void SetUp() override {
    frozen.add_problem_listener([this](const std::string& m) { notices.push_back(m); });
  }
  Json on_disk() const { return Json::parse(read_file(file())); }
};

TEST_F(FrozenPartsTest, FileKeepsTheFrozenPartsInTheirOnDiskForm) {
  // "export" is also a key of the current document, so the partial changes memory to "/new" while
  // the frozen object keeps "/old" in the file.
  ASSERT_TRUE(frozen.update_settings(Json{{"export", {{"lastSaveDirectory", "/new"}}}}));
  const Json disk = on_disk();
  EXPECT_EQ(disk["llm"], legacy_llm);
  EXPECT_FALSE(disk.contains("postMeetingActions"));
  EXPECT_EQ(disk["export"], legacy_actions["export"]);
  EXPECT_EQ(disk["webhook"], legacy_actions["webhook"]);
  // In memory the change applies.
  EXPECT_EQ(frozen.snapshot()->export_settings.last_save_directory, "/new");
}

TEST_F(FrozenPartsTest, EachNoticeIsSentOnceAndOnlyForItsPart) {
  ASSERT_TRUE(frozen.update_settings(Json{{"uiScale", 120}}));
  // A change outside the frozen parts sends no notice and does not use up the right to send one
  // later.
  EXPECT_TRUE(notices.empty());

  // One change touching both parts: the post-meeting-action notice comes first.
  const Json action = {{"id", "a1"},
                       {"name", "Folder"},
                       {"destination", {{"kind", "folder"}}},
                       {"payload", {{"format", "document"}}}};
  ASSERT_TRUE(frozen.update_settings(
      Json{{"postMeetingActions", {action}}, {"llm", {{"summaryPromptId", "p"}}}}));
  EXPECT_EQ(notices, (std::vector<std::string>{std::string(kActionsFrozenNotice),
                                               std::string(kLlmFrozenNotice)}));

  ASSERT_TRUE(frozen.update_settings(Json{{"llm", {{"summaryPromptId", "q"}}}}));
  ASSERT_TRUE(frozen.update_settings(Json{{"postMeetingActions", Json::array()}}));
  // Both parts changed once more, yet the count stays at two because each flag was set by the
  // earlier change.
  EXPECT_EQ(notices.size(), 2u);
  EXPECT_EQ(on_disk()["llm"], legacy_llm);
}

TEST_F(FrozenPartsTest, ClearingThePendingMoveWritesActionsAgain) {
  // The call hands back the frozen object it removed, so a caller can still use it.
  EXPECT_EQ(frozen.clear_pending_credential_move(), legacy_actions);
  EXPECT_FALSE(frozen.actions_frozen());
  EXPECT_TRUE(frozen.llm_frozen());
  // Clearing does not write, so any update will do to bring the file back to its current form.
  ASSERT_TRUE(frozen.update_settings(Json{{"uiScale", 120}}));
  const Json disk = on_disk();
  // The key returns with the in-memory list, which is empty by default.
  EXPECT_EQ(disk["postMeetingActions"], Json::array());
  EXPECT_FALSE(disk.contains("webhook"));
}

TEST_F(SettingsStoreTest, ListenersRunInOrderAndMayReadButNotReenterTheStore) {
  std::vector<std::string> order;
  std::optional<std::uint32_t> seen;
  // Starts as a failure with its own text, because Result needs a value here. The order check
  // below proves that the second listener ran and replaced it.
  Result<SettingsChange> nested = fail("not called");
  store->add_change_listener([&](const Settings&, const Settings&) {
    order.push_back("first");
    // The new value must already be readable here, since the snapshot is installed before the
    // listeners are called.
    seen = store->snapshot()->ui_scale;
  });
  const auto second = store->add_change_listener([&](const Settings&, const Settings&) {
    order.push_back("second");
    nested = store->update_settings(Json{{"uiScale", 90}});
  });
  ASSERT_TRUE(store->update_settings(Json{{"uiScale", 120}}));
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(seen, 120u);
  ASSERT_FALSE(nested); // refused instead of deadlocking
  // The refused inner update asked for 90; the outer value must stand.
  EXPECT_EQ(store->snapshot()->ui_scale, 120u);

  store->remove_change_listener(second);
  order.clear();
  // Also proves that the outer update cleared its thread mark, as this thread would otherwise be
  // refused again.
  ASSERT_TRUE(store->update_settings(Json{{"uiScale", 130}}));
  EXPECT_EQ(order, std::vector<std::string>{"first"});
}

// Readers always see one whole installed value, never a mix of two updates.
TEST_F(SettingsStoreTest, ReadersSeeWholeValuesWhileUpdatesRun) {
  // Sets up the rule the reader checks: scale minus 75 equals the grace period. Every later update
  // keeps it, so a mismatch can only come from a mix of two values.
  ASSERT_TRUE(store->update_settings(Json{{"uiScale", 75}, {"autoStopGracePeriod", 0}}));
  changes.clear();
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop.load()) {
      auto now = store->snapshot();
      const std::uint32_t scale = now->ui_scale.value_or(75);
      if (scale - 75 != now->auto_stop_grace_period) torn.fetch_add(1);
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < 2; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < 30; ++i) {
        // Keeps k between 0 and 30. Writer 0 goes from 0 to 29; writer 1 starts at 7, reaches 30
        // at i = 23 and wraps to 0 at i = 24, so the two write different values at the same step.
        const int k = (i + w * 7) % 31;
        (void)store->update_settings(Json{{"uiScale", 75 + k}, {"autoStopGracePeriod", k}});
      }
    });
  for (auto& t : writers)
    t.join();
  // The reader is stopped only after both writers have joined, so it runs alongside all of their
  // updates.
  stop = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  // Two writers with 30 updates each make 60 calls. The listener appends without a lock of its own
  // because the update lock lets one update run at a time.
  EXPECT_EQ(changes.size(), 60u);
  // File and snapshot agree at the end because each update writes before the next one may start.
  EXPECT_EQ(read_file(file()), settings_file_text(*store->snapshot()));
}

TEST(SettingsBroadcast, SendsTheWholeDocumentOnce) {
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  TempFolder dir;
  SettingsStore store(dir.path() / "settings.json", default_settings());
  emit_persist_failures(store, app);

  auto change = store.update_settings(Json{{"uiScale", 120}});
  ASSERT_TRUE(change);
  commit_settings_change(app, *change);
  auto events = shell.emitted();
  // Only commit_settings_change sends; the update itself and its change listeners leave the
  // windows alone.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "settings:changed");
  // No target means the event goes to every window.
  EXPECT_FALSE(events[0].target);
  EXPECT_EQ(events[0].payload, settings_to_json(*store.snapshot()));

  // Calls the listeners directly, so the forwarding is tested without having to break a write.
  store.notify_settings_listeners("disk full");
  events = shell.emitted();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].event, "settings:persist-failed");
  EXPECT_EQ(events[1].payload, "disk full");
}

TEST(SettingsBroadcast, ServiceUpdatesSendTheDocumentEvenWhenRefused) {
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  TempFolder dir;
  SettingsStore store(dir.path() / "settings.json", default_settings());

  ASSERT_TRUE(update_and_broadcast(app, store, Json{{"agentLeftNoticeShown", true}}));
  // A number where a boolean belongs is refused, but the event is still sent.
  EXPECT_FALSE(update_and_broadcast(app, store, Json{{"agentLeftNoticeShown", 3}}));
  const auto events = shell.emitted();
  ASSERT_EQ(events.size(), 2u);
  // The first event can be compared with the store's final value because the refused second update
  // changed nothing.
  EXPECT_EQ(events[0].payload, settings_to_json(*store.snapshot()));
  EXPECT_EQ(events[1].payload, events[0].payload);
  EXPECT_TRUE(store.snapshot()->agent_left_notice_shown);
}

} // namespace
} // namespace vorma::app::settings
