// The assistant as the rest of the program sees it: one shared host over the
// assistant's window controller, gated by the experimental on/off switch.
// While the switch is off, every operation that would start assistant work
// answers neutrally or with a fixed refusal, so no caller checks the switch
// itself; turning it off withdraws what is running.
//
//   auto host = AssistantHost::create(dictation_view, {settings.experimental.assistant,
//                                                      settings.agent_window_enabled});
//   VORMA_TRY(host->ensure_enabled());
//   host->set_enabled(app, false);   // from the settings change listener
//   auto reminder = host->read_countdown();  // none while the assistant is off
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/agent_window/host/turn_request.h"
#include "app/agent_window/meeting_countdown.h"
#include "app/agent_window/turn/record.h"
#include "app/floating_window/ear_report.h"
#include "app/settings/agent_identity.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"
#include "vorma-core/wake_signal.h"

namespace vorma::app {

class AppHandle;

// The refusal of every gated operation while the assistant is off.
inline constexpr std::string_view kAssistantOff =
    "The assistant is off. Turn it on in Settings > Experimental.";
inline constexpr std::string_view kAssistantNotAvailable = "The assistant is not available here.";
inline constexpr std::string_view kNoAgentWindow = "This build has no agent window.";
inline constexpr std::string_view kCannotListenOutsideMeeting =
    "This build cannot listen outside a meeting.";

// What an operation started; handed back to `withdraw` when the assistant was
// switched off while the operation ran.
struct StartedWork {
  std::string turn_id;
};

// When a hold-to-talk question was pressed, released and heard.
struct HeldToTalk {
  std::optional<std::chrono::steady_clock::time_point> key_down;
  std::optional<std::chrono::steady_clock::time_point> key_up;
  std::chrono::steady_clock::time_point heard;
};

// A question for the assistant resolved for it: typed into the bubble (no
// asker), held to talk (`held`), or said aloud just after a meeting
// (`after_meeting`). Spoken questions come from the user's own microphone.
struct AskRequest {
  settings::AgentProfile profile;
  std::string question;
  std::optional<HeldToTalk> held = std::nullopt;
  bool after_meeting = false;
  // Heard in the meeting's live transcript: who said it. A line of another
  // voice on the call runs with every command asked first.
  std::optional<agent_window::RequestAsker> addressed = std::nullopt;
};

// The ended meeting an after-meeting action is about: its id and the
// recording side's session generation when it stopped.
struct MeetingRef {
  std::string meeting_id;
  std::uint64_t generation = 0;
};

// The post-meeting latch as the ear and the after-meeting hook read it.
struct LatchReading {
  std::uint32_t seconds = 0;     // whole seconds left, rounded up
  bool taking = false;           // a request is being collected
  std::optional<float> fraction; // the share of the span left; none past its deadline
  bool operator==(const LatchReading&) const = default;
};

// What closing the question microphone gave: the words heard, or a refusal.
inline constexpr std::string_view kNothingSaid = "Nothing was said.";
inline constexpr std::string_view kMicrophoneNotOpen = "The microphone is not open.";

struct VoiceChoice {
  std::string name;
  std::string label;
  bool chosen = false;
};

// What `release` let go of, for the "no assistant" announcement.
struct ReleasedWork {
  std::size_t turns = 0;
  bool latch = false;
};

// The kind of refusal the ear shows; this value means none.
inline constexpr std::uint8_t kNoShownRefusal = 255;

// The assistant's window controller: the table of operations that the
// assistant's windows implement. Each operation's comment names how the host's
// gate treats it while the switch is off.
class AssistantController {
public:
  virtual ~AssistantController() = default;

  // Construction only: false runs the controller's two deactivation steps.
  virtual void set_active(bool active) = 0;
  // Forwarded, once at start-up: registers what the controller shares with
  // other services on the handle.
  virtual void attach(AppHandle&) {}
  // Forwarded. Tells the assistant whether audio capture is live.
  virtual void set_capture_predicate(std::function<bool()> capture_live) = 0;

