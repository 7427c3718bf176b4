/*
 * Exercises the registry against a fake facility that records calls, can hold or refuse chosen
 * accelerators, and plays key presses on request. A table of cases covers each way a registration
 * can end, with its slot and log line. The other tests follow sequences, where an earlier
 * registration or failure changes what the next call does, and check the status JSON, the
 * accelerators wanted by the settings, the extra shortcuts and the Escape latch.
 */
#include "app/hotkey/hotkey_registry.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/hotkey/hotkey_commands.h"
#include "app/settings/settings.h"
#include "platform/input/testing/fake_shortcuts.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::hotkey {
namespace {

using input::testing::FakeShortcuts;
using recording::KeyState;

class HotkeyRegistryTest : public ::testing::Test {
protected:
  // Returns a copy made under the lock the sink also takes, so a test can compare it without
  // holding the mutex.
  std::vector<std::pair<HotkeyAction, KeyState>> heard() {
    std::lock_guard lock(mutex);
    return actions;
  }

  std::shared_ptr<FakeShortcuts> shortcuts = std::make_shared<FakeShortcuts>();
  std::mutex mutex;
  std::vector<std::pair<HotkeyAction, KeyState>> actions;
  // Declared after `mutex` and `actions`, which its sink uses, so it is built after them and
  // destroyed before them.
  HotkeyRegistry registry{shortcuts, [this](HotkeyAction action, KeyState state) {
                            std::lock_guard lock(mutex);
                            actions.emplace_back(action, state);
                          }};
};

// One registration and its expected end. An empty `warning` means no warning may be logged;
// otherwise it is the message to expect, compared in full.
struct SlotCase {
  std::string name;
  HotkeyAction action;
  std::optional<std::string> accelerator;
  HotkeySlot slot;
  // Part of the warning logged for a failure.
  std::string warning = "";
};

// Takes the fake and the registry from the plain fixture; `WithParamInterface` adds `GetParam`
// without bringing in a second `Test` base.
class RegisterHotkey : public HotkeyRegistryTest, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(RegisterHotkey, EndsInTheSlotItsOutcomeNames) {
  const SlotCase& c = GetParam();
  // Both obstacles are set up for every case, but they affect just the two cases that ask for
  // these accelerators.
  shortcuts->hold_elsewhere("Control+Alt+H");
  shortcuts->refuse("Control+NumEq", "No key of this keyboard types NumEq");

  vorma::testing::LogCapture logs;
  registry.register_hotkey(c.action, c.accelerator);
  EXPECT_EQ(registry.slot(c.action), c.slot);
  // Other levels are allowed here, since a successful registration writes an info line.
  if (c.warning.empty()) {
    for (const auto& line : logs.lines())
      EXPECT_NE(line.level, log::Level::Warn) << line.message;
    return;
  }
  const auto lines = logs.lines();
  // Exactly one line: the slot starts unset, so there is nothing to give back and no
  // "unregistered" line comes before the warning.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, log::Level::Warn);
  EXPECT_EQ(lines[0].target, "vorma_app::hotkey::registry");
  EXPECT_EQ(lines[0].message, c.warning);
}

// The last argument turns each case's name into its test name, so names must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegisterHotkey,
    ::testing::Values(
        SlotCase{"Registers", HotkeyAction::RecordingToggle, "Control+Shift+R",
                 SlotRegistered{"Control+Shift+R"}},
        // The slot keeps the text as the settings hold it.
        SlotCase{"KeepsTheSettingsSpelling", HotkeyAction::Screenshot, "ctrl+shift+s",
                 SlotRegistered{"ctrl+shift+s"}},
        SlotCase{"AbsentIsUnset", HotkeyAction::RecordingToggle, std::nullopt, SlotUnset{}},
        SlotCase{"EmptyIsUnset", HotkeyAction::Dictation, "", SlotUnset{}},
        SlotCase{"FnCannotDictate", HotkeyAction::Dictation, "Fn",
                 SlotFailed{"Fn", HotkeyFailureReason::Invalid},
                 "Global hotkey 'Fn' not registered (This shortcut can't be used): the fn tap "
                 "did not start"},
        // Only dictation knows Fn; for the others it is an unknown key.
        SlotCase{"FnElsewhereGoesToTheParser", HotkeyAction::RecordingToggle, "Fn",
                 SlotFailed{"Fn", HotkeyFailureReason::Invalid},
                 "Global hotkey 'Fn' not registered (This shortcut can't be used): Couldn't "
                 "recognize \"Fn\" as a key in accelerator \"Fn\""},
        SlotCase{"Unparsable", HotkeyAction::Screenshot, "Control+",
                 SlotFailed{"Control+", HotkeyFailureReason::Invalid},
                 "Global hotkey 'Control+' not registered (This shortcut can't be used): "
                 "Accelerator \"Control+\" has an empty part"},
        SlotCase{"HeldByAnotherProgram", HotkeyAction::AssistantStop, "Control+Alt+H",
                 SlotFailed{"Control+Alt+H", HotkeyFailureReason::InUse},
                 "Global hotkey 'Control+Alt+H' not registered (Already in use): Control+Alt+H "
                 "is already registered by another program"},
        SlotCase{"RefusedOtherwise", HotkeyAction::RecordingToggle, "Control+NumEq",
                 SlotFailed{"Control+NumEq", HotkeyFailureReason::Refused},
                 "Global hotkey 'Control+NumEq' not registered (This shortcut can't be used): "
                 "No key of this keyboard types NumEq"}),
    [](const auto& info) { return info.param.name; });

