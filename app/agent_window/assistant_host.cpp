/*
 * Stands between the app and the assistant's controller and decides call by call whether a request
 * may reach it. The on/off switch is one atomic flag shared by the host and its press part. Calls
 * go through live_or_null(), which picks the controller or the null assistant, through refused(),
 * which also undoes work when the switch goes off midway, or straight to the controller, as
 * stopping and cleaning up do. Countdown changes wake the host's tick, and a change of the switch
 * also wakes those waiting on the change signal.
 */
#include "app/agent_window/assistant_host.h"

#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "vorma-core/clock.h"

namespace vorma::app {

namespace {

// The one refusal for a switched-off assistant, so the host and the press part answer with the
// same error.
std::unexpected<Error> assistant_off() { return fail(std::string(kAssistantOff)); }

} // namespace

// The null assistant ------------------------------------------------------

Result<agent_window::TurnState> NullAssistant::ask_assistant(AppHandle&, const AskRequest&) {
  return fail(std::string(kNoAgentWindow));
}
// The null assistant touches neither the app nor its arguments and refuses with a fixed text, so a
// caller holding it needs no check of its own.
Result<agent_window::TurnState> NullAssistant::ask_again(AppHandle&, const settings::AgentProfile&,
                                                         std::string_view) {
  return fail(std::string(kNoAgentWindow));
}
Result<agent_window::TurnState> NullAssistant::do_next_step(AppHandle&, std::string_view) {
  return fail(std::string(kNoAgentWindow));
}
Status NullAssistant::skip_next_step(AppHandle&, std::string_view) {
  return fail(std::string(kNoAgentWindow));
}
Status NullAssistant::start_over(AppHandle&) { return fail(std::string(kNoAgentWindow)); }
Status NullAssistant::decide(AppHandle&, std::string_view, std::string_view) {
  return fail(std::string(kNoAgentWindow));
}
// Calls about the voice refuse with a different text from those about the window;
// hear_held_answer() and say_with_voice() below do the same.
Status NullAssistant::say_again(AppHandle&, std::string_view) {
  return fail(std::string(kAssistantNotAvailable));
}
Status NullAssistant::open_post_meeting_latch(AppHandle&, const settings::AgentProfile&,
                                              std::string_view) {
  return fail(std::string(kNoAgentWindow));
}
Status NullAssistant::start_end_of_meeting_turn(AppHandle&, const settings::AgentProfile&,
                                                const MeetingRef&) {
  return fail(std::string(kNoAgentWindow));
}
Status NullAssistant::check_assistant_backend(AppHandle&, const settings::AgentProfile&) {
  return fail(std::string(kNoAgentWindow));
}
Result<bool> NullAssistant::switch_target_check(AppHandle&, std::string_view, std::string_view) {
  return fail(std::string(kNoAgentWindow));
}
Status NullAssistant::hear_held_answer(AppHandle&, std::string_view) {
  return fail(std::string(kAssistantNotAvailable));
}
Status NullAssistant::say_with_voice(std::string_view, std::string_view) {
  return fail(std::string(kAssistantNotAvailable));
}

// The press part and the change signal -------------------------------------

bool PressPart::can_listen() { return enabled_->load() && companion_->can_listen(); }

// The switch is checked before the companion is asked, so no microphone is opened while the
// assistant is off.
Status PressPart::open_question_microphone() {
  if (!enabled_->load()) return assistant_off();
  return companion_->open_microphone();
}

// Closing does not look at the switch: a microphone opened before the assistant went off can still
// be closed.
Result<std::string> PressPart::close_question_microphone() {
  return companion_->close_microphone();
}

// The mutex allows the time to be noted on one thread and taken on another. A second press before
// the first was taken replaces it.
void PressPart::note_key_down(std::chrono::steady_clock::time_point at) {
  std::lock_guard lock(key_down_mutex_);
  key_down_ = at;
}

// Reads and empties under one lock, so a noted time is handed out at most once; a second call
// without a new press gives none.
std::optional<std::chrono::steady_clock::time_point> PressPart::take_key_down() {
  std::lock_guard lock(key_down_mutex_);
  return std::exchange(key_down_, std::nullopt);
}

// The number is raised under the mutex so that a waiter cannot miss it between its check and its
// sleep. Notifying after the lock is released spares the woken thread a wait for that mutex.
void AssistantChangeSignal::notify() {
  {
    std::lock_guard lock(mutex_);
    ++version_;
  }
  changed_.notify_all();
}

// Gives a caller its starting number to hand to wait_for_change().
std::uint64_t AssistantChangeSignal::version() const {
  std::lock_guard lock(mutex_);
  return version_;
}

// Returns at once when the number has already moved past `seen`, so a change made before the call
// is not lost. On a timeout it returns `seen` itself, which is how a caller tells the two apart.
// Changes are not queued: with 4 seen and two notifications since, one call returns 6.
std::uint64_t AssistantChangeSignal::wait_for_change(std::uint64_t seen,
                                                     std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return version_ != seen; });
  return version_;
}