  // Neutral while off: no effect.
  virtual void show_bubble(AppHandle& app, bool focus) = 0;
  // Neutral while off: false.
  virtual bool ear_visible() = 0;
  // Neutral while off: none.
  virtual std::optional<std::string> speaking_turn() = 0;
  // Neutral while off: `kNoShownRefusal`.
  virtual std::uint8_t shown_refusal() = 0;

  // Neutral while off: false. Whether a pending meeting lies in its start window.
  virtual bool in_meeting_start_window() = 0;
  // Forwarded. The ear's own flag: shown only because a meeting is about to start.
  virtual bool ear_held_for_meeting() = 0;
  // Forwarded.
  virtual void set_ear_held_for_meeting(bool held) = 0;

  // Refused while off; the running turn is stopped when the switch goes off
  // during the call. The turn state after admission, or the host's refusal.
  virtual Result<agent_window::TurnState> ask_assistant(AppHandle& app, const AskRequest& ask) = 0;
  // Refused while off; stopped as `ask_assistant`. Asks a declined question again.
  virtual Result<agent_window::TurnState>
  ask_again(AppHandle& app, const settings::AgentProfile& profile, std::string_view turn_id) = 0;
  // Refused while off; stopped as `ask_assistant`.
  virtual Result<agent_window::TurnState> do_next_step(AppHandle& app,
                                                       std::string_view step_id) = 0;
  // Refused while off; nothing to withdraw.
  virtual Status skip_next_step(AppHandle& app, std::string_view step_id) = 0;
  // Refused while off; nothing to withdraw.
  virtual Status start_over(AppHandle& app) = 0;
  // Refused while off; nothing to withdraw. Answers one waiting permission ask.
  virtual Status decide(AppHandle& app, std::string_view id, std::string_view answer) = 0;

  // Forwarded: the running turn stops, waiting questions end, the consent
  // waiting list empties.
  virtual void stop_current_turn(AppHandle& app) = 0;
  // Neutral while off: idle.
  virtual agent_window::TurnState turn_state() = 0;
  // Forwarded: the kept next-step cards, a JSON array.
  virtual OrderedJson next_steps() = 0;
  // Forwarded: says an answered turn's spoken part again.
  virtual Status say_again(AppHandle& app, std::string_view turn_id) = 0;
  // Neutral while off: null. The front waiting permission ask (or null).
  virtual OrderedJson waiting_consent() = 0;
  // Forwarded: closes an open post-meeting latch.
  virtual void latch_stop(AppHandle& app) = 0;

  // The windows' own operations, for the bubble's and the ear's commands.
  // Neutral while off: no effect.
  virtual void ear_click(AppHandle& app) = 0;
  virtual void ear_drag(AppHandle& app) = 0;
  // The ear page's fit report (`agent_ear_fit`), applied on the UI thread.
  virtual void queue_ear_report(AppHandle&, floating_window::EarReport) {}
  virtual void ear_open(AppHandle& app) = 0;
  virtual void bubble_hide(AppHandle& app) = 0;
  virtual void bubble_height(AppHandle& app, double height) = 0;
  virtual void stop_speaking(AppHandle& app, std::string_view turn_id) = 0;
  // Neutral while off: none. The ear's look record.
  virtual std::optional<OrderedJson> ear_look(AppHandle& app) = 0;
  // Neutral while off: no effect. Hold-to-talk's preparation of a press, and
  // the windows leaving when the ear is not on screen after all.
  virtual void prepare_press(AppHandle& app) = 0;
  virtual void let_windows_leave(AppHandle& app) = 0;
  // Neutral while off: no effect. The refusal kind the ear shows for 3 seconds.
  virtual void show_listen_refusal(AppHandle& app, std::uint8_t kind) = 0;
  virtual void clear_listen_refusal(AppHandle& app) = 0;
  // Refused while off; the latch is stopped when the switch goes off during
  // the call. Opens the post-meeting latch for the meeting that just ended.
  virtual Status open_post_meeting_latch(AppHandle& app, const settings::AgentProfile& profile,
                                         std::string_view meeting_id) = 0;
  // Refused while off; the running turn is stopped when the switch goes off
  // during the call. Admits the write-up turn of the meeting that ended.
  virtual Status start_end_of_meeting_turn(AppHandle& app, const settings::AgentProfile& profile,
                                           const MeetingRef& meeting) = 0;
  // Forwarded. Whether the profile's back end can run now (blocks); the
  // sentence for the user when it cannot.
  virtual Status check_assistant_backend(AppHandle& app, const settings::AgentProfile& profile) = 0;
  // Neutral while off: none. The open latch's reading.
  virtual std::optional<LatchReading> latch_reading() = 0;
  // Refused while off; nothing to withdraw. Whether a spoken workspace switch
  // the user confirmed with `grants` may go ahead (false: a fresh offer went out).
  virtual Result<bool> switch_target_check(AppHandle& app, std::string_view workspace_id,
                                           std::string_view grants) = 0;
  // Read: false while off.
  virtual bool press_for_live_meeting(AppHandle& app) = 0;