TEST_F(HotkeyRegistryTest, TheLowerSlotKeepsAnAcceleratorTwoActionsWant) {
  registry.register_hotkey(HotkeyAction::RecordingToggle, "Control+Shift+R");
  // Another spelling of the same keys. The facility sees one shortcut and refuses the second
  // holder, while the failed slot keeps the spelling it was given.
  registry.register_hotkey(HotkeyAction::Screenshot, "Ctrl+Shift+R");
  EXPECT_EQ(registry.slot(HotkeyAction::RecordingToggle),
            HotkeySlot(SlotRegistered{"Control+Shift+R"}));
  EXPECT_EQ(registry.slot(HotkeyAction::Screenshot),
            HotkeySlot(SlotFailed{"Ctrl+Shift+R", HotkeyFailureReason::InUse}));
}

TEST_F(HotkeyRegistryTest, TheSameFailureAgainIsOnlyADebugLine) {
  shortcuts->hold_elsewhere("Control+Alt+H");
  // The first failure happens before the capture starts, so its warning is not among the lines
  // counted below.
  registry.register_hotkey(HotkeyAction::RecordingToggle, "Control+Alt+H");

  vorma::testing::LogCapture logs;
  registry.register_hotkey(HotkeyAction::RecordingToggle, "Control+Alt+H");
  const auto lines = logs.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, log::Level::Debug);
  EXPECT_EQ(lines[0].message, "Global hotkey 'Control+Alt+H' still not registered");

  // Another reason for the same accelerator is news again.
  logs.clear();
  shortcuts->release_elsewhere("Control+Alt+H");
  // This text lacks "already registered", so the reason changes from InUse to Refused. The
  // accelerator is the same, but the differing reason is enough for a new warning.
  shortcuts->refuse("Control+Alt+H", "the server said no");
  registry.register_hotkey(HotkeyAction::RecordingToggle, "Control+Alt+H");
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0].level, log::Level::Warn);
}

// Two actions are registered to show that each handler carries its own action, and that events
// arrive in the order they were played.
TEST_F(HotkeyRegistryTest, ARegisteredShortcutCallsItsActionOnPressAndRelease) {
  registry.register_hotkey(HotkeyAction::Dictation, "Alt+Space");
  registry.register_hotkey(HotkeyAction::AssistantStop, "Control+Period");
  ASSERT_TRUE(shortcuts->press("Alt+Space"));
  ASSERT_TRUE(shortcuts->release("Alt+Space"));
  ASSERT_TRUE(shortcuts->press("Control+Period"));
  EXPECT_EQ(heard(), (std::vector<std::pair<HotkeyAction, KeyState>>{
                         {HotkeyAction::Dictation, KeyState::Pressed},
                         {HotkeyAction::Dictation, KeyState::Released},
                         {HotkeyAction::AssistantStop, KeyState::Pressed}}));
}

TEST_F(HotkeyRegistryTest, ReRegisteringGivesTheOldShortcutBackFirst) {
  registry.register_hotkey(HotkeyAction::RecordingToggle, "Control+Shift+R");
  vorma::testing::LogCapture logs;
  registry.register_hotkey(HotkeyAction::RecordingToggle, "Control+Shift+T");
  // The order matters: the old key is given back before the new one is asked for, so the slot does
  // not hold two keys at once.
  EXPECT_EQ(shortcuts->calls(),
            (std::vector<std::string>{"register Control+Shift+R", "unregister Control+Shift+R",
                                      "register Control+Shift+T"}));
  EXPECT_EQ(shortcuts->registered(), std::vector<std::string>{"Control+Shift+T"});
  EXPECT_TRUE(logs.contains("Global hotkey unregistered: Control+Shift+R"));
  EXPECT_TRUE(logs.contains("Global hotkey registered: Control+Shift+T"));
  // The old key no longer reaches a handler, so the fake reports that nothing took the press.
  EXPECT_FALSE(shortcuts->press("Control+Shift+R"));
}

