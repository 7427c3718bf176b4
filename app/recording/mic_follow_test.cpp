/*
 * Checks the microphone follower from its pure rules up to whole rounds on a fake capture rig.
 * Tables first pin down which microphone is wanted (desired_mic), whether that calls for a switch
 * (switch_target) and when a burst of notices leads to a round (settle_notices). The fixture then
 * joins session, settings, engine and capture, and its tests change one of them, call round() and
 * look at the open source and the log lines. Order matters there: the session goes live and the
 * capture starts before a pin, because a pin carries the generation of the one and the address of
 * the other.
 */
#include "app/recording/mic_follow.h"

#include <chrono>
#include <deque>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "app/audio_capture/backend_restart.h"
#include "app/audio_capture/testing/capture_rig.h"
#include "app/engine/speech_engine.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::recording {
namespace {

using namespace std::chrono_literals;
using Kind = MicDecision::Kind;

MicDecision device(std::string id) { return {Kind::Device, std::move(id)}; }
const MicDecision kLeave{Kind::Leave, {}};
const MicDecision kDefault{Kind::SystemDefault, {}};

using SetInputs = std::function<void(MicDecisionInputs&)>;
// Applies the steps from left to right on default inputs, so a later step can undo part of an
// earlier one: {kBound, kUnlisted} is a bound app whose endpoint is then taken off the list.
MicDecisionInputs inputs(const std::vector<SetInputs>& steps) {
  MicDecisionInputs in;
  for (const auto& step : steps)
    step(in);
  return in;
}
const SetInputs kSaved = [](MicDecisionInputs& in) { in.selected_mic = "usb"; };
const SetInputs kCallAppMic = [](MicDecisionInputs& in) { in.use_call_app_mic = true; };
const SetInputs kHold = [](MicDecisionInputs& in) { in.hold = true; };
// A choice that names no device, which stands for automatic. The table expects it to leave the
// saved microphone and a hold in force, unlike kPicked, which overrides both.
const SetInputs kAutomatic = [](MicDecisionInputs& in) {
  in.explicit_choice = std::optional<std::string>{};
};
const SetInputs kPicked = [](MicDecisionInputs& in) {
  in.explicit_choice = std::optional<std::string>("pick");
};
// Bound to app 3, which left the microphone.
const SetInputs kBoundGone = [](MicDecisionInputs& in) { in.bound_app = 3; };
// Bound to app 3, seen on "headset", which the list offers.
const SetInputs kBound = [](MicDecisionInputs& in) {
  in.bound_app = 3;
  in.bound_app_present = true;
  in.bound_app_endpoint = "headset";
  in.bound_endpoint_listed = true;
};
// Like kNoEndpoint, only has an effect after kBound, which would otherwise set the field again.
const SetInputs kUnlisted = [](MicDecisionInputs& in) { in.bound_endpoint_listed = false; };
const SetInputs kNoEndpoint = [](MicDecisionInputs& in) { in.bound_app_endpoint.reset(); };

// Most rows set several inputs at once to show which one wins. With a saved "usb", a hold, a
// departed app and a pick, the pick decides; without the pick, a hold or a departed app whose
// microphone is wanted gives Leave; the saved microphone comes after the bound app's, and the
// system default is what remains.
TEST(DesiredMic, RulesApplyInOrder) {
  struct Case {
    std::string name;
    MicDecisionInputs inputs;
    MicDecision expected;
  };
  const Case cases[] = {
      {"nothing chosen: system default", inputs({}), kDefault},
      {"saved microphone", inputs({kSaved}), device("usb")},
      {"explicit device beats everything", inputs({kSaved, kHold, kBoundGone, kPicked}),
       device("pick")},
      {"explicit automatic falls through", inputs({kSaved, kAutomatic}), device("usb")},
      {"explicit automatic under a hold", inputs({kAutomatic, kHold}), kLeave},
      {"hold leaves", inputs({kSaved, kHold}), kLeave},
      {"bound app left the microphone", inputs({kSaved, kCallAppMic, kBoundGone}), kLeave},
      {"bound app's microphone", inputs({kSaved, kCallAppMic, kBound}), device("headset")},
      {"bound app's microphone not wanted", inputs({kSaved, kBound}), device("usb")},
      {"bound app's microphone not in the list", inputs({kCallAppMic, kBound, kUnlisted}),
       kDefault},
      {"bound app without an endpoint", inputs({kSaved, kCallAppMic, kBound, kNoEndpoint}),
       device("usb")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(desired_mic(c.inputs), c.expected);
  }
}

// Each row lists the decision, the device last asked for, the current default source, the route in
// use and whether the wanted device is listed. No value means no switch, while an empty MicTarget
// means a switch to the system default, so the two must not be confused.
TEST(SwitchTarget, RulesDecideWhetherAndWhere) {
  struct Case {
    std::string name;
    SwitchInputs inputs;
    std::optional<MicTarget> expected;
  };
  // A route holds the source that is open and then the device that was requested; here nothing was
  // requested, so the capture runs on the default. The pair {"usb", "USB Mic"} is a request by
  // name that opened the id "usb", and a wish for either spelling needs no switch.
  const CaptureRoute on_builtin{"builtin", std::nullopt};
  const Case cases[] = {
      {"leave", {kLeave, std::nullopt, "usb", on_builtin, false}, std::nullopt},
      {"absent device already asked for",
       {device("gone"), "gone", "builtin", on_builtin, false},
       std::nullopt},
      {"absent device not asked for yet",
       {device("gone"), std::nullopt, "builtin", on_builtin, false},
       MicTarget{"gone"}},
      {"listed device asked for and running",
       {device("usb"), "usb", "builtin", {"usb", "usb"}, true},
       std::nullopt},
      {"listed device asked for, capture fell back",
       {device("usb"), "usb", "builtin", on_builtin, true},
       MicTarget{"usb"}},
      {"device named as requested",
       {device("USB Mic"), std::nullopt, "x", {"usb", "USB Mic"}, true},
       std::nullopt},
      {"another device",
       {device("usb"), std::nullopt, "builtin", on_builtin, true},
       MicTarget{"usb"}},
      {"default unknown, already on the default",
       {kDefault, std::nullopt, std::nullopt, on_builtin, false},
       std::nullopt},
      {"default unknown, asked for a device before",
       {kDefault, "usb", std::nullopt, {"usb", "usb"}, false},
       MicTarget{}},
      {"default unchanged", {kDefault, std::nullopt, "builtin", on_builtin, false}, std::nullopt},
      {"default moved", {kDefault, std::nullopt, "usb", on_builtin, false}, MicTarget{}},
      {"default is what a device request opened",
       {kDefault, "usb", "usb", {"usb", "usb"}, false},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(switch_target(c.inputs), c.expected);
  }
}

// The name is queried in lower case against "USB Mic", so an exact comparison would fail the
// second line. An empty list contains nothing.
TEST(MicListContains, MatchesIdOrNameIgnoringCase) {
  const std::vector<audio_capture::MicDeviceEntry> list{
      {"USB Mic", "USB Mic", false, "alsa_input.usb"}};
  EXPECT_TRUE(mic_list_contains(list, "alsa_input.usb"));
  EXPECT_TRUE(mic_list_contains(list, "usb mic"));
  EXPECT_FALSE(mic_list_contains(list, "alsa_input.builtin"));
  EXPECT_FALSE(mic_list_contains({}, "alsa_input.usb"));
}

// Notices at scripted times on a clock that only moves when the follower waits.
class ScriptedWaiter final : public NoticeWaiter {
public:
  // The time is an offset from the start of the script, not from the event before.
  struct Event {
    std::chrono::milliseconds at;
    FollowNotice notice;
  };
  explicit ScriptedWaiter(std::vector<Event> events) : events_(events.begin(), events.end()) {}

  Clock::time_point now() override { return now_; }
  bool stopping() override { return stopped_; }
  // An event is delivered only if it lies strictly before the deadline; on a tie the deadline
  // wins. With a deadline at 2 s and the next event at 2.5 s, the clock goes to 2 s, nothing is
  // returned and the event stays queued for the next wait.
  std::optional<FollowNotice> wait_until(std::optional<Clock::time_point> deadline) override {
    if (!events_.empty() && (!deadline || start_ + events_.front().at < *deadline)) {
      // The maximum keeps the clock from running backwards when an event's time has already
      // passed.
      now_ = std::max(now_, start_ + events_.front().at);
      const FollowNotice notice = events_.front().notice;
      events_.pop_front();
      return notice;
    }
    if (deadline) {
      now_ = *deadline;
      return std::nullopt;
    }
    // Without a deadline or an event the wait could never end, so the script is over. stopping()
    // now reports true, which lets the loop in the test finish.
    stopped_ = true;
    return std::nullopt;
  }
  std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - start_);
  }

private:
  Clock::time_point start_{};
  Clock::time_point now_{};
  std::deque<Event> events_;
  bool stopped_ = false;
};

// Each change restarts a wait of 2 s, so pokes at 0, 1 and 2 s give a single round at 4 s. Pokes
// at 0 and 2.5 s are too far apart to merge: the first wait ends at 2 s and the second at 4.5 s. A
// choice ends the waiting at once, as at 1 s in the fourth row.
TEST(SettleNotices, ChangesSettleForTwoSecondsAndChoicesGoStraightOn) {
  using N = FollowNotice;
  struct Case {
    std::string name;
    std::vector<ScriptedWaiter::Event> events;
    std::vector<std::chrono::milliseconds> rounds;
  };
  const Case cases[] = {
      {"three pokes 1 s apart", {{0ms, N::Change}, {1s, N::Change}, {2s, N::Change}}, {4s}},
      {"one poke", {{500ms, N::Change}}, {2500ms}},
      {"a choice", {{3s, N::Choice}}, {3s}},
      {"a choice ends the settling", {{0ms, N::Change}, {1s, N::Choice}}, {1s}},
      {"pokes further apart than the wait", {{0ms, N::Change}, {2500ms, N::Change}}, {2s, 4500ms}},
      {"a change after a choice settles again", {{0ms, N::Choice}, {0ms, N::Change}}, {0ms, 2s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedWaiter waiter(c.events);
    std::vector<std::chrono::milliseconds> rounds;
    // Every true result is one round that is due, noted with the scripted time at which it would
    // run; false comes once the waiter is stopping.
    while (settle_notices(waiter))
      rounds.push_back(waiter.elapsed());
    EXPECT_EQ(rounds, c.rounds);
  }
}

// An engine whose only answer is its capture.
class CaptureOnlyEngine final : public engine::NullSpeechEngine {
public:
  // Locked because a follower thread may ask for the session while the test's thread replaces it
  // through set().
  std::shared_ptr<audio_capture::CaptureSession> capture_session() const override {
    std::lock_guard lock(mutex);
    return capture;
  }
  void set(std::shared_ptr<audio_capture::CaptureSession> next) {
    std::lock_guard lock(mutex);
    capture = std::move(next);
  }
  mutable std::mutex mutex;
  std::shared_ptr<audio_capture::CaptureSession> capture;
};

// A live recording on the capture rig (default source "builtin-mic", also
// "usb-mic"), with a follower whose rounds the test runs.
class MicFollowRound : public ::testing::Test {
public:
  // Session and settings are put into the state before it is registered, so whatever looks the
  // state up finds both. The follower is managed as well, which makes it reachable through the
  // handle.
  MicFollowRound() : runtime_(1, 1), app_(shell_, runtime_) {
    state_->session = std::make_shared<session::SessionRegistry>();
    use_settings({});
    app_.register_state(state_);
    app_.manage<engine::SpeechEngine>(engine_);
    app_.manage<MicFollower>(follower_);
  }
  // The follower stops before the runtime shuts down, so it is not left working on a runtime that
  // has ended.
  ~MicFollowRound() override {
    follower_->stop();
    runtime_.shutdown();
  }

  // Replaces the whole store instead of editing it. The counter gives each store its own file,
  // settings1.json, settings2.json and so on, so none shares a file with the one before.
  void use_settings(settings::Settings settings) {
    state_->settings = std::make_shared<settings::SettingsStore>(
        dir_.path() / ("settings" + std::to_string(++stores_) + ".json"), std::move(settings));
  }
  // Returns the generation of the new recording, which a pin must carry to be honoured. The
  // session has to be idle; after an earlier recording, stop_capture_and_recording comes first.
  std::uint64_t go_live() {
    auto session = state_->session->lock_session();
    EXPECT_TRUE(session::begin_if_idle(*session, {}, {}));
    session::GoLive live;
    live.meeting_id = "m1";
    live.tracking_handle = session::TrackingHandle{};
    return session::go_live(*session, live);
  }
  // Takes the session out of the engine before the capture is stopped, so nobody can fetch it from
  // there during teardown. Resetting the session state is what lets go_live succeed again.
  void stop_capture_and_recording() {
    engine_->set(nullptr);
    audio_capture::stop_engine_capture(*rig_.engine);
    session::reset_session_state(*state_->session->lock_session());
  }
  // A failed start returns from this helper only, and the engine then keeps the session it had.
  void start_capture(audio_capture::CaptureStartOptions options = {}) {
    ASSERT_TRUE(audio_capture::start_capture(*rig_.engine, options));
    engine_->set(audio_capture::live_session(*rig_.engine));
  }
  std::shared_ptr<audio_capture::CaptureSession> capture() { return engine_->capture; }
  std::optional<std::string> capturing() { return capture()->description().endpoint_id; }
  // Ties the choice to the capture session now in the engine by its address, so call it after
  // start_capture. No device means automatic.
  void pin(std::optional<std::string> device, std::uint64_t generation) {
    state_->recording->pinned_mic.pin(
        {std::move(device), generation, reinterpret_cast<std::uintptr_t>(capture().get())});
  }
  // Changes the default silently: no device event is emitted, so a test has to run the round
  // itself.
  void set_default_source(std::string id) {
    std::lock_guard lock(rig_.audio->mutex);
    rig_.audio->default_source = std::move(id);
  }
  void round() { run_mic_follow_round(app_, *follower_); }
  // Adds one for each line that contains the text, however often it occurs within that line.
  std::size_t lines_with(const vorma::testing::LogCapture& logs, std::string_view text) {
    std::size_t n = 0;
    for (const auto& line : logs.lines())
      n += line.message.find(text) != std::string::npos;
    return n;
  }

  audio_capture::testing::CaptureRig rig_;
  vorma::testing::TempFolder dir_{"vorma-mic-follow"};
  int stores_ = 0;
  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::shared_ptr<CaptureOnlyEngine> engine_ = std::make_shared<CaptureOnlyEngine>();
  std::shared_ptr<MicFollower> follower_ = MicFollower::without_thread();
};

// The first round is the control: wanted and open source agree, so nothing is logged. After the
// change, the decision is made on capture generation 0 and the switch yields generation 1. The
// single arrow line shows that the pass after the switch settles instead of switching again.
TEST_F(MicFollowRound, FollowsAChangedSystemDefault) {
  go_live();
  start_capture();
  ASSERT_EQ(capturing(), "builtin-mic");

  vorma::testing::LogCapture logs;
  round();
  EXPECT_EQ(lines_with(logs, "Mic follow:"), 0u) << "still on the default: nothing to do";

  set_default_source("usb-mic");
  round();
  EXPECT_EQ(capturing(), "usb-mic");
  EXPECT_TRUE(logs.contains("Mic follow: → system default (decided on generation 0)"));
  EXPECT_TRUE(logs.contains("[switch_mic] → usb-mic as generation 1; teardown "));
  EXPECT_EQ(lines_with(logs, "Mic follow: →"), 1u) << "the second pass finds nothing to do";

  const auto published = shell_.emitted();
  EXPECT_TRUE(
      std::ranges::any_of(published, [](const auto& e) { return e.event == "recording:outlook"; }));
}

// The default starts as "builtin-mic" and is set to that again, so only the pin keeps "usb-mic"
// open. Once the pin names no device, the same default takes effect.
TEST_F(MicFollowRound, AnExplicitChoiceAppliesAndSurvivesDefaultChanges) {
  const auto generation = go_live();
  start_capture();
  pin("usb-mic", generation);
  round();
  EXPECT_EQ(capturing(), "usb-mic");

  set_default_source("builtin-mic");
  round();
  EXPECT_EQ(capturing(), "usb-mic") << "the choice holds against the default";

  pin(std::nullopt, generation); // "automatic" again
  round();
  EXPECT_EQ(capturing(), "builtin-mic");
}

TEST_F(MicFollowRound, AChoiceForAnotherRecordingIsIgnored) {
  const auto generation = go_live();
  start_capture();
  // One above the live generation, so the pin belongs to a recording that is not running and the
  // default stays in charge.
  pin("usb-mic", generation + 1);
  round();
  EXPECT_EQ(capturing(), "builtin-mic");
}

// A device that is not listed still gets one attempt, in case it can be opened after all. The
// follower remembers what it asked for, so the second round finds "gone-mic" already tried and
// logs nothing new.
TEST_F(MicFollowRound, AnUnpluggedChoiceIsAskedForOnce) {
  const auto generation = go_live();
  start_capture();
  pin("gone-mic", generation);
  vorma::testing::LogCapture logs;
  round();
  EXPECT_EQ(lines_with(logs, "Mic follow: → gone-mic"), 1u);
  round();
  EXPECT_EQ(lines_with(logs, "Mic follow: →"), 1u) << "no second attempt";
}

// The rig refuses to open "usb-mic", so the switch reopens the old source. The capture still
// counts as generation 1, because the rollback is itself a new opening, and the follower reports a
// failure although sound keeps coming in.
TEST_F(MicFollowRound, ARolledBackSwitchIsAFailure) {
  const auto generation = go_live();
  start_capture();
  rig_.fail_source("usb-mic");
  pin("usb-mic", generation);
  vorma::testing::LogCapture logs;
  round();
  EXPECT_EQ(capturing(), "builtin-mic");
  EXPECT_TRUE(logs.contains("[switch_mic] → builtin-mic as generation 1; teardown "));
  EXPECT_TRUE(logs.contains(" ms (rolled back)"));
  EXPECT_TRUE(logs.contains("Mic follow: switch failed: switch rolled back"));
  EXPECT_EQ(lines_with(logs, "Mic follow: →"), 1u) << "a failure ends the round";
}

TEST_F(MicFollowRound, TheSavedMicrophoneIsFollowed) {
  go_live();
  start_capture();
  settings::Settings settings;
  settings.selected_mic_device_uid = "usb-mic";
  // The store is swapped while the capture runs, so the round must read the settings afresh and
  // not rely on those from the start.
  use_settings(settings);
  round();
  EXPECT_EQ(capturing(), "usb-mic");
}

// Removes one precondition at a time. The first round has a live recording but no capture; the
// second has a capture but no meeting id, and the changed default would have moved it to "usb-mic"
// had the follower acted.
TEST_F(MicFollowRound, WithoutACaptureOrARecordingNothingHappens) {
  vorma::testing::LogCapture logs;
  go_live();
  round(); // no capture
  state_->session->lock_session()->meeting_id.reset();
  start_capture();
  set_default_source("usb-mic");
  round(); // no live recording
  EXPECT_EQ(capturing(), "builtin-mic");
  EXPECT_EQ(lines_with(logs, "Mic follow:"), 0u);
}

// The subscriber count shows the watch from outside: one more after the first round, the same
// after the second, and back to the old number once the engine has no capture.
TEST_F(MicFollowRound, ADefaultChangePokesWhileACaptureRuns) {
  go_live();
  start_capture();
  const auto before = rig_.audio->subscriber_count();
  round();
  ASSERT_EQ(rig_.audio->subscriber_count(), before + 1);
  round();
  EXPECT_EQ(rig_.audio->subscriber_count(), before + 1) << "watched once";

  // Taking a notice also clears it, so emptying it first ties the following checks to the events
  // emitted here. A source being added raises no change notice; a change of the server, which is
  // how a new default is announced, does.
  auto& notices = follower_->notices();
  (void)notices.change.take();
  rig_.audio->emit({vorma::audio::DeviceKind::Source, vorma::audio::DeviceChange::Added, 9});
  EXPECT_FALSE(notices.change.take());
  rig_.audio->emit({vorma::audio::DeviceKind::Server, vorma::audio::DeviceChange::Changed, 0});
  EXPECT_TRUE(notices.change.take());

  engine_->set(nullptr);
  round();
  EXPECT_EQ(rig_.audio->subscriber_count(), before) << "no capture, no watch";
}

// Uses a second follower with a real thread, while the fixture's own stays idle. The pin is placed
// before the notice is sent, because the round that the notice wakes has to find it.
TEST_F(MicFollowRound, TheFollowerThreadAppliesAChoiceAtOnce) {
  auto threaded = std::make_shared<MicFollower>();
  const auto generation = go_live();
  start_capture();
  pin("usb-mic", generation);
  threaded->start_mic_follow_once(app_);
  threaded->notify(FollowNotice::Choice);
  // A guard against a hung follower, not a timing expectation.
  const auto limit = std::chrono::steady_clock::now() + 10s;
  // Polls because the switch happens on the other thread. The loop also ends at the limit, and the
  // check below then reports the source still open.
  while (capturing() != "usb-mic" && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(capturing(), "usb-mic");
  threaded->stop();
}

// No round runs here, so a pin for "usb-mic" appears as chosen while the name stays "Built-in
// Mic": the chip shows the open source and the choice separately. For outputs, the second argument
// of switch_capture_device becomes the picked one and the third the saved one. "gone" is not among
// the devices, hence savedMissing and the name stored in the settings.
TEST_F(MicFollowRound, DeviceChipsDescribeTheCapture) {
  struct Case {
    std::string name;
    std::function<void(MicFollowRound&)> arrange;
    OrderedJson mic;
    OrderedJson output;
  };
  auto no_output =
      OrderedJson::parse(R"({"picked":null,"openName":null,"saved":null,"savedMissing":false})");
  const Case cases[] = {
      {"automatic on the default", [](MicFollowRound&) {},
       OrderedJson::parse(R"({"state":"vorma","name":"Built-in Mic","chosen":null})"), no_output},
      {"a chosen microphone",
       [](MicFollowRound& t) { t.pin("usb-mic", t.state_->session->lock_session()->generation); },
       OrderedJson::parse(R"({"state":"vorma","name":"Built-in Mic","chosen":"usb-mic"})"),
       no_output},
      {"the saved output in use",
       [](MicFollowRound& t) {
         settings::Settings s;
         s.system_audio_output = settings::SystemAudioOutput{"headset", "Headset"};
         t.use_settings(s);
         ASSERT_TRUE(audio_capture::switch_capture_device(*t.capture(), std::nullopt, "headset"));
       },
       OrderedJson::parse(R"({"state":"vorma","name":"Built-in Mic","chosen":null})"),
       OrderedJson::parse(
           R"({"picked":null,"openName":null,"saved":"Headset","savedMissing":false})")},
      {"the saved output missing",
       [](MicFollowRound& t) {
         settings::Settings s;
         s.system_audio_output = settings::SystemAudioOutput{"gone", "Old Speakers"};
         t.use_settings(s);
         ASSERT_TRUE(audio_capture::switch_capture_device(*t.capture(), std::nullopt, "gone"));
       },
       OrderedJson::parse(R"({"state":"vorma","name":"Built-in Mic","chosen":null})"),
       OrderedJson::parse(
           R"({"picked":null,"openName":null,"saved":"Old Speakers","savedMissing":true})")},
      {"an output picked from the menu",
       [](MicFollowRound& t) {
         ASSERT_TRUE(audio_capture::switch_capture_device(*t.capture(), "headset", std::nullopt));
       },
       OrderedJson::parse(R"({"state":"vorma","name":"Built-in Mic","chosen":null})"),
       OrderedJson::parse(
           R"({"picked":"headset","openName":"Headset","saved":null,"savedMissing":false})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs an idle session and a fresh capture, so leftovers of the previous case go
    // first. Settings are reset before arrange runs, since a case may put its own in place.
    stop_capture_and_recording();
    go_live();
    start_capture();
    use_settings({});
    c.arrange(*this);
    LiveOutlook live;
    fill_device_chips(app_, live);
    // Guards the two dereferences that follow.
    ASSERT_TRUE(live.mic && live.system_output);
    EXPECT_EQ(*live.mic, c.mic);
    EXPECT_EQ(*live.system_output, c.output);
  }
}

// With a live recording but no capture both chips stay unset, which differs from a chip whose
// fields are null.
TEST_F(MicFollowRound, NoChipsWithoutACapture) {
  go_live();
  LiveOutlook live;
  fill_device_chips(app_, live);
  EXPECT_FALSE(live.mic);
  EXPECT_FALSE(live.system_output);
}

// Covers two reasons for getting no microphone: no app is given, or app 3 is given while the
// setting for the call app's microphone is off.
TEST_F(MicFollowRound, AStartTakesNoCallAppMicrophoneWithoutABoundApp) {
  EXPECT_EQ(start_mic_for(app_, std::nullopt), std::nullopt);
  settings::Settings off;
  off.use_call_app_mic = false;
  use_settings(off);
  EXPECT_EQ(start_mic_for(app_, AppIndex{3}), std::nullopt);
}

} // namespace
} // namespace vorma::app::recording