  // Neutral while off: no next delay and no window change. Run by the
  // meeting-starting scheduler with the ids of the upcoming meetings, the
  // meeting it chose (or none) and the time now.
  virtual agent_window::CountdownOutcome
  update_countdown(AppHandle& app, const std::vector<std::string>& upcoming_ids,
                   std::optional<agent_window::PendingMeeting> chosen, double now) = 0;
  // Neutral while off, as `update_countdown`. The meeting-starting
  // scheduler's planning step: the controller itself chooses which of
  // `candidates` (the upcoming meetings that have an assistant) is pending.
  virtual agent_window::CountdownOutcome
  plan_countdown(AppHandle& app, const std::vector<std::string>& upcoming_ids,
                 const std::vector<agent_window::PendingMeeting>& candidates, double now) = 0;
  // Neutral while off: none. What the ear's countdown shows now.
  virtual std::optional<agent_window::CountdownSnapshot> read_countdown() = 0;
  // Forwarded: sends the countdown away for good (until the meeting moves).
  virtual agent_window::CountdownOutcome dismiss_countdown(AppHandle& app) = 0;

  // Neutral while off: `kAssistantNotAvailable`.
  virtual Status hear_held_answer(AppHandle& app, std::string_view turn_id) = 0;
  // Neutral while off: `kAssistantNotAvailable`.
  virtual Status say_with_voice(std::string_view text, std::string_view voice) = 0;
  // Forwarded.
  virtual Result<std::vector<VoiceChoice>> list_voice_pack(std::optional<std::string> chosen) = 0;

  // Forwarded: clears the steps kept from before the meeting that started.
  virtual void clear_steps_for_new_meeting(AppHandle& app) = 0;
  // Forwarded: undoes what a just-started operation began.
  virtual void withdraw(AppHandle& app, const StartedWork& started) = 0;
  // Forwarded: the windows' switch-off, told the new and the old switch value.
  virtual void bubble_second_hide(AppHandle& app, bool now_on, bool was_on) = 0;
  // Forwarded: lets go of every running turn and the latch.
  virtual ReleasedWork release(AppHandle& app) = 0;
  // Forwarded: tells the windows that there is no assistant any more.
  virtual void announce_no_assistant(AppHandle& app, ReleasedWork released) = 0;
  // Forwarded: the application is quitting.
  virtual void quit() = 0;
  // Rebuilds the assistant's look after a switch change.
  virtual void refresh_look(AppHandle& app) = 0;
  // Forwarded. Starts rebuilding the ear's look (it reads the countdown) and
  // sending it to the ear; returns at once.
  virtual void refresh_ear_look(AppHandle& app) = 0;
};

// The countdown a controller keeps: the countdown state behind its lock and
// the held-for-meeting flag, and after a change of what is shown the wake-up of
// the assistant's tick followed by the ear's look refresh (always after the
// lock is released). A controller holds one and forwards its countdown
// operations to it.
class ControllerCountdown {
public:
  using WallClock = std::function<double()>;

  ControllerCountdown(std::shared_ptr<WakeSignal> host_tick,
                      std::function<void(AppHandle&)> refresh_ear_look, WallClock clock = {});