TEST_F(HotkeyRegistryTest, UnregisteringLeavesUnsetAndFailedSlotsAlone) {
  shortcuts->hold_elsewhere("Control+Alt+H");
  registry.register_hotkey(HotkeyAction::Screenshot, "Control+Alt+H");
  registry.register_hotkey(HotkeyAction::RecordingToggle, "Control+Shift+R");
  // Drops the two registration attempts, so the list checked below holds just what unregistering
  // causes.
  shortcuts->clear_calls();

  for (HotkeyAction action : kHotkeyActions)
    registry.unregister_hotkey(action);
  // One call for four actions: dictation and stop are unset, and the failed screenshot slot holds
  // no key to give back.
  EXPECT_EQ(shortcuts->calls(), std::vector<std::string>{"unregister Control+Shift+R"});
  EXPECT_EQ(registry.slot(HotkeyAction::RecordingToggle), HotkeySlot(SlotUnset{}));
  // The failure outlives the unregistering, so its reason can still be shown.
  EXPECT_EQ(registry.slot(HotkeyAction::Screenshot),
            HotkeySlot(SlotFailed{"Control+Alt+H", HotkeyFailureReason::InUse}));
}

TEST_F(HotkeyRegistryTest, TheFailureSnapshotHoldsOnlyFailedSlots) {
  shortcuts->hold_elsewhere("Control+Alt+H");
  registry.register_hotkey(HotkeyAction::RecordingToggle, "Control+Shift+R");
  registry.register_hotkey(HotkeyAction::Screenshot, "Control+Alt+H");
  registry.register_hotkey(HotkeyAction::Dictation, "Fn");
  // In slot order: recording is registered and stop is unset, so both are empty, while dictation
  // and screenshot carry their failures.
  const HotkeyFailureSnapshot expected{
      std::nullopt, SlotFailure{"Fn", "This shortcut can't be used"},
      SlotFailure{"Control+Alt+H", "Already in use"}, std::nullopt};
  EXPECT_EQ(registry.failure_snapshot(), expected);
}

TEST_F(HotkeyRegistryTest, TheStatusNamesEachFailedSlot) {
  // Without a registry the object still has all four keys, so a reader need not tell a missing key
  // from a null one.
  EXPECT_EQ(hotkey_status_json(nullptr).dump(),
            R"({"recording":null,"dictation":null,"screenshot":null,"agentStop":null})");
  shortcuts->hold_elsewhere("Control+Alt+H");
  registry.register_hotkey(HotkeyAction::RecordingToggle, "Control+Shift+R");
  registry.register_hotkey(HotkeyAction::AssistantStop, "Control+Alt+H");
  // The registered recording slot reads null, just like the unset ones: the status tells failures
  // apart, not registrations.
  EXPECT_EQ(
      hotkey_status_json(&registry).dump(),
      R"({"recording":null,"dictation":null,"screenshot":null,)"
      R"("agentStop":{"accelerator":"Control+Alt+H","reason":"inUse","note":"Already in use"}})");
}

TEST(DesiredAccelerators, AgentStopNeedsTheAssistantWindow) {
  settings::Settings settings;
  settings.hotkey = "Control+Shift+R";
  settings.dictation_hotkey = "Fn";
  settings.screenshot_hotkey = "";
  settings.agent_stop_hotkey = "Control+Period";
  settings.agent_window_enabled = false;
  // "Fn" and the empty text pass through unjudged; `register_hotkey` decides what becomes of them.
  // The stop accelerator is dropped although it is set, because the window is off.
  EXPECT_EQ(desired_accelerators(settings),
            (DesiredAccelerators{"Control+Shift+R", "Fn", "", std::nullopt}));
  settings.agent_window_enabled = true;
  // Index 3 is the stop action's slot.
  EXPECT_EQ(desired_accelerators(settings)[3], "Control+Period");
}

TEST_F(HotkeyRegistryTest, AnExtraShortcutHearsItsOwnKeyAndLeavesTheSlotsAlone) {
  std::vector<KeyState> escape;
  ASSERT_TRUE(registry.register_extra_shortcut(
      "Escape", [&escape](KeyState state) { escape.push_back(state); }));
  EXPECT_FALSE(registry.register_extra_shortcut("Escape", {})); // the facility holds it
  EXPECT_FALSE(registry.register_extra_shortcut("Nope+", {}));  // does not parse
  // The refused second registration has not replaced the first handler, which still hears both
  // events.
  shortcuts->press("Escape");
  shortcuts->release("Escape");
  EXPECT_EQ(escape, (std::vector<KeyState>{KeyState::Pressed, KeyState::Released}));
  // Extra shortcuts call their own handler directly, so the sink shared by the four actions hears
  // nothing.
  EXPECT_TRUE(heard().empty());
  ASSERT_TRUE(registry.unregister_extra_shortcut("Escape"));
  EXPECT_FALSE(shortcuts->press("Escape"));
  for (HotkeyAction action : kHotkeyActions)
    EXPECT_EQ(registry.slot(action), HotkeySlot{SlotUnset{}});
}

TEST_F(HotkeyRegistryTest, TheEscapeLatchTellsTheFirstPress) {
  EXPECT_FALSE(registry.escape_latched());
  // `latch_escape` returns the value from before the call: false for the first press, then true
  // until the latch is cleared.
  EXPECT_FALSE(registry.latch_escape()); // first press
  EXPECT_TRUE(registry.latch_escape());  // still held
  registry.clear_escape_latch();
  EXPECT_FALSE(registry.latch_escape());
}

} // namespace
} // namespace vorma::app::hotkey
