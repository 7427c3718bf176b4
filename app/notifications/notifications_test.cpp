/*
 * Runs the notification service over a fake shell and a hand-moved clock, and follows cards from
 * being raised to being released. Cards enter through `show_notification`, which asks the gate
 * first, or through the rig's `assign`, which skips it. Commands are called directly, and page
 * signals are emitted as a card window would send them. The checks then read the slots in use, the
 * fake windows, the emitted events and the log. The rig's constructor registers a service but no
 * application state, so a test that depends on onboarding or on short application names makes a
 * `WithState` first.
 */
#include "app/notifications/notifications.h"

#include <gtest/gtest.h>

#include "app/commands/command_context.h"
#include "app/engine/persistence/recording_registries.h"
#include "app/frame/state.h"
#include "app/frame/testing/runtime_drain.h"
#include "app/notifications/card_listeners.h"
#include "app/notifications/notification_commands.h"
#include "app/notifications/notification_service.h"
#include "app/notifications/testing/card_rig.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::notifications {
namespace {

using testing::CardRig;
using K = NotificationKind;

// A registered state whose settings say whether onboarding is done.
struct WithState {
  explicit WithState(CardRig& rig, bool onboarded = true) {
    auto s = settings::default_settings();
    s.onboarding_completed = onboarded;
    // The store gets its settings as an argument, so no file has to exist in the folder
    // beforehand.
    state->settings = std::make_shared<settings::SettingsStore>(dir.path() / "settings.json", s);
    rig.app.register_state(state);
  }
  // Declared before `state`, so it is destroyed after it: members go in reverse order.
  vorma::testing::TempFolder dir;
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
};

// Calls a command body directly, with no lookup by name. The name still matters, because it
// appears in error messages such as the one for a missing key.
CommandResult run(CardRig& rig, CommandResult (*body)(CommandContext&), const char* name,
                  Json args) {
  CommandContext call(name, std::move(args), "notification-slot-0", rig.app);
  return body(call);
}

// ---- the service --------------------------------------------------------------

TEST(NotificationServiceShow, APassingCardGetsASlotAndItsShortName) {
  CardRig rig;
  WithState with(rig);
  vorma::testing::LogCapture logs;
  NotificationData data;
  data.app_name = "Microsoft Teams";
  // A short name that arrives with the card is overwritten: "Microsoft Teams" is looked up and
  // gives "Teams".
  data.app_short_name = "stale";
  auto card = rig.card(K::CallInProgress, data);
  // The id is copied now because the card is moved away in the next call, and the id is the key to
  // the held card afterwards.
  const std::string id = card.id;
  ASSERT_TRUE(show_notification(rig.app, std::move(card), false));
  EXPECT_TRUE(logs.contains("Notification shown: CallInProgress"));
  const auto held = rig.windows().card(id);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->data.app_short_name, "Teams");
  // An application no catalogue knows keeps its own name.
  NotificationData unknown;
  unknown.app_name = "Obscure Meet";
  // Three seconds pass on the gate clock, so the cooldown begun by the first card does not hold
  // this one back.
  rig.clock.advance(std::chrono::seconds(3));
  auto other = rig.card(K::RecordingQuiet, unknown);
  const std::string other_id = other.id;
  ASSERT_TRUE(show_notification(rig.app, std::move(other), false));
  EXPECT_EQ(rig.windows().card(other_id)->data.app_short_name, "Obscure Meet");
}

TEST(NotificationServiceShow, HeldBackCardsGetNoSlot) {
  CardRig rig;
  {
    // The inner block ends the state helper and the log capture before the slots and windows are
    // checked.
    WithState during_onboarding(rig, /*onboarded=*/false);
    vorma::testing::LogCapture logs;
    EXPECT_FALSE(show_notification(rig.app, rig.card(K::RecordingUnlinked), false));
    EXPECT_TRUE(
        logs.contains("Notification suppressed — onboarding in progress: RecordingUnlinked"));
  }
  // The refusal comes before the window manager is asked, so neither a slot is taken nor a window
  // created.
  EXPECT_TRUE(rig.windows().slots_in_use().empty());
  EXPECT_TRUE(rig.shell.window_labels().empty());
}

