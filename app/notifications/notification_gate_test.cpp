/*
 * Drives the gate with tables of timed cards and a clock moved by hand, so cooldowns lasting
 * seconds are checked without waiting. Each entry of scenarios() adjusts the settings and then
 * raises its cards in order against one gate, and every verdict and log line is compared exactly.
 * A shown card can hold back later ones, so the steps of an entry depend on each other, while the
 * entries share nothing. The remaining tests cover the per-kind switches, replaced settings, cards
 * raised from several threads, and the onboarding step that runs outside the gate.
 */
#include "app/notifications/notification_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "vorma-core/testing/log_capture.h"

namespace vorma::app::notifications {
namespace {

using K = NotificationKind;
using settings::NotificationPosition;
using settings::NotificationSettings;
using settings::NotificationTypeToggles;

// Far enough above zero that aged() can subtract from the unsigned timestamp without wrapping; the
// largest age used is 3'599'999 ms.
constexpr std::uint64_t kWallStartMs = 1'700'000'000'000;

// The fields have no lock. The threaded test only reads them while its threads run, so advance()
// must not be called while another thread is inside admit().
class FakeGateClock final : public GateClock {
public:
  std::chrono::steady_clock::time_point monotonic =
      std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  std::uint64_t wall_ms = kWallStartMs;