  bool in_meeting_start_window() const;
  bool ear_held_for_meeting() const { return cell_.ear_held_for_meeting(); }
  void set_ear_held_for_meeting(bool held) { cell_.set_ear_held_for_meeting(held); }
  // Changes nothing while the application state is not registered.
  agent_window::CountdownOutcome
  update_countdown(AppHandle& app, const std::vector<std::string>& upcoming_ids,
                   std::optional<agent_window::PendingMeeting> chosen, double now);
  // Changes nothing while the application state is not registered.
  agent_window::CountdownOutcome
  plan_countdown(AppHandle& app, const std::vector<std::string>& upcoming_ids,
                 const std::vector<agent_window::PendingMeeting>& candidates, double now);
  std::optional<agent_window::CountdownSnapshot> read_countdown() const;
  agent_window::CountdownOutcome dismiss_countdown(AppHandle& app);

  const agent_window::CountdownCell& cell() const { return cell_; }

private:
  agent_window::CountdownOutcome after_recompute(AppHandle& app, agent_window::CountdownTick tick);

  std::shared_ptr<WakeSignal> host_tick_;
  std::function<void(AppHandle&)> refresh_ear_look_;
  WallClock clock_;
  agent_window::CountdownCell cell_;
};

// The stateless assistant: what the gate answers with while the switch is
// off, and the base of the controller of a build whose assistant windows are
// not built.
class NullAssistant : public AssistantController {
public:
  void set_active(bool) override {}
  void set_capture_predicate(std::function<bool()>) override {}
  void show_bubble(AppHandle&, bool) override {}
  bool ear_visible() override { return false; }
  std::optional<std::string> speaking_turn() override { return std::nullopt; }
  std::uint8_t shown_refusal() override { return kNoShownRefusal; }
  bool in_meeting_start_window() override { return false; }
  bool ear_held_for_meeting() override { return false; }
  void set_ear_held_for_meeting(bool) override {}
  Result<agent_window::TurnState> ask_assistant(AppHandle&, const AskRequest&) override;
  Result<agent_window::TurnState> ask_again(AppHandle&, const settings::AgentProfile&,
                                            std::string_view) override;
  Result<agent_window::TurnState> do_next_step(AppHandle&, std::string_view) override;
  Status skip_next_step(AppHandle&, std::string_view) override;
  Status start_over(AppHandle&) override;
  Status decide(AppHandle&, std::string_view, std::string_view) override;
  void stop_current_turn(AppHandle&) override {}
  agent_window::TurnState turn_state() override { return agent_window::TurnState::idle(); }
  OrderedJson next_steps() override { return OrderedJson::array(); }
  Status say_again(AppHandle&, std::string_view) override;
  OrderedJson waiting_consent() override { return nullptr; }
  void latch_stop(AppHandle&) override {}
  void ear_click(AppHandle&) override {}
  void ear_drag(AppHandle&) override {}
  void ear_open(AppHandle&) override {}
  void bubble_hide(AppHandle&) override {}
  void bubble_height(AppHandle&, double) override {}
  void stop_speaking(AppHandle&, std::string_view) override {}
  std::optional<OrderedJson> ear_look(AppHandle&) override { return std::nullopt; }
  void prepare_press(AppHandle&) override {}
  void let_windows_leave(AppHandle&) override {}
  void show_listen_refusal(AppHandle&, std::uint8_t) override {}
  void clear_listen_refusal(AppHandle&) override {}
  Status open_post_meeting_latch(AppHandle&, const settings::AgentProfile&,
                                 std::string_view) override;
  Status start_end_of_meeting_turn(AppHandle&, const settings::AgentProfile&,
                                   const MeetingRef&) override;
  Status check_assistant_backend(AppHandle&, const settings::AgentProfile&) override;
  std::optional<LatchReading> latch_reading() override { return std::nullopt; }
  Result<bool> switch_target_check(AppHandle&, std::string_view, std::string_view) override;
  bool press_for_live_meeting(AppHandle&) override { return false; }
  agent_window::CountdownOutcome update_countdown(AppHandle&, const std::vector<std::string>&,
                                                  std::optional<agent_window::PendingMeeting>,
                                                  double) override {
    return {};
  }
  agent_window::CountdownOutcome plan_countdown(AppHandle&, const std::vector<std::string>&,
                                                const std::vector<agent_window::PendingMeeting>&,
                                                double) override {
    return {};
  }
  std::optional<agent_window::CountdownSnapshot> read_countdown() override { return std::nullopt; }
  agent_window::CountdownOutcome dismiss_countdown(AppHandle&) override { return {}; }
  Status hear_held_answer(AppHandle&, std::string_view) override;
  Status say_with_voice(std::string_view, std::string_view) override;
  Result<std::vector<VoiceChoice>> list_voice_pack(std::optional<std::string>) override {
    return std::vector<VoiceChoice>{};
  }
  void clear_steps_for_new_meeting(AppHandle&) override {}
  void withdraw(AppHandle&, const StartedWork&) override {}
  void bubble_second_hide(AppHandle&, bool, bool) override {}
  ReleasedWork release(AppHandle&) override { return {}; }
  void announce_no_assistant(AppHandle&, ReleasedWork) override {}
  void quit() override {}
  void refresh_look(AppHandle&) override {}
  void refresh_ear_look(AppHandle&) override {}
};

// The controller of a build without assistant windows: the null assistant,
// except that it keeps the meeting countdown and the held flag, which exist
// whether or not an ear shows them. Its ear look refresh does nothing.
class WindowlessAssistant : public NullAssistant {
public:
  explicit WindowlessAssistant(std::shared_ptr<WakeSignal> host_tick)
      : countdown_(std::move(host_tick), [this](AppHandle& app) { refresh_ear_look(app); }) {}