TEST(NotificationServiceShow, BeforeTheStateExistsOnlyTheGateApplies) {
  // No state is registered, so there is no onboarding answer that could hold the card back.
  CardRig rig;
  NotificationData data;
  data.app_name = "Microsoft Teams";
  auto card = rig.card(K::CallInProgress, data);
  const std::string id = card.id;
  ASSERT_TRUE(show_notification(rig.app, std::move(card), false));
  EXPECT_FALSE(rig.windows().card(id)->data.app_short_name); // not filled without the state
  // The kind differs from the first card's and the clock has not moved, so the cooldown counts
  // across these two kinds.
  EXPECT_FALSE(show_notification(rig.app, rig.card(K::MeetingStarting), false)); // cooldown
}

TEST(NotificationServiceShow, AWindowFailureIsLoggedAndStillStartsTheCooldown) {
  CardRig rig;
  // The gate admits the card and the failure comes later, when the window is made. The result is
  // still false, as for a card held back.
  rig.shell.fail_window_creation("no display");
  vorma::testing::LogCapture logs;
  EXPECT_FALSE(show_notification(rig.app, rig.card(K::MeetingStarting), false));
  EXPECT_TRUE(logs.contains("Failed to show notification: Failed to create floating window "
                            "notification-slot-0: no display"));
  // Window creation works again, so the second refusal can only come from the cooldown that the
  // failed card started.
  rig.shell.fail_window_creation(std::nullopt);
  EXPECT_FALSE(show_notification(rig.app, rig.card(K::MeetingStarting), false));
}

TEST(NotificationServiceShow, WithoutAServiceNothingIsShown) {
  // Shell, runtime and handle are made by hand, because a `CardRig` would register a service.
  shell::testing::FakeShell shell;
  Runtime runtime(1, 1);
  AppHandle app(shell, runtime);
  EXPECT_FALSE(show_notification(app, new_notification_card(K::MeetingStarting, {}), false));
  // The rig's destructor does this in the other tests; here the test must do it itself.
  runtime.shutdown();
}

// ---- settings changes ------------------------------------------------------------

TEST(NotificationSettingsChange, ANewCornerReplacesTheCardsAndTellsThePages) {
  CardRig rig;
  rig.assign();
  rig.assign();
  settings::NotificationSettings before;
  settings::NotificationSettings after = before;
  after.position = settings::NotificationPosition::BottomLeft;
  after.display_duration_ms = 4000;
  on_notification_settings_changed(rig.app, before, after);

  EXPECT_EQ(rig.windows().notification_side(), settings::NotificationPosition::BottomLeft);
  // The work area is 1040 high and a card 120. Slot 0 at y 908 ends at 1028, 12 above the panel,
  // and slot 1 sits directly on top of it: 908 - 120 = 788.
  EXPECT_EQ(rig.frame_of(0), (shell::Frame{0, 908, 464, 120}));
  EXPECT_EQ(rig.frame_of(1), (shell::Frame{0, 788, 464, 120}));
  // The pages are told only the side, "left", and not which corner it is.
  EXPECT_EQ(rig.notification_events().back(), R"(notification:side {"side":"left"})");
  EXPECT_EQ(rig.service->gate().settings().display_duration_ms, 4000u);
  // The stored assignment follows the move too, so a page that asks for it later gets the new
  // side.
  EXPECT_EQ(rig.windows().slot_assignment(0)->side, settings::NotificationPosition::BottomLeft);

  // Another field alone changes the copy, not the cards.
  const auto events = rig.notification_events();
  settings::NotificationSettings quieter = after;
  quieter.enabled = false;
  on_notification_settings_changed(rig.app, after, quieter);
  // Not even a release was emitted, so turning notifications off leaves the cards already up in
  // place.
  EXPECT_EQ(rig.notification_events(), events);
  EXPECT_FALSE(rig.service->gate().settings().enabled);
}

// ---- commands --------------------------------------------------------------------