// One signal for the whole process, made on the first call; the language makes that first call
// thread-safe.
AssistantChangeSignal& assistant_change_signal() {
  static AssistantChangeSignal signal;
  return signal;
}

// The controller's countdown ----------------------------------------------

ControllerCountdown::ControllerCountdown(std::shared_ptr<WakeSignal> host_tick,
                                         std::function<void(AppHandle&)> refresh_ear_look,
                                         WallClock clock)
    : host_tick_(std::move(host_tick)), refresh_ear_look_(std::move(refresh_ear_look)),
      clock_(clock ? std::move(clock) : WallClock([] { return now_seconds(); })) {}

bool ControllerCountdown::in_meeting_start_window() const {
  return cell_.in_meeting_start_window(clock_());
}

// Reading uses the clock given at construction, while update_countdown() and plan_countdown() take
// the time from their caller, so both times must be on the same scale.
std::optional<agent_window::CountdownSnapshot> ControllerCountdown::read_countdown() const {
  return cell_.read(clock_());
}

agent_window::CountdownOutcome
ControllerCountdown::update_countdown(AppHandle& app, const std::vector<std::string>& upcoming_ids,
                                      std::optional<agent_window::PendingMeeting> chosen,
                                      double now) {
  // Without the app's state the cell is left as it is and the empty outcome is returned;
  // plan_countdown() does the same.
  if (!app.state()) return {};
  return after_recompute(app, cell_.update(upcoming_ids, std::move(chosen), now));
}

agent_window::CountdownOutcome
ControllerCountdown::plan_countdown(AppHandle& app, const std::vector<std::string>& upcoming_ids,
                                    const std::vector<agent_window::PendingMeeting>& candidates,
                                    double now) {
  if (!app.state()) return {};
  return after_recompute(app, cell_.plan(upcoming_ids, candidates, now));
}

// Unlike the two calls above, this needs no app state, and it takes the time from the countdown's
// own clock.
agent_window::CountdownOutcome ControllerCountdown::dismiss_countdown(AppHandle& app) {
  return after_recompute(app, cell_.dismiss(clock_()));
}

// The common end of updating, planning and dismissing: the cell has already recomputed, and this
// passes the result on.
agent_window::CountdownOutcome
ControllerCountdown::after_recompute(AppHandle& app, agent_window::CountdownTick tick) {
  // The cell's lock is released by now: the look refresh reads the countdown again.
  if (tick.changed) {
    // Both receivers may be missing, so each is checked. An unchanged countdown wakes nobody,
    // which keeps repeated updates cheap.
    if (host_tick_) host_tick_->notify();
    if (refresh_ear_look_) refresh_ear_look_(app);
  }
  // Returned whether or not something changed, so the caller learns the next time and the phase
  // from every call.
  return {tick.next, tick.phase};
}

// The host ----------------------------------------------------------------

std::shared_ptr<AssistantHost>
AssistantHost::create(std::shared_ptr<AssistantDictationView> dictation, AssistantSwitches switches,
                      ControllerFactory make_controller,
                      std::shared_ptr<CompanionListener> companion) {
  // Parts that are missing get a default object here and below, so the host is never built with a
  // null controller or listener. A factory that is absent and one that returns null end the same
  // way, in a WindowlessAssistant.
  if (!dictation) dictation = std::make_shared<NoDictationRefusal>();
  // The controller and the host get the same signal, so a change noticed by either wakes the same
  // waiter.
  auto host_tick = std::make_shared<WakeSignal>();
  std::shared_ptr<AssistantController> controller =
      make_controller ? make_controller(std::move(dictation), host_tick) : nullptr;
  if (!controller) controller = std::make_shared<WindowlessAssistant>(host_tick);
  // The controller is active only with both switches on, while the host's own flag follows the
  // assistant switch alone. With the assistant on and the agent window off, calls still reach the
  // controller, which has been told that it is inactive.
  controller->set_active(switches.assistant && switches.agent_window_enabled);
  if (!companion) companion = std::make_shared<NoCompanionListener>();
  return std::make_shared<AssistantHost>(std::move(controller),
                                         std::make_shared<std::atomic<bool>>(switches.assistant),
                                         std::move(companion), std::move(host_tick));
}

