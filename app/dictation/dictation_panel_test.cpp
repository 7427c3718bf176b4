/*
 * Drives the dictation panel through a rig with its own shell, clock and shortcuts, then reads
 * back window state, emitted payloads and key registrations. Delayed work, such as a reveal or the
 * dismissal of a refusal, waits in the rig's clock until a test calls `run_one` or `run_spawned`,
 * so the order of those calls is part of each scenario. The tests lean on the generation counter:
 * work started for one showing has to leave a later showing alone.
 */
#include "app/dictation/dictation_panel.h"

#include <cmath>

#include <gtest/gtest.h>

#include "app/dictation/internal/panel_position.h"
#include "app/dictation/testing/dictation_rig.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::dictation {
namespace {

using Reason = DictationBlockedReason;
const Reason kWarming{Reason::Kind::NotReady, Reason::Stage::Warming};

// The expected y is the bottom of the work area in logical pixels minus 196, which is the height
// of 184 plus the gap of 12. The expected x centres a width of 460. With no monitor the result is
// that of a 1920 × 1080 area: (1920 - 460) / 2 = 730 and 1080 - 196 = 884.
TEST(PanelPosition, Table) {
  const shell::Monitor scaled{"hi-dpi", {0, 0, 2560, 1440}, {0, 0, 2560, 1400}, 1.5};
  // A monitor left of the primary has a negative origin, which must be added after centring: -1920
  // + 730 = -1190.
  const shell::Monitor left{"left", {-1920, 0, 1920, 1080}, {-1920, 0, 1920, 1040}, 1.0};
  const shell::Monitor zero_scale{"odd", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 0.0};
  const struct {
    const char* name;
    std::optional<shell::ScreenPoint> pointer;
    std::vector<shell::Monitor> monitors;
    double x, y;
  } cases[] = {
      {"no monitor at all", shell::ScreenPoint{5, 5}, {}, 730, 884},
      {"scale 1.5", std::nullopt, {scaled}, (2560 / 1.5 - 460) * 0.5, 1400 / 1.5 - 196},
      {"the pointer's monitor", shell::ScreenPoint{-100, 500}, {scaled, left}, -1190, 844},
      {"pointer off every monitor: the primary",
       shell::ScreenPoint{9999, 9999},
       {left, scaled},
       (2560 / 1.5 - 460) * 0.5,
       1400 / 1.5 - 196},
      {"a scale of 0 counts as 1", std::nullopt, {zero_scale}, 730, 844},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PanelPlace place = panel_position(c.pointer, c.monitors);
    EXPECT_NEAR(place.x, c.x, 1e-9);
    EXPECT_NEAR(place.y, c.y, 1e-9);
  }
  // The table computes its expected values with a formula; these literals pin the same case to
  // plain numbers: 2560 / 1.5 = 1706.67, less 460 and halved gives 623.33.
  const PanelPlace hi = panel_position(std::nullopt, std::vector{scaled});
  EXPECT_NEAR(hi.x, 623.33, 0.01);
  EXPECT_NEAR(hi.y, 737.33, 0.01);
}

TEST(DictationPanel, PrewarmCreatesItHiddenOnce) {
  testing::DictationRig rig;
  ensure_dictation_panel(rig.app);
  auto panel = rig.panel();
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(panel->state().visible);
  EXPECT_EQ(panel->options().page_query, "window=dictation");
  EXPECT_EQ(panel->options().width, 460);
  EXPECT_EQ(panel->options().height, 184);
  EXPECT_FALSE(panel->options().focus_on_show);
  // A second call must find the existing window, so the label list still holds a single entry.
  ensure_dictation_panel(rig.app);
  EXPECT_EQ(rig.shell.window_labels(), (std::vector<std::string>{"dictation"}));
}

TEST(DictationPanel, EachShowNumbersItselfMovesShowsAndAnnounces) {
  testing::DictationRig rig;
  vorma::testing::LogCapture logs;
  EXPECT_EQ(show_dictation_window(rig.app), 1u);
  EXPECT_TRUE(logs.contains("Dictation panel created lazily at show time"));
  EXPECT_EQ(show_dictation_window(rig.app), 2u);
  auto panel = rig.panel();
  EXPECT_TRUE(panel->state().visible);
  EXPECT_EQ(panel->state().frame, (shell::Frame{730, 844, 460, 184}));
  EXPECT_EQ(rig.payloads("dictation:show"), (std::vector<std::string>{"1", "2"}));
  // The reveal of the first showing is stale; the second's looks at the panel.
  EXPECT_EQ(rig.clock->pending(), 2u);
  // Both shows have already left calls on the panel; clearing them leaves just what the two
  // reveals do.
  panel->update([](auto& s) { s.calls.clear(); });
  rig.clock->run_one();
  EXPECT_TRUE(panel->state().calls.empty());
  rig.clock->run_one();
  // The panel is already visible, so the current reveal asks once and has nothing more to do.
  EXPECT_EQ(panel->state().calls, (std::vector<std::string>{"is_visible"}));
}

// The manager exists here but is not registered with the app, so the show must leave its
// generation alone too.
TEST(DictationPanel, WithoutAStateTheEpochIsZero) {
  testing::DictationRig rig(/*register_state=*/false);
  EXPECT_EQ(show_dictation_window(rig.app), 0u);
  EXPECT_EQ(rig.manager->generation, 0u);
}

TEST(DictationPanel, HideClearsControlsAndRefusalAndResets) {
  testing::DictationRig rig;
  show_dictation_window(rig.app);
  rig.manager->active_controls = ActiveControls{};
  rig.manager->shown_refusal = kWarming;
  hide_dictation_panel(rig.app);
  EXPECT_FALSE(rig.manager->active_controls);
  EXPECT_FALSE(rig.manager->shown_refusal);
  EXPECT_FALSE(rig.panel()->state().visible);
  EXPECT_EQ(rig.payloads("dictation:reset"), (std::vector<std::string>{"null"}));
}

TEST(DictationRefusal, ShowsTheReasonArmsEscapeAndDismissesAfterFiveSeconds) {
  testing::DictationRig rig;
  vorma::testing::LogCapture logs;
  rig.manager->active_controls = ActiveControls{};
  refuse_dictation_start(rig.app, *rig.manager, kWarming);
  EXPECT_TRUE(logs.contains("[dictation] start refused — NotReady { stage: Warming }"));
  EXPECT_EQ(rig.manager->generation, 2u); // the refusal and its showing
  EXPECT_FALSE(rig.manager->active_controls);
  EXPECT_EQ(rig.manager->shown_refusal, kWarming);
  EXPECT_EQ(rig.payloads("dictation:event"),
            (std::vector<std::string>{
                R"({"type":"blocked","reason":{"kind":"notReady","stage":"warming"}})"}));

  bool armed_while_waiting = false;
  const auto started = rig.clock->now();
  // Runs on each sleep of the dismissal task and overwrites the flag, so the value checked below
  // is that of the last sleep: Escape has to stay armed to the end of the wait.
  rig.clock->on_sleep = [&] { armed_while_waiting = rig.manager->escape_armed.load(); };
  rig.clock->run_spawned();
  EXPECT_TRUE(armed_while_waiting);
  EXPECT_GE(rig.clock->now() - started, std::chrono::seconds(5));
  EXPECT_FALSE(rig.panel()->state().visible);
  EXPECT_FALSE(rig.manager->shown_refusal);
  EXPECT_FALSE(rig.manager->escape_armed);
  // The exact list also proves that the key is registered once, not again on each step of the
  // wait.
  EXPECT_EQ(rig.shortcuts->calls(),
            (std::vector<std::string>{"register Escape", "unregister Escape"}));
}

TEST(DictationRefusal, ADictationShownWithinTheFiveSecondsKeepsItsPanel) {
  testing::DictationRig rig;
  refuse_dictation_start(rig.app, *rig.manager, kWarming);
  // A dictation starts 1 s later (the toggle clears the refusal, then shows).
  int sleeps = 0;
  rig.clock->on_sleep = [&] {
    if (++sleeps == 10) {
      std::lock_guard lock(rig.manager->refusal_mutex);
      rig.manager->shown_refusal.reset();
    }
  };
  rig.clock->run_one(); // the refusal's reveal
  // The refusal's showing has epoch 2 and this one gets 3. When the dismissal finishes it still
  // carries 2, so its hide is stale: the panel stays and no reset is emitted.
  show_dictation_window(rig.app);
  rig.clock->run_spawned();
  EXPECT_TRUE(rig.panel()->state().visible);
  EXPECT_TRUE(rig.payloads("dictation:reset").empty());
}

TEST(DictationRefusal, DismissedEarlyByTheToggleStopsWaiting) {
  testing::DictationRig rig;
  refuse_dictation_start(rig.app, *rig.manager, kWarming);
  const auto started = rig.clock->now();
  hide_dictation_panel(rig.app); // a second toggle press
  rig.clock->run_spawned();
  // Hiding cleared `shown_refusal`, which the dismissal polls while it waits; it ends at its next
  // look instead of sleeping out the 5 s.
  EXPECT_LT(rig.clock->now() - started, std::chrono::milliseconds(500));
  EXPECT_EQ(rig.payloads("dictation:reset").size(), 2u); // the toggle's and the unchanged epoch's
}

// Any one of the four hotkey settings is enough to block the key. Each round builds a new rig, so
// the empty call list speaks for that setting alone.
TEST(DictationEscape, AUserShortcutOnEscapeKeepsTheKey) {
  for (const auto& set : std::vector<std::function<void(settings::Settings&)>>{
           [](auto& s) { s.hotkey = "Escape"; }, [](auto& s) { s.dictation_hotkey = "Escape"; },
           [](auto& s) { s.screenshot_hotkey = "Escape"; },
           [](auto& s) { s.agent_stop_hotkey = "Escape"; }}) {
    testing::DictationRig rig;
    rig.set_settings(set);
    EXPECT_FALSE(dictation_escape(rig.app));
    EXPECT_TRUE(rig.shortcuts->calls().empty());
  }
}

TEST(DictationEscape, ARefusedRegistrationWarnsAndGivesFalse) {
  testing::DictationRig rig;
  vorma::testing::LogCapture logs;
  // The key is taken before arming, which makes the registration itself fail rather than the
  // settings check.
  rig.shortcuts->hold_elsewhere("Escape");
  EXPECT_FALSE(dictation_escape(rig.app));
  EXPECT_TRUE(logs.contains("Failed to arm dictation esc: Escape is already registered"));
}

TEST(DictationEscape, AHeldKeyCancelsOnceAndAgainAfterRelease) {
  testing::DictationRig rig;
  // The test keeps the receiving end, so commands sent to the driver pile up in `inbox` and can be
  // counted afterwards. No driver thread is needed, hence the empty `NamedThread`.
  auto [sender, inbox] = channel::make_bounded<vorma::engine::DictationCommandPtr>(8);
  rig.manager->driver.emplace(NamedThread{}, std::move(sender), inference::AsrVariant::V2);
  rig.manager->active = true;
  ASSERT_TRUE(dictation_escape(rig.app));
  EXPECT_FALSE(rig.registry->escape_latched());
  rig.shortcuts->press("Escape");
  // Key repeat arrives as further presses without a release. The latch set by the first press
  // swallows them, so three presses with one release between them give two commands.
  rig.shortcuts->press("Escape"); // still held
  EXPECT_TRUE(rig.registry->escape_latched());
  rig.shortcuts->release("Escape");
  EXPECT_FALSE(rig.registry->escape_latched());
  rig.shortcuts->press("Escape");
  int escapes = 0;
  while (auto command = inbox.try_recv())
    escapes += dynamic_cast<EscapeDictation*>(command->get()) != nullptr;
  EXPECT_EQ(escapes, 2);
}

// The first cancel finds neither a refusal nor a driver and must stay silent; the single reset at
// the end therefore belongs to the second.
TEST(DictationCancel, ARefusalOnScreenHidesAndNothingElseDoesAnything) {
  testing::DictationRig rig;
  cancel_dictation(rig.app); // nothing on screen, no driver
  EXPECT_TRUE(rig.payloads("dictation:reset").empty());
  refuse_dictation_start(rig.app, *rig.manager, kWarming);
  cancel_dictation(rig.app);
  EXPECT_FALSE(rig.panel()->state().visible);
  EXPECT_EQ(rig.payloads("dictation:reset").size(), 1u);
}

} // namespace
} // namespace vorma::app::dictation