TEST(NotificationCommands, GetDataAnswersTheHeldCardOrNull) {
  CardRig rig;
  NotificationData data;
  data.meeting_id = "m1";
  data.actions = std::vector<NotificationAction>{{"stop", "Stop recording"}};
  const std::string id = rig.assign(K::RecordingQuiet, data);
  // The text is compared whole, so key order counts and unset fields must be absent. The time
  // stamp is the fake wall clock's, which the rig writes into each card it makes.
  const std::string expected = R"({"id":")" + id + R"(","type":"recording.quiet","timestamp":)" +
                               std::to_string(rig.clock.wall_ms) +
                               R"(,"data":{"meetingId":"m1","actions":[{"id":"stop","label":)"
                               R"("Stop recording"}]}})";
  // Asked twice, because reading must not use the card up: a page can load its data again.
  for (int call = 0; call < 2; ++call) {
    auto answer = run(rig, notification_get_data_command, "notification_get_data", {{"id", id}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->dump(), expected);
  }
  // An unknown id is a normal answer, null; only a missing key is an error.
  EXPECT_EQ(
      run(rig, notification_get_data_command, "notification_get_data", {{"id", "nope"}})->dump(),
      "null");
  auto bad = run(rig, notification_get_data_command, "notification_get_data", Json::object());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "command notification_get_data missing required key id");
}

TEST(NotificationCommands, SlotAssignmentAnswersWhatWasEmitted) {
  CardRig rig;
  const std::string id = rig.assign();
  auto held =
      run(rig, notification_slot_assignment_command, "notification_slot_assignment", {{"slot", 0}});
  ASSERT_TRUE(held);
  // The list holds exactly one event, and its payload equals the command's answer, so a page that
  // missed the event can catch up by asking.
  EXPECT_EQ(rig.events("notification:assign"), (std::vector<std::string>{held->dump()}));
  // Numbers without a card, even a negative one, answer null and do not fail.
  for (int slot : {1, 2, 7, -1})
    EXPECT_EQ(run(rig, notification_slot_assignment_command, "notification_slot_assignment",
                  {{"slot", slot}})
                  ->dump(),
              "null")
        << slot;
  // A slot given as text is refused, not converted to a number.
  EXPECT_FALSE(run(rig, notification_slot_assignment_command, "notification_slot_assignment",
                   {{"slot", "0"}}));
}

TEST(NotificationCommands, TheTestCardBypassesTheGateWhileEnabled) {
  CardRig rig;
  // Unfinished onboarding alone would make the gate refuse a card, so the test card has two
  // reasons to be held back.
  WithState during_onboarding(rig, /*onboarded=*/false);
  // A card just shown would hold any other card back by the cooldown.
  ASSERT_TRUE(rig.service->gate().admit(rig.card(K::MeetingStarting), false));
  auto answer = run(rig, notification_show_test_command, "notification_show_test", Json::object());
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->dump(), "null");
  // `admit` only asks the gate and takes no slot, so the one slot in use belongs to the test card.
  ASSERT_EQ(rig.windows().slots_in_use().size(), 1u);
  const auto assignment = rig.windows().slot_assignment(0);
  EXPECT_EQ(rig.windows().card(assignment->id)->kind, K::NotificationTest);
  EXPECT_EQ(assignment->display_duration_ms, 10000u);

  settings::NotificationSettings off;
  off.enabled = false;
  (void)rig.service->gate().replace_settings(off);
  // With notifications off the command still answers null, so the caller sees no difference; the
  // unchanged slot count shows that no card was added.
  EXPECT_EQ(
      run(rig, notification_show_test_command, "notification_show_test", Json::object())->dump(),
      "null");
  EXPECT_EQ(rig.windows().slots_in_use().size(), 1u);
}

// ---- the card windows' reports ---------------------------------------------------

class CardSignals : public ::testing::Test {
protected:
  // The sender "w" is not the label of a card window, so a signal has to find its card by the id
  // in the payload.
  void emit(const char* event, Json payload) { rig.shell.page_emits(event, payload, "w"); }
  CardRig rig;
};

TEST_F(CardSignals, ReadyShowsTheWindowOnlyWhileTheCardIsLive) {
  const std::string id = rig.assign();
  auto window = rig.shell.fake_window("notification-slot-0");
  emit("notification:ready", {{"id", id}});
  EXPECT_TRUE(window->state().visible);

  // Taking the card ends its life, and dismissing then frees the slot and hides the window. The
  // `ready` signal below comes after both.
  ASSERT_TRUE(rig.windows().take_notification_card(id));
  rig.windows().dismiss_notification(rig.app, id);
  EXPECT_FALSE(window->state().visible);
  vorma::testing::LogCapture logs;
  // A page may report ready late, after its card has gone. Showing the window then would bring up
  // a card that nothing holds any more.
  emit("notification:ready", {{"id", id}});
  EXPECT_FALSE(window->state().visible);
  EXPECT_TRUE(logs.contains("Notification ready for " + id + " — no longer live, not showing"));
}