// The press part is built from the members because the parameters have been moved from by then, so
// enabled_ and companion_ must be declared before press_ in the class. A null tick is replaced
// because set_enabled() notifies it without checking; the other three pointers must not be null.
AssistantHost::AssistantHost(std::shared_ptr<AssistantController> controller,
                             std::shared_ptr<std::atomic<bool>> enabled,
                             std::shared_ptr<CompanionListener> companion,
                             std::shared_ptr<WakeSignal> host_tick)
    : controller_(std::move(controller)), enabled_(std::move(enabled)),
      companion_(std::move(companion)),
      host_tick_(host_tick ? std::move(host_tick) : std::make_shared<WakeSignal>()),
      press_(enabled_, companion_) {}

// Lets code that has no controller call to make refuse with the same error as refused().
Status AssistantHost::ensure_enabled() const {
  if (enabled()) return {};
  return assistant_off();
}

// The flag changes first, so new calls are already turned away while the controller lets go of its
// running work. Waiters are notified after that and find the new value when they look.
void AssistantHost::set_enabled(AppHandle& app, bool on) {
  // The exchange returns the old value in one step, so when two threads set the same new value
  // just one goes on; the other sees no change and leaves.
  const bool was_on = enabled_->exchange(on);
  if (was_on == on) return;
  if (!on) {
    // Here `on` is false and `was_on` true. What release() hands back goes straight into the
    // announcement, so the release comes before the announcement.
    controller_->bubble_second_hide(app, on, was_on);
    controller_->announce_no_assistant(app, controller_->release(app));
  }
  assistant_change_signal().notify();
  host_tick_->notify();
  controller_->refresh_ear_look(app); // starts its own task
  // The task holds its own shared pointer, which keeps the controller alive even if the host goes
  // first. The app is captured by reference and must outlive the task.
  app.runtime().spawn([controller = controller_, &app] { controller->refresh_look(app); });
}

// The flag is read once per call. A call already sent to the controller runs to its end there even
// if the switch goes off meanwhile; operations that must not outlast the switch use refused()
// instead.
AssistantController& AssistantHost::live_or_null() {
  if (enabled()) return *controller_;
  return null_;
}

// Checks the switch before and after the operation, because set_enabled(false) may release the
// running work just before this call begins new work. If ask_assistant() starts a turn in that
// gap, the second check finds the switch off, `undo` stops the turn and the caller gets the
// refusal instead of a turn state.
template <class Call, class Undo>
auto AssistantHost::refused(Call&& call, Undo&& undo)
    -> decltype(call(std::declval<AssistantController&>())) {
  if (!enabled()) return assistant_off();
  auto outcome = call(*controller_);
  // A failed operation is returned with its own error, and `undo` is not run for it.
  if (!outcome) return outcome;
  if (enabled()) return outcome;
  // Switched off while the operation ran: undo what it began and refuse.
  undo(outcome);
  return assistant_off();
}

// Passed on even while off, so the predicate is in place when the assistant is switched on later.
void AssistantHost::set_capture_predicate(std::function<bool()> capture_live) {
  controller_->set_capture_predicate(std::move(capture_live));
}

void AssistantHost::show_bubble(AppHandle& app, bool focus) {
  live_or_null().show_bubble(app, focus);
}
bool AssistantHost::ear_visible() { return live_or_null().ear_visible(); }
std::optional<std::string> AssistantHost::speaking_turn() { return live_or_null().speaking_turn(); }
std::uint8_t AssistantHost::shown_refusal() { return live_or_null().shown_refusal(); }