  bool in_meeting_start_window() override { return countdown_.in_meeting_start_window(); }
  bool ear_held_for_meeting() override { return countdown_.ear_held_for_meeting(); }
  void set_ear_held_for_meeting(bool held) override { countdown_.set_ear_held_for_meeting(held); }
  agent_window::CountdownOutcome
  update_countdown(AppHandle& app, const std::vector<std::string>& upcoming_ids,
                   std::optional<agent_window::PendingMeeting> chosen, double now) override {
    return countdown_.update_countdown(app, upcoming_ids, std::move(chosen), now);
  }
  agent_window::CountdownOutcome
  plan_countdown(AppHandle& app, const std::vector<std::string>& upcoming_ids,
                 const std::vector<agent_window::PendingMeeting>& candidates, double now) override {
    return countdown_.plan_countdown(app, upcoming_ids, candidates, now);
  }
  std::optional<agent_window::CountdownSnapshot> read_countdown() override {
    return countdown_.read_countdown();
  }
  agent_window::CountdownOutcome dismiss_countdown(AppHandle& app) override {
    return countdown_.dismiss_countdown(app);
  }

private:
  ControllerCountdown countdown_;
};

// The assistant's view of dictation: dictation may refuse a start with a text
// for the user.
class AssistantDictationView {
public:
  virtual ~AssistantDictationView() = default;
  virtual std::optional<std::string> dictation_start_refusal() = 0;
};

// Dictation that never refuses: the view until dictation is built.
class NoDictationRefusal final : public AssistantDictationView {
public:
  std::optional<std::string> dictation_start_refusal() override { return std::nullopt; }
};

// The listener outside meetings: the question microphone of hold-to-talk.
class CompanionListener {
public:
  virtual ~CompanionListener() = default;
  virtual bool can_listen() = 0;
  virtual Status open_microphone() = 0;
  // Closes the open question microphone (blocks): the words heard, or
  // `kNothingSaid`, `kMicrophoneNotOpen`.
  virtual Result<std::string> close_microphone() = 0;
};

// This build does not listen outside a meeting.
class NoCompanionListener final : public CompanionListener {
public:
  bool can_listen() override { return false; }
  Status open_microphone() override { return fail(std::string(kCannotListenOutsideMeeting)); }
  Result<std::string> close_microphone() override { return fail(std::string(kMicrophoneNotOpen)); }
};

// Hold-to-talk: shares the host's switch and listens through the companion.
class PressPart {
public:
  PressPart(std::shared_ptr<const std::atomic<bool>> enabled,
            std::shared_ptr<CompanionListener> companion)
      : enabled_(std::move(enabled)), companion_(std::move(companion)) {}