TEST_F(CardSignals, AClickRetiresTheCardBeforeItsEffectAndOnlyOnce) {
  const std::string id = rig.assign(K::RecordingAutoStopped);
  const std::string other = rig.assign();
  vorma::testing::LogCapture logs;
  emit("notification:click", {{"id", id}, {"actionId", "resume"}});
  EXPECT_TRUE(logs.contains("Notification clicked: " + id + " (action: \"resume\")"));
  EXPECT_FALSE(rig.windows().card(id));
  // The remaining card keeps slot number 1 although its window moves, so slot numbers name windows
  // and not positions.
  EXPECT_EQ(rig.windows().slots_in_use(), (std::vector<int>{1}));
  EXPECT_EQ(rig.frame_of(1).y, 26); // the other card moved into the corner
  EXPECT_EQ(rig.notification_events().back(), R"(notification:release {"slot":0})");

  logs.clear();
  // A null `actionId` is valid and reads as no action. The signal is logged as a click before the
  // lookup finds that the card has gone.
  emit("notification:click", {{"id", id}, {"actionId", nullptr}});
  EXPECT_TRUE(logs.contains("Notification clicked: " + id + " (action: None)"));
  EXPECT_TRUE(logs.contains("Notification click: no data found for " + id + " — already removed?"));
  // The repeated click leaves the other card alone.
  EXPECT_TRUE(rig.windows().card(other));
}

TEST_F(CardSignals, DismissingADiscardCardKeepsTheRecording) {
  const std::string id = rig.assign_pending_discard(4);
  // Fetched after the assignment, because `assign_pending_discard` is what registers the state.
  auto state = rig.app.state();
  vorma::testing::LogCapture logs;
  emit("notification:dismiss", {{"id", id}});
  EXPECT_TRUE(logs.contains("Notification dismissed: " + id));
  EXPECT_TRUE(rig.windows().slots_in_use().empty());
  // The prompt for "m1" at generation 4 is already used up and no discard is under way, so
  // dismissing the card counts as keeping the recording.
  EXPECT_FALSE(state->recording->discard_prompts.take_prompt("m1", 4));
  EXPECT_FALSE(state->recording->discard_prompts.discard_in_progress("m1", 4));

  app::testing::drain(rig.runtime); // the kept recording's post-stop work has run, quietly
  // Cleared after the drain, so that nothing the background work logs can land in the check for
  // silence.
  logs.clear();
  emit("notification:dismiss", {{"id", id}}); // no longer live: silent
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(CardSignals, UnreadableSignalsAreLoggedAndIgnored) {
  const std::string id = rig.assign();
  vorma::testing::LogCapture logs;
  // Three ways to be unreadable: no id, a payload that is not an object, and an id that is a
  // number. Each gives one log line.
  emit("notification:click", {{"actionId", "x"}});
  emit("notification:dismiss", Json("just text"));
  emit("notification:ready", {{"id", 5}});
  ASSERT_EQ(logs.lines().size(), 3u);
  EXPECT_EQ(logs.lines()[0].message,
            R"(Unreadable notification signal {"actionId":"x"}: missing field `id`)");
  EXPECT_EQ(logs.lines()[0].level, log::Level::Warn);
  // The live card survives all three signals.
  EXPECT_TRUE(rig.windows().card(id));
}

TEST(RendererSignal, Reads) {
  EXPECT_EQ(renderer_signal_from_json({{"id", "a"}}).value(), (RendererSignal{"a", std::nullopt}));
  EXPECT_EQ(renderer_signal_from_json({{"id", "a"}, {"actionId", "join"}}).value(),
            (RendererSignal{"a", "join"}));
  // An action of the wrong type refuses the whole signal; it is not read as a click without an
  // action.
  EXPECT_FALSE(renderer_signal_from_json({{"id", "a"}, {"actionId", 3}}));
  EXPECT_FALSE(renderer_signal_from_json(Json::array()));
}

} // namespace
} // namespace vorma::app::notifications