// The countdown: what starts to show or hold the ear is answered here while
// off; sending the countdown away and the ear's flag always reach the controller.
bool AssistantHost::in_meeting_start_window() {
  // While off the answer is false without asking the controller.
  return enabled() && controller_->in_meeting_start_window();
}
bool AssistantHost::ear_held_for_meeting() { return controller_->ear_held_for_meeting(); }
void AssistantHost::set_ear_held_for_meeting(bool held) {
  controller_->set_ear_held_for_meeting(held);
}
agent_window::CountdownOutcome
AssistantHost::update_countdown(AppHandle& app, const std::vector<std::string>& upcoming_ids,
                                std::optional<agent_window::PendingMeeting> chosen, double now) {
  // The controller is not asked while off, so its countdown does not move on; the caller gets the
  // empty outcome.
  if (!enabled()) return {};
  return controller_->update_countdown(app, upcoming_ids, std::move(chosen), now);
}
agent_window::CountdownOutcome
AssistantHost::plan_countdown(AppHandle& app, const std::vector<std::string>& upcoming_ids,
                              const std::vector<agent_window::PendingMeeting>& candidates,
                              double now) {
  if (!enabled()) return {};
  return controller_->plan_countdown(app, upcoming_ids, candidates, now);
}
std::optional<agent_window::CountdownSnapshot> AssistantHost::read_countdown() {
  if (!enabled()) return std::nullopt;
  return controller_->read_countdown();
}
agent_window::CountdownOutcome AssistantHost::dismiss_countdown(AppHandle& app) {
  return controller_->dismiss_countdown(app);
}

Result<agent_window::TurnState> AssistantHost::ask_assistant(AppHandle& app,
                                                             const AskRequest& ask) {
  // A turn that began just as the switch went off would otherwise run on, so the undo stops the
  // current turn. ask_again() and do_next_step() need the same.
  return refused([&](AssistantController& c) { return c.ask_assistant(app, ask); },
                 [&](const auto&) { controller_->stop_current_turn(app); });
}

Result<agent_window::TurnState> AssistantHost::ask_again(AppHandle& app,
                                                         const settings::AgentProfile& profile,
                                                         std::string_view turn_id) {
  return refused([&](AssistantController& c) { return c.ask_again(app, profile, turn_id); },
                 [&](const auto&) { controller_->stop_current_turn(app); });
}

Result<agent_window::TurnState> AssistantHost::do_next_step(AppHandle& app,
                                                            std::string_view step_id) {
  return refused([&](AssistantController& c) { return c.do_next_step(app, step_id); },
                 [&](const auto&) { controller_->stop_current_turn(app); });
}

Status AssistantHost::skip_next_step(AppHandle& app, std::string_view step_id) {
  // The undo is empty: if the switch goes off midway the caller is refused, but what the call did
  // stays done. start_over() and decide() work the same way.
  return refused([&](AssistantController& c) { return c.skip_next_step(app, step_id); },
                 [](const Status&) {});
}

Status AssistantHost::start_over(AppHandle& app) {
  return refused([&](AssistantController& c) { return c.start_over(app); }, [](const Status&) {});
}

Status AssistantHost::decide(AppHandle& app, std::string_view id, std::string_view answer) {
  return refused([&](AssistantController& c) { return c.decide(app, id, answer); },
                 [](const Status&) {});
}

// Goes round the switch, so a turn can still be stopped once the assistant is off; refused()
// relies on the same controller call in that state.
void AssistantHost::stop_current_turn(AppHandle& app) { controller_->stop_current_turn(app); }
agent_window::TurnState AssistantHost::turn_state() { return live_or_null().turn_state(); }
// Read from the controller even while off, unlike turn_state() above.
OrderedJson AssistantHost::next_steps() { return controller_->next_steps(); }
// Does not look at the switch, so while off it is the controller that answers and not the null
// assistant.
Status AssistantHost::say_again(AppHandle& app, std::string_view turn_id) {
  return controller_->say_again(app, turn_id);
}
OrderedJson AssistantHost::waiting_consent() { return live_or_null().waiting_consent(); }
// Like stopping a turn, stopping the latch works while off.
void AssistantHost::latch_stop(AppHandle& app) { controller_->latch_stop(app); }
// Input from the ear and the bubble goes through live_or_null(), so a click or a height report
// that arrives after switching off does not reach the controller.
void AssistantHost::ear_click(AppHandle& app) { live_or_null().ear_click(app); }
void AssistantHost::ear_drag(AppHandle& app) { live_or_null().ear_drag(app); }