  // False while the assistant is off; otherwise whether listening can start now.
  bool can_listen();
  // Opens the microphone for a question; refused while the assistant is off.
  Status open_question_microphone();
  // Closes it (blocks): the words heard or the listener's refusal.
  Result<std::string> close_question_microphone();

  // The moment the hold began, kept for the question's timing marks.
  void note_key_down(std::chrono::steady_clock::time_point at);
  std::optional<std::chrono::steady_clock::time_point> take_key_down();

  // Hold-to-talk closings under way (the ear's look reads it).
  std::atomic<std::uint32_t>& closings() { return closings_; }

private:
  std::shared_ptr<const std::atomic<bool>> enabled_;
  std::shared_ptr<CompanionListener> companion_;
  std::mutex key_down_mutex_;
  std::optional<std::chrono::steady_clock::time_point> key_down_;
  std::atomic<std::uint32_t> closings_{0};
};

// Raised after every change of the assistant's switch; waiters compare versions.
class AssistantChangeSignal {
public:
  void notify();
  std::uint64_t version() const;
  // Waits until the version differs from `seen` or `timeout` passes; answers the version.
  std::uint64_t wait_for_change(std::uint64_t seen, std::chrono::milliseconds timeout);

private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t version_ = 0;
};

// The process-wide assistant-change signal.
AssistantChangeSignal& assistant_change_signal();

struct AssistantSwitches {
  bool assistant = false;            // experimental.assistant
  bool agent_window_enabled = false; // agentWindowEnabled
};

class AssistantHost final : public AssistantController {
public:
  // Builds the controller over the dictation view; `host_tick` is the
  // controller's wake-up of the assistant's periodic tick.
  using ControllerFactory = std::function<std::shared_ptr<AssistantController>(
      std::shared_ptr<AssistantDictationView> dictation, std::shared_ptr<WakeSignal> host_tick)>;

  // Creates the host's tick signal, builds the controller over the dictation
  // view (the windowless assistant when no factory is given), sets its
  // activity to both switches together, and starts the gate with the
  // assistant switch.
  static std::shared_ptr<AssistantHost>
  create(std::shared_ptr<AssistantDictationView> dictation, AssistantSwitches switches,
         ControllerFactory make_controller = {},
         std::shared_ptr<CompanionListener> companion = nullptr);

  bool enabled() const { return enabled_->load(); }
  // Success while the assistant is on, else `kAssistantOff`.
  Status ensure_enabled() const;
  // The one writer of the switch (the settings change listener). A change to
  // off hides the windows and releases running work; any change raises the
  // assistant-change signal, wakes the assistant's tick, and refreshes the
  // assistant's look and the ear's look.
  void set_enabled(AppHandle& app, bool on);
  PressPart& press() { return press_; }
  // The wake-up of the assistant's periodic tick: raised by the switch and by
  // countdown changes; the tick waits on it beside its own deadline.
  WakeSignal& host_tick_signal() { return *host_tick_; }