  std::chrono::steady_clock::time_point monotonic_now() override { return monotonic; }
  std::uint64_t wall_now_ms() override { return wall_ms; }
  // Moves both clocks together, so a card stamped from wall_ms after the move has age 0 however
  // much cooldown time has passed.
  void advance(std::chrono::milliseconds by) {
    monotonic += by;
    wall_ms += static_cast<std::uint64_t>(by.count());
  }
};

// Every switch on, so that only the rule under test can hold a card back.
NotificationSettings all_on() {
  // Only these three toggles are set; the master switch and the other toggles are expected to be
  // on by default. The default display duration matters too: the 12000 ms in the expected lines is
  // 10000 + 2000.
  NotificationSettings s;
  s.types.recording_disclosure = true;
  s.types.summary_failed = true;
  s.types.agent_proposal = true;
  return s;
}

// The data stays empty, so a RecordingStarted card counts as untitled unless titled() shapes it.
NotificationCard card_of(K kind, std::uint64_t timestamp) {
  NotificationCard card;
  card.id = "card";
  card.kind = kind;
  card.timestamp = timestamp;
  return card;
}

// One card raised `after_ms` after the previous step (the first after 0).
struct Raise {
  // Relative to the step before: delays of 0, 1500 and 500 raise cards at 0, 1500 and 2000 ms. A
  // suppressed step moves the clock as well.
  std::int64_t after_ms;
  K kind;
  // Applied last, after the card is stamped with the current wall time, so it can shift or replace
  // the timestamp. Null leaves the card as built.
  std::function<void(NotificationCard&)> shape = nullptr;
  bool meeting_active = false;
  // Empty: the card passes. Otherwise the exact suppression line.
  std::string suppressed = "";
  // Compared only when `suppressed` is set. Cooldown lines use this default; rows held back by a
  // switch, by age or by a meeting must name kServiceLogTarget.
  std::string_view target = kCooldownLogTarget;
};

struct Scenario {
  const char* name;
  // Called without a null check, and an empty std::function throws when called, so an entry with
  // nothing to change passes no_change.
  std::function<void(NotificationSettings&)> configure;
  std::vector<Raise> raises;
};

// A title frees RecordingStarted from both cooldowns, yet showing the card still starts them for
// later cards.
void titled(NotificationCard& card) { card.data.meeting_title = "Standup"; }
void skips_cooldown(NotificationCard& card) { card.data.skip_type_cooldown = true; }
// Makes the card `age_ms` old at the moment it is raised.
void aged(std::uint64_t age_ms, NotificationCard& card) { card.timestamp -= age_ms; }
void no_change(NotificationSettings&) {}

// The entries pin each limit from both sides. The global cooldown holds at 1999 ms and lifts at
// 2000. With a display duration of 3000, the per-kind one holds at 4999 ms and lifts at 5000. An
// age of 900'000 ms is kept and 900'001 is dropped, though its line still says 15min because the
// age is rounded down to whole minutes.
const std::vector<Scenario>& scenarios() {
  // In the first titled entry cards are shown at 0 and 100 ms. At 2000 the call card's two seconds
  // are over, but only 1900 ms have passed since the titled card, so MeetingStarting is held until
  // 2100. In the 15-minute entry the second card also falls inside its kind's 12000 ms, so its
  // stale line shows that age is checked before the cooldowns.
  static const std::vector<Scenario> all = {
      {"global cooldown holds at 1.5 s, lifts at 2.0 s",
       no_change,
       {{0, K::MeetingStarting},
        {1500, K::RecordingQuiet, nullptr, false,
         "Notification suppressed — cooldown: RecordingQuiet"},
        {500, K::RecordingQuiet}}},
      {"global cooldown still holds at 1999 ms",
       no_change,
       {{0, K::MeetingStarting},
        {1999, K::AgentLeft, nullptr, false, "Notification suppressed — cooldown: AgentLeft"},
        {1, K::AgentLeft}}},
      {"a suppressed card does not restart the global cooldown",
       no_change,
       {{0, K::MeetingStarting},
        {1500, K::RecordingQuiet, nullptr, false,
         "Notification suppressed — cooldown: RecordingQuiet"},
        {500, K::UpdateAvailable}}},
      {"per-kind cooldown of displayDurationMs + 2000",
       no_change,
       {{0, K::CallInProgress},
        {5000, K::CallInProgress, nullptr, false,
         "Notification suppressed — per-type cooldown (12000ms): CallInProgress"},
        {7500, K::CallInProgress}}},
      {"per-kind cooldown follows the display duration",
       [](NotificationSettings& s) { s.display_duration_ms = 3000; },
       {{0, K::CallInProgress},
        {4999, K::CallInProgress, nullptr, false,
         "Notification suppressed — per-type cooldown (5000ms): CallInProgress"},
        {1, K::CallInProgress}}},
      {"titled recording.started is exempt yet starts the global cooldown",
       no_change,
       {{0, K::CallInProgress},
        {100, K::RecordingStarted, titled},
        {1900, K::MeetingStarting, nullptr, false,
         "Notification suppressed — cooldown: MeetingStarting"},
        {100, K::MeetingStarting}}},
      {"titled recording.started starts the per-kind cooldown of untitled ones",
       no_change,
       {{0, K::RecordingStarted, titled},
        {3000, K::RecordingStarted, nullptr, false,
         "Notification suppressed — per-type cooldown (12000ms): RecordingStarted"},
        {0, K::RecordingStarted, titled}}},
      {"unlinked and kept bypass the master switch and start no cooldown",
       [](NotificationSettings& s) { s.enabled = false; },
       {{0, K::RecordingUnlinked},
        {0, K::RecordingKept},
        {0, K::RecordingUnlinked},
        {0, K::MeetingStarting, nullptr, false, "Notification suppressed — disabled",
         kServiceLogTarget}}},
      {"unlinked and kept leave the global cooldown to the next card",
       no_change,
       {{0, K::RecordingUnlinked}, {10, K::RecordingKept}, {10, K::MeetingStarting}}},
      {"unlinked and kept pass inside another card's cooldown",
       no_change,
       {{0, K::CallInProgress}, {10, K::RecordingUnlinked}, {10, K::RecordingKept}}},
      {"a card 15 minutes old is kept, 15 minutes and 1 ms is stale",
       no_change,
       {{0, K::MeetingStarting, [](NotificationCard& c) { aged(900'000, c); }},
        {5000, K::MeetingStarting, [](NotificationCard& c) { aged(900'001, c); }, false,
         "Dropped stale notification: MeetingStarting (age: 15min)", kServiceLogTarget}}},
      {"stale age is in whole minutes, rounded down",
       no_change,
       {{0, K::RecordingQuiet, [](NotificationCard& c) { aged(3'599'999, c); }, false,
         "Dropped stale notification: RecordingQuiet (age: 59min)", kServiceLogTarget}}},
      {"a card stamped in the future has age 0",
       no_change,
       {{0, K::RecordingQuiet,
         [](NotificationCard& c) { c.timestamp = kWallStartMs + 3'600'000; }}}},
      {"update.available waits for the meeting, meeting.starting does not",
       no_change,
       {{0, K::UpdateAvailable, nullptr, true,
         "Notification suppressed — meeting active: UpdateAvailable", kServiceLogTarget},
        {0, K::MeetingStarting, nullptr, true}}},
      {"every held-back kind waits for the meeting",
       no_change,
       {{0, K::UpdateInstalled, nullptr, true,
         "Notification suppressed — meeting active: UpdateInstalled", kServiceLogTarget},
        {0, K::AgentProposal, nullptr, true,
         "Notification suppressed — meeting active: AgentProposal", kServiceLogTarget},
        {0, K::AgentLeft, nullptr, true, "Notification suppressed — meeting active: AgentLeft",
         kServiceLogTarget},
        {0, K::CallInProgress, nullptr, true}}},
      {"without suppressDuringMeeting an update is shown in a meeting",
       [](NotificationSettings& s) { s.suppress_during_meeting = false; },
       {{0, K::UpdateAvailable, nullptr, true}}},
      {"skipTypeCooldown passes the per-kind cooldown but not the global one",
       no_change,
       {{0, K::SummaryFailed},
        {1000, K::SummaryFailed, skips_cooldown, false,
         "Notification suppressed — cooldown: SummaryFailed"},
        {1000, K::SummaryFailed, skips_cooldown},
        {3000, K::SummaryFailed, nullptr, false,
         "Notification suppressed — per-type cooldown (12000ms): SummaryFailed"}}},
      {"master switch off holds back every governed kind",
       [](NotificationSettings& s) { s.enabled = false; },
       {{0, K::RecordingDiscardable, nullptr, false, "Notification suppressed — disabled",
         kServiceLogTarget},
        {0, K::RecordingStarted, titled, false, "Notification suppressed — disabled",
         kServiceLogTarget}}},
      {"the switch is checked before staleness and the meeting",
       [](NotificationSettings& s) { s.types.update_available = false; },
       {{0, K::UpdateAvailable, [](NotificationCard& c) { aged(1'000'000, c); }, true,
         "Notification suppressed — type disabled: UpdateAvailable", kServiceLogTarget}}},
  };
  return all;
}

TEST(NotificationGate, Scenarios) {
  for (const auto& scenario : scenarios()) {
    SCOPED_TRACE(scenario.name);
    NotificationSettings settings = all_on();
    scenario.configure(settings);
    // Declared before the gate, which keeps a reference to it, so that the gate is destroyed
    // first. Both are new for each scenario, and no cooldown carries over.
    FakeGateClock clock;
    NotificationGate gate(settings, clock);
    vorma::testing::LogCapture logs;
    int step = 0;
    for (const auto& raise : scenario.raises) {
      SCOPED_TRACE(::testing::Message() << "step " << step++);
      clock.advance(std::chrono::milliseconds(raise.after_ms));
      NotificationCard card = card_of(raise.kind, clock.wall_ms);
      if (raise.shape) raise.shape(card);
      // Drops what earlier steps logged, so the checks below cover this admit() alone.
      logs.clear();

      const auto verdict = gate.admit(card, raise.meeting_active);

      if (raise.suppressed.empty()) {
        // The message is evaluated only when the assertion fails, which matters because calling
        // error() on an expected that holds a value is undefined. A failure ends the whole test,
        // remaining scenarios included, since later steps build on this verdict.
        ASSERT_TRUE(verdict.has_value()) << verdict.error().message;
        EXPECT_EQ(*verdict, settings.display_duration_ms);
        EXPECT_TRUE(logs.lines().empty());
      } else {
        ASSERT_FALSE(verdict.has_value());
        EXPECT_EQ(verdict.error(), (Suppression{raise.target, raise.suppressed}));
        const auto lines = logs.lines();
        // Guards the access to lines[0] and also shows that admit() logs a suppression exactly
        // once.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, log::Level::Info);
        EXPECT_EQ(lines[0].target, raise.target);
        EXPECT_EQ(lines[0].message, raise.suppressed);
      }
    }
  }
}

TEST(NotificationGate, EachSwitchGovernsItsOwnKind) {
  struct Row {
    K kind;
    // A pointer to member, so that one loop can switch off a different toggle for each row.
    bool NotificationTypeToggles::*toggle;
  };
  const Row rows[] = {
      {K::RecordingStarted, &NotificationTypeToggles::recording_started},
      {K::UpdateAvailable, &NotificationTypeToggles::update_available},
      {K::UpdateInstalled, &NotificationTypeToggles::update_installed},
      {K::CallInProgress, &NotificationTypeToggles::call_in_progress},
      {K::MeetingStarting, &NotificationTypeToggles::meeting_starting},
      {K::RecordingQuiet, &NotificationTypeToggles::recording_quiet},
      {K::RecordingDisclosure, &NotificationTypeToggles::recording_disclosure},
      {K::RecordingAutoStopped, &NotificationTypeToggles::recording_auto_stopped},
      {K::SummaryFailed, &NotificationTypeToggles::summary_failed},
      {K::AgentProposal, &NotificationTypeToggles::agent_proposal},
  };
  // These kinds have no toggle and must pass whichever one is off. NotificationTest is in neither
  // list; the service's show_test() opens that card without asking the gate.
  const K ungoverned[] = {K::RecordingUnlinked, K::RecordingKept, K::RecordingDiscardable,
                          K::AgentLeft};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(debug_name(row.kind)));
    NotificationSettings settings = all_on();
    // `.*` binds more loosely than `.`, so this reads as (settings.types).*(row.toggle).
    settings.types.*row.toggle = false;
    FakeGateClock clock;
    NotificationGate gate(settings, clock);

    const auto held = gate.admit(card_of(row.kind, clock.wall_ms), false);
    ASSERT_FALSE(held.has_value());
    EXPECT_EQ(held.error().message,
              "Notification suppressed — type disabled: " + std::string(debug_name(row.kind)));
    // Every other kind is governed by another switch or none.
    for (const auto& other : rows) {
      if (other.kind == row.kind) continue;
      // Twenty seconds clears the 2000 ms global cooldown left by the previous card. Each kind is
      // raised once per gate, so the per-kind cooldowns never come into play.
      clock.advance(std::chrono::seconds(20));
      // EXPECT rather than ASSERT lets the loop go on and name each kind that was wrongly held
      // back.
      EXPECT_TRUE(gate.admit(card_of(other.kind, clock.wall_ms), false).has_value())
          << debug_name(other.kind);
    }
    for (const K kind : ungoverned) {
      clock.advance(std::chrono::seconds(20));
      EXPECT_TRUE(gate.admit(card_of(kind, clock.wall_ms), false).has_value()) << debug_name(kind);
    }
  }
}

TEST(NotificationGate, DisclosureNudgeNeedsMasterAndOwnSwitch) {
  struct Row {
    bool enabled;
    bool disclosure;
    bool expected;
  };
  for (const Row row : {Row{true, true, true}, Row{false, true, false}, Row{true, false, false},
                        Row{false, false, false}}) {
    NotificationSettings settings;
    settings.enabled = row.enabled;
    settings.types.recording_disclosure = row.disclosure;
    // The real clock will do here, since no card is raised and no cooldown is involved.
    NotificationGate gate(settings);
    EXPECT_EQ(gate.disclosure_nudge_enabled(), row.expected)
        << "enabled " << row.enabled << " disclosure " << row.disclosure;
  }
}

TEST(NotificationGate, ReplacedSettingsApplyAndCooldownsSurvive) {
  FakeGateClock clock;
  NotificationGate gate(all_on(), clock);
  ASSERT_TRUE(gate.admit(card_of(K::CallInProgress, clock.wall_ms), false).has_value());

  NotificationSettings longer = all_on();
  longer.display_duration_ms = 15000;
  // The answer concerns the position alone: the duration has changed and the result is still
  // false.
  EXPECT_FALSE(gate.replace_settings(longer)) << "position unchanged";
  EXPECT_EQ(gate.settings(), longer);

  // 16000 ms lies between the old per-kind cooldown of 12000 and the new one of 17000. The card is
  // held only if the gate both kept the earlier showing and works out the limit from the current
  // settings; one second later it passes.
  clock.advance(std::chrono::milliseconds(16000));
  const auto held = gate.admit(card_of(K::CallInProgress, clock.wall_ms), false);
  ASSERT_FALSE(held.has_value()) << "the earlier showing still counts, with the new length";
  EXPECT_EQ(held.error().message,
            "Notification suppressed — per-type cooldown (17000ms): CallInProgress");
  clock.advance(std::chrono::milliseconds(1000));
  const auto shown = gate.admit(card_of(K::CallInProgress, clock.wall_ms), false);
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(*shown, 15000u);
}

TEST(NotificationGate, ReplaceSettingsReportsPositionChange) {
  NotificationGate gate(all_on());
  NotificationSettings moved = all_on();
  // Has to differ from the default position, or the replacement below would report no change.
  moved.position = NotificationPosition::BottomLeft;
  EXPECT_TRUE(gate.replace_settings(moved));
  EXPECT_EQ(gate.settings().position, NotificationPosition::BottomLeft);
  EXPECT_FALSE(gate.replace_settings(moved)) << "the same value again is no change";
  moved.enabled = false;
  // Only the master switch differs, so the answer is false, yet the new value must still be
  // stored, as the next check shows.
  EXPECT_FALSE(gate.replace_settings(moved));
  EXPECT_FALSE(gate.settings().enabled);
}

TEST(NotificationGate, TwoCardsRaisedTogetherNeverBothPass) {
  // The clock stands still, so the first card admitted holds back the other seven. If the check
  // and the recording were done under separate locks, two threads could both find no earlier
  // showing and both pass.
  FakeGateClock clock;
  NotificationGate gate(all_on(), clock);
  std::atomic<int> passed = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      if (gate.admit(card_of(K::MeetingStarting, kWallStartMs), false)) ++passed;
    });
  // The lambdas refer to locals of this test, and destroying a joinable thread terminates the
  // program, so every thread is joined before the count is read.
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(passed.load(), 1);
}

TEST(NotificationOnboarding, HoldsEveryKindBackDuringOnboarding) {
  int lookups = 0;
  const ShortNameLookup lookup = [&](std::string_view name) {
    ++lookups;
    return std::string(name);
  };
  // RecordingUnlinked and RecordingKept bypass the master switch and the cooldowns, but onboarding
  // holds back even these.
  for (const K kind : {K::RecordingUnlinked, K::RecordingKept, K::CallInProgress}) {
    NotificationCard card = card_of(kind, kWallStartMs);
    card.data.app_name = "zoom.us";
    const auto held = onboarding_and_short_name(card, /*onboarding_completed=*/false, lookup);
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(*held,
              (Suppression{kServiceLogTarget, "Notification suppressed — onboarding in progress: " +
                                                  std::string(debug_name(kind))}));
    EXPECT_FALSE(card.data.app_short_name.has_value());
  }
  // Onboarding is decided before the name is looked up, so a held card costs no lookup.
  EXPECT_EQ(lookups, 0);
}

TEST(NotificationOnboarding, FillsShortNameFromAppName) {
  // Answers an unknown name with the name itself, as ShortNameLookup requires.
  const ShortNameLookup lookup = [](std::string_view name) {
    return name == "zoom.us" ? std::string("Zoom") : std::string(name);
  };
  struct Row {
    std::optional<std::string> app_name;
    std::optional<std::string> earlier_short_name;
    std::optional<std::string> expected;
  };
  // With an app name, the looked-up value replaces "Stale"; without one, the earlier value stays,
  // whether "Kept" or none.
  const Row rows[] = {
      {"zoom.us", std::nullopt, "Zoom"},
      {"zoom.us", "Stale", "Zoom"},
      {"Unknown App", std::nullopt, "Unknown App"},
      {std::nullopt, "Kept", "Kept"},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& row : rows) {
    NotificationCard card = card_of(K::CallInProgress, kWallStartMs);
    card.data.app_name = row.app_name;
    card.data.app_short_name = row.earlier_short_name;
    EXPECT_FALSE(onboarding_and_short_name(card, true, lookup).has_value());
    EXPECT_EQ(card.data.app_short_name, row.expected) << row.app_name.value_or("(none)");
  }
}

TEST(NotificationOnboarding, LogSuppressionWritesItsLineAtInfo) {
  vorma::testing::LogCapture logs;
  // Called directly because the onboarding step returns its suppression unlogged and leaves this
  // call to its caller, whereas admit() logs its own.
  log_suppression({kCooldownLogTarget, "Notification suppressed — cooldown: AgentLeft"});
  const auto lines = logs.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, log::Level::Info);
  EXPECT_EQ(lines[0].target, kCooldownLogTarget);
  EXPECT_EQ(lines[0].message, "Notification suppressed — cooldown: AgentLeft");
}

} // namespace
} // namespace vorma::app::notifications