void AssistantHost::queue_ear_report(AppHandle& app, floating_window::EarReport report) {
  live_or_null().queue_ear_report(app, std::move(report));
}
void AssistantHost::ear_open(AppHandle& app) { live_or_null().ear_open(app); }
void AssistantHost::bubble_hide(AppHandle& app) { live_or_null().bubble_hide(app); }
void AssistantHost::bubble_height(AppHandle& app, double height) {
  live_or_null().bubble_height(app, height);
}
void AssistantHost::stop_speaking(AppHandle& app, std::string_view turn_id) {
  live_or_null().stop_speaking(app, turn_id);
}
std::optional<OrderedJson> AssistantHost::ear_look(AppHandle& app) {
  return live_or_null().ear_look(app);
}
void AssistantHost::prepare_press(AppHandle& app) { live_or_null().prepare_press(app); }
void AssistantHost::let_windows_leave(AppHandle& app) { live_or_null().let_windows_leave(app); }
void AssistantHost::show_listen_refusal(AppHandle& app, std::uint8_t kind) {
  live_or_null().show_listen_refusal(app, kind);
}
void AssistantHost::clear_listen_refusal(AppHandle& app) {
  live_or_null().clear_listen_refusal(app);
}

Status AssistantHost::open_post_meeting_latch(AppHandle& app, const settings::AgentProfile& profile,
                                              std::string_view meeting_id) {
  // What this opens is the latch, so the undo stops the latch and not the current turn.
  return refused(
      [&](AssistantController& c) { return c.open_post_meeting_latch(app, profile, meeting_id); },
      [&](const Status&) { controller_->latch_stop(app); });
}

Status AssistantHost::start_end_of_meeting_turn(AppHandle& app,
                                                const settings::AgentProfile& profile,
                                                const MeetingRef& meeting) {
  // This begins a turn, so its undo is the one ask_assistant() uses.
  return refused(
      [&](AssistantController& c) { return c.start_end_of_meeting_turn(app, profile, meeting); },
      [&](const Status&) { controller_->stop_current_turn(app); });
}

Status AssistantHost::check_assistant_backend(AppHandle& app,
                                              const settings::AgentProfile& profile) {
  // Allowed while off, so a backend can be checked before the assistant is switched on.
  return controller_->check_assistant_backend(app, profile);
}

std::optional<LatchReading> AssistantHost::latch_reading() {
  return live_or_null().latch_reading();
}

Result<bool> AssistantHost::switch_target_check(AppHandle& app, std::string_view workspace_id,
                                                std::string_view grants) {
  // There is no undo, but a check that ends after the switch went off has its answer replaced by
  // the refusal.
  return refused(
      [&](AssistantController& c) { return c.switch_target_check(app, workspace_id, grants); },
      [](const Result<bool>&) {});
}

bool AssistantHost::press_for_live_meeting(AppHandle& app) {
  // The controller does not see the press while off, and the caller gets false.
  return enabled() && controller_->press_for_live_meeting(app);
}

Status AssistantHost::hear_held_answer(AppHandle& app, std::string_view turn_id) {
  // While off the null assistant answers, so the error is kAssistantNotAvailable and not the
  // kAssistantOff that refused() gives.
  return live_or_null().hear_held_answer(app, turn_id);
}
Status AssistantHost::say_with_voice(std::string_view text, std::string_view voice) {
  return live_or_null().say_with_voice(text, voice);
}
Result<std::vector<VoiceChoice>> AssistantHost::list_voice_pack(std::optional<std::string> chosen) {
  // The voices can be listed while the assistant is off.
  return controller_->list_voice_pack(std::move(chosen));
}

// From here to the end the calls skip the switch. Clearing, withdrawing and releasing have to work
// after it went off: set_enabled() itself changes the flag first and then has the controller
// release its work.
void AssistantHost::clear_steps_for_new_meeting(AppHandle& app) {
  controller_->clear_steps_for_new_meeting(app);
}
void AssistantHost::withdraw(AppHandle& app, const StartedWork& started) {
  controller_->withdraw(app, started);
}
void AssistantHost::bubble_second_hide(AppHandle& app, bool now_on, bool was_on) {
  controller_->bubble_second_hide(app, now_on, was_on);
}
ReleasedWork AssistantHost::release(AppHandle& app) { return controller_->release(app); }
void AssistantHost::announce_no_assistant(AppHandle& app, ReleasedWork released) {
  controller_->announce_no_assistant(app, released);
}
void AssistantHost::quit() { controller_->quit(); }
void AssistantHost::refresh_look(AppHandle& app) { controller_->refresh_look(app); }
void AssistantHost::refresh_ear_look(AppHandle& app) { controller_->refresh_ear_look(app); }

} // namespace vorma::app