  void set_active(bool active) override { controller_->set_active(active); }
  void attach(AppHandle& app) override { controller_->attach(app); }
  void set_capture_predicate(std::function<bool()> capture_live) override;
  void show_bubble(AppHandle& app, bool focus) override;
  bool ear_visible() override;
  std::optional<std::string> speaking_turn() override;
  std::uint8_t shown_refusal() override;
  bool in_meeting_start_window() override;
  bool ear_held_for_meeting() override;
  void set_ear_held_for_meeting(bool held) override;
  Result<agent_window::TurnState> ask_assistant(AppHandle& app, const AskRequest& ask) override;
  Result<agent_window::TurnState> ask_again(AppHandle& app, const settings::AgentProfile& profile,
                                            std::string_view turn_id) override;
  Result<agent_window::TurnState> do_next_step(AppHandle& app, std::string_view step_id) override;
  Status skip_next_step(AppHandle& app, std::string_view step_id) override;
  Status start_over(AppHandle& app) override;
  Status decide(AppHandle& app, std::string_view id, std::string_view answer) override;
  void stop_current_turn(AppHandle& app) override;
  agent_window::TurnState turn_state() override;
  OrderedJson next_steps() override;
  Status say_again(AppHandle& app, std::string_view turn_id) override;
  OrderedJson waiting_consent() override;
  void latch_stop(AppHandle& app) override;
  void ear_click(AppHandle& app) override;
  void ear_drag(AppHandle& app) override;
  void queue_ear_report(AppHandle& app, floating_window::EarReport report) override;
  void ear_open(AppHandle& app) override;
  void bubble_hide(AppHandle& app) override;
  void bubble_height(AppHandle& app, double height) override;
  void stop_speaking(AppHandle& app, std::string_view turn_id) override;
  std::optional<OrderedJson> ear_look(AppHandle& app) override;
  void prepare_press(AppHandle& app) override;
  void let_windows_leave(AppHandle& app) override;
  void show_listen_refusal(AppHandle& app, std::uint8_t kind) override;
  void clear_listen_refusal(AppHandle& app) override;
  Status open_post_meeting_latch(AppHandle& app, const settings::AgentProfile& profile,
                                 std::string_view meeting_id) override;
  Status start_end_of_meeting_turn(AppHandle& app, const settings::AgentProfile& profile,
                                   const MeetingRef& meeting) override;
  Status check_assistant_backend(AppHandle& app, const settings::AgentProfile& profile) override;
  std::optional<LatchReading> latch_reading() override;
  Result<bool> switch_target_check(AppHandle& app, std::string_view workspace_id,
                                   std::string_view grants) override;
  bool press_for_live_meeting(AppHandle& app) override;
  agent_window::CountdownOutcome
  update_countdown(AppHandle& app, const std::vector<std::string>& upcoming_ids,
                   std::optional<agent_window::PendingMeeting> chosen, double now) override;
  agent_window::CountdownOutcome
  plan_countdown(AppHandle& app, const std::vector<std::string>& upcoming_ids,
                 const std::vector<agent_window::PendingMeeting>& candidates, double now) override;
  std::optional<agent_window::CountdownSnapshot> read_countdown() override;
  agent_window::CountdownOutcome dismiss_countdown(AppHandle& app) override;
  Status hear_held_answer(AppHandle& app, std::string_view turn_id) override;
  Status say_with_voice(std::string_view text, std::string_view voice) override;
  Result<std::vector<VoiceChoice>> list_voice_pack(std::optional<std::string> chosen) override;
  void clear_steps_for_new_meeting(AppHandle& app) override;
  void withdraw(AppHandle& app, const StartedWork& started) override;
  void bubble_second_hide(AppHandle& app, bool now_on, bool was_on) override;
  ReleasedWork release(AppHandle& app) override;
  void announce_no_assistant(AppHandle& app, ReleasedWork released) override;
  void quit() override;
  void refresh_look(AppHandle& app) override;
  void refresh_ear_look(AppHandle& app) override;

  AssistantHost(std::shared_ptr<AssistantController> controller,
                std::shared_ptr<std::atomic<bool>> enabled,
                std::shared_ptr<CompanionListener> companion,
                std::shared_ptr<WakeSignal> host_tick);

private:
  // The controller while on, the null assistant while off.
  AssistantController& live_or_null();
  // Runs a refused-while-off operation; a success that comes back after the
  // switch went off is undone with `undo` and refused.
  template <class Call, class Undo>
  auto refused(Call&& call, Undo&& undo) -> decltype(call(std::declval<AssistantController&>()));

  std::shared_ptr<AssistantController> controller_;
  std::shared_ptr<std::atomic<bool>> enabled_;
  std::shared_ptr<CompanionListener> companion_;
  std::shared_ptr<WakeSignal> host_tick_;
  PressPart press_;
  NullAssistant null_;
};

} // namespace vorma::app
