/*
 * Checks the path from executable and window to application, then from application to settings and
 * panel choices, and last the rule for a live meeting. The window tests run on a fake desktop and
 * a table of made-up processes, so their results don't depend on what runs on the machine. The
 * settings tests share one set of globals and overrides, which each test gets fresh and may
 * change. Only the tests that use this process's own pid touch a real process id.
 */
#include "app/dictation/target_app.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>

#include "app/dictation/internal/target_lookup.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "platform/input/testing/fake_desktop.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::dictation {
namespace {

using input::TopLevelWindow;
using input::testing::FakeDesktopWindows;

// The same value the code compares against to recognise its own windows, so the tests can place
// this program on the fake desktop.
const std::uint32_t kOwnPid = static_cast<std::uint32_t>(::getpid());

// Runs path_file_name and target_for_path on the same inputs, because both must agree on when a
// path names no application.
TEST(TargetForPath, NamesTheApplicationAfterItsExecutable) {
  struct Case {
    std::string path;
    std::optional<std::string> app_id;
    // Compared only when an app id is expected; the empty names in the last two rows just fill the
    // field.
    std::string name;
  };
  // The ids keep ".exe" while the display names lose it, and the names keep the case of the file.
  // The first row uses backslashes, so it also proves that a Windows path splits correctly on this
  // platform.
  const Case cases[] = {
      {R"(C:\Program Files\App\APP.EXE)", "app.exe", "APP"},
      {"/usr/lib/firefox-esr/firefox-esr", "firefox-esr", "firefox-esr"},
      {"/opt/Tools/Code", "code", "Code"},
      {"/opt/wine/Notepad.exe", "notepad.exe", "Notepad"},
      {"/usr/bin/.exe", ".exe", ".exe"}, // nothing left to name once ".exe" goes
      {"/usr/bin/", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(path_file_name(c.path), c.app_id);
    const auto target = target_for_path(c.path);
    // Has to be an ASSERT: it ends the test on a mismatch, so the dereference of `c.app_id` below
    // can't meet an empty value.
    ASSERT_EQ(target.has_value(), c.app_id.has_value());
    if (!target) continue;
    EXPECT_EQ(target->app_id, *c.app_id);
    EXPECT_EQ(target->name, c.name);
    EXPECT_EQ(target->path, c.path);
    EXPECT_FALSE(target->icon);
  }
}

// Reads the real executable of the running test, so it holds only while the test binary is called
// vorma_app_tests. Renaming the build target means changing both strings.
TEST(TargetForPid, ReadsTheExecutableOfARunningProcess) {
  const auto self = target_for_pid(kOwnPid);
  ASSERT_TRUE(self);
  EXPECT_EQ(self->app_id, "vorma_app_tests");
  ASSERT_TRUE(self->path);
  EXPECT_TRUE(self->path->ends_with("/vorma_app_tests"));
  EXPECT_FALSE(target_for_pid(0));
}

// Supplies a fake desktop and a lookup that maps pids to paths from a table. Paths still go
// through target_for_path, so ids and names are derived by the real code.
class WindowsTest : public ::testing::Test {
protected:
  WindowsTest() {
    // Reads `paths` at call time through `this`, so a test may change the table after
    // construction. A pid that isn't listed acts like a process that has ended.
    lookup = [this](std::uint32_t pid) -> std::optional<DictationTarget> {
      auto it = paths.find(pid);
      if (it == paths.end()) return std::nullopt;
      return target_for_path(it->second);
    };
  }
  // Windows are appended, so the order of the calls is the stacking order the walks are expected
  // to follow.
  void show(TopLevelWindow window) { desktop.windows.push_back(std::move(window)); }

  FakeDesktopWindows desktop;
  // Pids 10 and 11 share one executable, to show that two processes of an app count as one. Pid 40
  // carries ".exe" for the matching test, and 99 is left out on purpose.
  std::map<std::uint32_t, std::string> paths = {
      {10, "/usr/bin/editor"}, {11, "/usr/bin/editor"},       {20, "/usr/bin/terminal"},
      {30, "/usr/bin/player"}, {40, "/opt/wine/Notepad.exe"}, {kOwnPid, "/usr/bin/vorma"},
  };
  TargetLookup lookup;
};

// Moves the foreground through four states: no window, our own window, a window with pid 0, and
// one of another process. Only the last may give a target.
TEST_F(WindowsTest, TheForegroundWindowOfThisProgramIsNoTarget) {
  EXPECT_FALSE(foreground_target_pid(desktop)); // no foreground window at all
  show({.id = 1, .pid = kOwnPid, .switchable = true, .title = "vorma"});
  show({.id = 2, .pid = 0, .switchable = true, .title = "nobody's"});
  show({.id = 3, .pid = 20, .switchable = true, .title = "Terminal"});
  desktop.foreground = 1;
  EXPECT_FALSE(foreground_target_pid(desktop));
  EXPECT_FALSE(frontmost_target(desktop, lookup));
  // The overload with the real lookup is used just for our own window. The pid is rejected before
  // any lookup, so the result can't depend on the machine; pid 20 might be a real process there.
  EXPECT_FALSE(frontmost_target(desktop));
  desktop.foreground = 2;
  EXPECT_FALSE(foreground_target_pid(desktop));
  desktop.foreground = 3;
  EXPECT_EQ(foreground_target_pid(desktop), 20u);
  EXPECT_EQ(frontmost_target(desktop, lookup)->app_id, "terminal");
}

// Of eight windows two apps remain. Window 1 is ours, 3 isn't switchable, 5 repeats the editor
// under another pid, 6 has no pid, 7 has a pid the lookup doesn't know, and 8 has pid 0.
TEST_F(WindowsTest, RunningAppsListEachSwitchableAppOnceInStackingOrder) {
  show({.id = 1, .pid = kOwnPid, .switchable = true, .title = "vorma"});
  show({.id = 2, .pid = 10, .switchable = true, .title = "Editor one"});
  show({.id = 3, .pid = 30, .switchable = false, .title = "Player"}); // a tool window
  show({.id = 4, .pid = 20, .switchable = true, .title = "Terminal"});
  show({.id = 5, .pid = 11, .switchable = true, .title = "Editor two"});
  show({.id = 6, .pid = std::nullopt, .switchable = true, .title = "unattributed"});
  show({.id = 7, .pid = 99, .switchable = true, .title = "process gone"});
  show({.id = 8, .pid = 0, .switchable = true, .title = "no process"});

  std::vector<std::string> ids;
  // Id and name are joined so that one comparison checks both, along with the order and the count.
  for (const auto& app : list_running_apps(desktop, lookup))
    ids.push_back(app.app_id + "/" + app.name);
  EXPECT_EQ(ids, (std::vector<std::string>{"editor/editor", "terminal/terminal"}));
}

TEST_F(WindowsTest, TheTargetWindowIsTheFirstSwitchableWindowOfTheApp) {
  show({.id = 1, .pid = 30, .switchable = false, .title = "Player"});
  show({.id = 2, .pid = 10, .switchable = false, .title = "Editor dialog"});
  show({.id = 3, .pid = 10, .switchable = true, .title = "Editor"});
  show({.id = 4, .pid = 11, .switchable = true, .title = "Editor two"});
  show({.id = 5, .pid = 40, .switchable = true, .title = "Notepad"});
  // Window 2 belongs to the same process but isn't switchable, so the walk must go on to 3 and
  // stop before 4, which would match as well.
  EXPECT_EQ(find_target_window(desktop, "editor", lookup), 3u);
  EXPECT_FALSE(find_target_window(desktop, "player", lookup)); // never switchable
  EXPECT_FALSE(find_target_window(desktop, "gone", lookup));
  // An id from the other system matches with or without ".exe".
  EXPECT_EQ(find_target_window(desktop, "notepad", lookup), 5u);
  EXPECT_EQ(find_target_window(desktop, "notepad.exe", lookup), 5u);
}

settings::NamedPrompt prompt(std::string id, std::string body, settings::PromptKind kind) {
  return {.id = std::move(id), .name = "name", .body = std::move(body), .kind = kind};
}

// An empty optional leaves that field to the global setting; an explicit false is a real override.
// The app name simply repeats the id, as these tests don't look at it.
settings::DictationAppOverride app_override(std::string id, std::vector<std::string> app_ids,
                                            std::optional<bool> cleanup_enabled,
                                            std::optional<std::string> profile_id,
                                            std::optional<std::string> prompt_id,
                                            std::optional<bool> auto_paste) {
  settings::DictationAppOverride entry;
  entry.id = std::move(id);
  for (auto& app_id : app_ids)
    entry.apps.push_back({.app_id = app_id, .app_name = app_id});
  entry.cleanup_enabled = cleanup_enabled;
  entry.cleanup_profile_id = std::move(profile_id);
  entry.cleanup_prompt_id = std::move(prompt_id);
  entry.auto_paste = auto_paste;
  return entry;
}

// Global settings with clean-up and auto-paste on, plus four overrides that each set only some
// fields, so a value taken from the wrong source shows up in the result.
class AppSettingsTest : public ::testing::Test {
protected:
  AppSettingsTest() {
    s.dictation_cleanup_enabled = true;
    s.dictation_cleanup_profile_id = "profile-global";
    s.dictation_cleanup_prompt_id = "prompt-global";
    s.dictation_auto_paste = true;
    // The spaces around "tidy it" are deliberate: the body must come back untrimmed.
    s.llm.prompts = {
        prompt("summary-1", "summarise", settings::PromptKind::Summary),
        prompt("prompt-global", " tidy it ", settings::PromptKind::DictationCleanup),
        prompt("prompt-code", "code words", settings::PromptKind::DictationCleanup),
    };
    s.dictation_app_overrides = {
        app_override("o1", {"term", "code"}, false, {}, {}, {}),
        app_override("o2", {"notes"}, {}, "profile-notes", "summary-1", false),
        // Never reached for "code": the first override that lists an app wins.
        app_override("o3", {"code"}, {}, {}, "prompt-code", false),
        app_override("o4", {"word.exe"}, {}, {}, "prompt-code", {}),
    };
  }
  // Turns the optional into the pointer the function expects. It points into the parameter, which
  // lives until the call has returned.
  EffectiveDictationSettings resolve(std::optional<std::string> app_id) {
    return resolve_app_settings(s, app_id ? &*app_id : nullptr);
  }
  settings::Settings s;
};

TEST_F(AppSettingsTest, EachFieldFallsBackToTheGlobalSettingOnItsOwn) {
  const EffectiveDictationSettings global{.cleanup_profile_id = "profile-global",
                                          .cleanup_prompt = " tidy it ",
                                          .cleanup_enabled = true,
                                          .auto_paste = true};
  EXPECT_EQ(resolve(std::nullopt), global);
  EXPECT_EQ(resolve("unknown"), global);

  // Override o1 sets only the switch, so profile, prompt and auto-paste must stay global. If o3
  // were merged in as well, the prompt would become "code words" and auto-paste false.
  auto code = global;
  code.cleanup_enabled = false;
  EXPECT_EQ(resolve("code"), code);

  // A summary prompt is no clean-up prompt, even when an override names it.
  EXPECT_EQ(resolve("notes"), (EffectiveDictationSettings{.cleanup_profile_id = "profile-notes",
                                                          .cleanup_prompt = std::nullopt,
                                                          .cleanup_enabled = true,
                                                          .auto_paste = false}));
  // Overrides written on the other system carry ".exe".
  EXPECT_EQ(resolve("word").cleanup_prompt, "code words");
}

// "summary-1" exists but has the wrong kind, "missing" doesn't exist, and an empty id names
// nothing; all three give the same empty result.
TEST_F(AppSettingsTest, CleanupPromptsAreLookedUpByIdAndKind) {
  EXPECT_EQ(find_cleanup_prompt(s, "prompt-code"), "code words");
  EXPECT_FALSE(find_cleanup_prompt(s, "summary-1"));
  EXPECT_FALSE(find_cleanup_prompt(s, "missing"));
  EXPECT_FALSE(find_cleanup_prompt(s, std::nullopt));
}

TEST_F(AppSettingsTest, PanelChoicesFollowTheSettingsUnlessTheUserChose) {
  using V = DictationVariant;
  using D = DictationDestination;
  const auto full = settings::DictationPanelMode::Full;
  const auto streamlined = settings::DictationPanelMode::Streamlined;
  struct Case {
    const char* name;
    EffectiveDictationSettings effective;
    std::optional<V> variant;
    std::optional<D> destination;
    PanelChoices expected;
  };
  // Has no prompt, yet refining is expected to be possible: only the switch and the profile count.
  const EffectiveDictationSettings can_clean{.cleanup_profile_id = "p",
                                             .cleanup_prompt = std::nullopt,
                                             .cleanup_enabled = true,
                                             .auto_paste = true};
  // The switch is on but there is no profile, so this fails the other half of the condition.
  // Auto-paste is off to make the clipboard the default destination.
  const EffectiveDictationSettings no_profile{.cleanup_profile_id = std::nullopt,
                                              .cleanup_prompt = std::nullopt,
                                              .cleanup_enabled = true,
                                              .auto_paste = false};
  // The expected values follow the field order of PanelChoices: variant, destination, can_refine,
  // panel_mode. Reordering that struct would change what these rows mean.
  const Case cases[] = {
      {"clean-up possible", can_clean, {}, {}, {V::Refined, D::App, true, full}},
      {"spoken chosen",
       can_clean,
       V::AsSpoken,
       D::Clipboard,
       {V::AsSpoken, D::Clipboard, true, full}},
      {"refined without a profile",
       no_profile,
       V::Refined,
       {},
       {V::AsSpoken, D::Clipboard, false, full}},
      {"app chosen with auto-paste off",
       no_profile,
       {},
       D::App,
       {V::AsSpoken, D::App, false, full}},
      {"mode passes through", can_clean, {}, {}, {V::Refined, D::App, true, streamlined}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The mode passed in is taken from the expected row, so the last row checks that Streamlined
    // comes out unchanged.
    EXPECT_EQ(panel_choices(c.effective, c.variant, c.destination, c.expected.panel_mode),
              c.expected);
  }
}

// Joins both steps for "code". The global profile survives, but the override's false switch blocks
// refining, so the user's Refined becomes AsSpoken. Auto-paste is still the global true, which
// gives App.
TEST_F(AppSettingsTest, AnOverrideThatOnlyTurnsCleanupOffLeavesNothingToRefine) {
  const auto choices = panel_choices(resolve("code"), DictationVariant::Refined, std::nullopt,
                                     settings::DictationPanelMode::Full);
  EXPECT_FALSE(choices.can_refine);
  EXPECT_EQ(choices.variant, DictationVariant::AsSpoken);
  EXPECT_EQ(choices.destination, DictationDestination::App);
}

TEST_F(AppSettingsTest, WithoutOverridesOrAutoPasteTheTextGoesToTheClipboard) {
  s.dictation_app_overrides.clear();
  s.dictation_auto_paste = false;
  const auto mode = settings::DictationPanelMode::Full;
  // With the overrides cleared, "code" resolves to the globals alone, and auto-paste is off there.
  // The second check shows that the user's own choice still beats that default.
  EXPECT_EQ(panel_choices(resolve("code"), {}, {}, mode).destination,
            DictationDestination::Clipboard);
  EXPECT_EQ(panel_choices(resolve("code"), {}, DictationDestination::App, mode).destination,
            DictationDestination::App);
}

// Each step builds on the state left by the one before, so their order matters: no state, no
// meeting, a start under way, an import, and finally a live recording.
TEST(RecordingMeetingId, OnlyALiveRecordingHasOne) {
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  EXPECT_FALSE(recording_meeting_id(app)); // no state yet

  auto state = std::make_shared<AppState>();
  state->session = std::make_shared<session::SessionRegistry>();
  app.register_state(state);
  EXPECT_FALSE(recording_meeting_id(app));

  // Locks the session for one change and lets go on return, so that recording_meeting_id can take
  // the lock itself in the check that follows.
  auto edit = [&](auto change) {
    auto session = state->session->lock_session();
    change(*session);
  };
  // "m-start" exists only inside the starting slot, and a meeting that is still starting must not
  // be reported.
  edit([](session::SessionState& s) {
    s.starting_slot = session::StartRequest{
        .kind = 0, .label = std::nullopt, .meeting_id = "m-start", .source = "tray"};
  });
  EXPECT_FALSE(recording_meeting_id(app));

  edit([](session::SessionState& s) {
    s.starting_slot.reset();
    s.meeting_id = "m-import"; // an imported file goes live without a live mark
  });
  EXPECT_FALSE(recording_meeting_id(app));

  // The starting slot was cleared in the step before, so a meeting id together with a nonzero live
  // mark now meets all the conditions.
  edit([](session::SessionState& s) {
    s.meeting_id = "m-live";
    s.live_mark = 1700000000.0;
  });
  EXPECT_EQ(recording_meeting_id(app), "m-live");
}

} // namespace
} // namespace vorma::app::dictation
