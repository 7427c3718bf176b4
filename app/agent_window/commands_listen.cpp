#include "app/agent_window/commands_listen.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/internal/command_host.h"
#include "app/agent_window/presence_worker.h"
#include "app/agent_window/press.h"
#include "app/agent_window/resolve.h"
#include "app/agent_window/turn/record.h"
#include "app/agent_window/window/parts.h"
#include "app/dictation/dictation_manager.h"
#include "app/dictation/listen_session.h"
#include "app/engine/engine_neighbours.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/settings/store.h"
#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kTarget = "agent_window::commands_listen";
constexpr std::string_view kNotOnScreen = "The assistant is not on screen.";
constexpr std::string_view kImporting = "vorma is importing a file.";
constexpr std::string_view kMeetingHasMicrophone = "A meeting is using the microphone.";
constexpr std::string_view kMicrophoneStopped = "The microphone stopped working.";

using Clock = std::chrono::steady_clock;

bool dictating(AppHandle& app) {
  const auto manager = app.managed<dictation::DictationManager>();
  return manager && manager->active.load();
}

// Starts listening; the refusal text when it does not.
std::optional<std::string> start_listening(AppHandle& app, AssistantHost& host) {
  if (!host.ear_visible()) return std::string(kNotOnScreen);
  if (engine::import_in_progress(app)) return std::string(kImporting);
  if (dictating(app)) return std::string(dictation::kListenDictating);

  wake_presence_worker(app, PresenceReason::Used);
  host.prepare_press(app);
  // In a recorded meeting the meeting's microphone hears the question.
  if (!host.press_for_live_meeting(app)) {
    const Status opened = host.press().open_question_microphone();
    if (!opened) {
      log::warn(kTarget, "[agent] hold to talk refused, the microphone did not open: {}",
                opened.error().message);
      return opened.error().message;
    }
  }
  if (host.ear_visible()) {
    host.press().note_key_down(Clock::now());
    return std::nullopt;
  }
  host.let_windows_leave(app);
  return std::string(kNotOnScreen);
}

// The ear shows the refusal's kind; a text without one shows nothing.
void record_listen_refusal(AppHandle& app, AppState& state, AssistantHost& host,
                           std::string_view text) {
  std::optional<ListenRefusal> code = listen_refusal_code(text);
  if (!code) return;
  if (*code == ListenRefusal::NoAssistant) {
    const bool has_identity = state.settings && state.settings->snapshot()->agents.identity;
    const std::optional<MeetingPin> pin = live_meeting_pin(state);
    if (has_identity)
      code = pin && pin->workspace_id == "none" ? ListenRefusal::MeetingHasNone
                                                : ListenRefusal::NeedsFolder;
  }
  host.show_listen_refusal(app, static_cast<std::uint8_t>(*code));
}

// What to do instead while a meeting holds the microphone.
std::string shown_refusal_text(AppState& state, std::string text) {
  if (text != kMeetingHasMicrophone) return text;
  const std::optional<settings::AgentProfile> profile = current_agent(state);
  if (!profile) return text;
  if (profile->mode == settings::AgentMode::Silent) return text + " Type your question instead.";
  return text + " Say " + profile->name + " instead.";
}

// The words of a hold in a recorded meeting; none when no such hold was live.
std::optional<Result<std::string>> held_words(AppHandle& app) {
  const std::shared_ptr<WindowParts> parts = window_parts(app);
  if (!parts) return std::nullopt;
  std::optional<PressQuestion> pressed = end_press(app, *parts);
  if (!pressed) return std::nullopt;
  if (pressed->question.empty()) return fail(std::string(kNothingSaid));
  return std::move(pressed->question);
}

// The window whose page began the hold now under way: the hold ends with
// that page. `take` is true (and forgets it) only for that window.
class HoldOpener {
public:
  void note(std::string label) {
    std::lock_guard lock(mutex_);
    label_ = std::move(label);
  }
  void forget() {
    std::lock_guard lock(mutex_);
    label_.reset();
  }
  bool take(std::string_view label) {
    std::lock_guard lock(mutex_);
    if (label_ != label) return false;
    label_.reset();
    return true;
  }

private:
  std::mutex mutex_;
  std::optional<std::string> label_;
};

HoldOpener& hold_opener(AppHandle& app) { return *app.managed_or_make<HoldOpener>(); }

// The hold-to-talk closings under way while it lives (the ear's look reads them).
class ClosingHeld {
public:
  explicit ClosingHeld(std::atomic<std::uint32_t>& closings) : closings_(closings) { ++closings_; }
  ~ClosingHeld() { --closings_; }
  ClosingHeld(const ClosingHeld&) = delete;
  ClosingHeld& operator=(const ClosingHeld&) = delete;

private:
  std::atomic<std::uint32_t>& closings_;
};

// What the hold heard, waiting for its last words: in a recorded meeting the
// microphone lines said during the hold, elsewhere what the question
// microphone heard. A fault of the closing itself is the error.
Result<Result<std::string>> close_hold(AppHandle& app, AssistantHost& host) {
  try {
    if (std::optional<Result<std::string>> held = held_words(app)) return std::move(*held);
    return host.press().close_question_microphone();
  } catch (const std::exception& e) {
    return fail("{}", e.what());
  } catch (...) {
    return fail("unknown fault");
  }
}

// What the release heard, on the blocking pool (the close waits for the last
// words). A fault of the closing stands as the microphone having stopped working.
Result<std::string> hear_release(AppHandle& app, std::shared_ptr<AssistantHost> host) {
  Result<Result<std::string>> closed = run_blocking_job<Result<Result<std::string>>>(
      app, [&app, host]() -> Result<Result<std::string>> { return close_hold(app, *host); });
  if (closed) return std::move(*closed);
  log::error(kTarget, "agent: listen close panicked: {}", closed.error().message);
  return fail(std::string(kMicrophoneStopped));
}

// What the release comes to: the queue after the question was taken, or
// the refusal. The words count only once the assistant is on and set up.
Result<TurnState> take_heard_question(AppHandle& app, AppState& state, AssistantHost& host,
                                      const Result<std::string>& heard, const HeldToTalk& times) {
  VORMA_TRY(host.ensure_enabled());
  std::optional<settings::AgentProfile> profile = current_agent(state);
  if (!profile) return fail(std::string(kNeedsAssistant));
  VORMA_TRY(heard);
  return host.ask_assistant(app, AskRequest{std::move(*profile), *heard, times});
}

} // namespace

CommandResult agent_listen_start_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  VORMA_ASSIGN_OR_RETURN(auto host, internal::command_host(call));
  AppHandle& app = call.app();
  host->clear_listen_refusal(app);
  std::optional<std::string> refusal = start_listening(app, *host);
  if (!refusal) {
    hold_opener(app).note(call.window_label());
    return OrderedJson(nullptr);
  }
  record_listen_refusal(app, *state, *host, *refusal);
  return fail(shown_refusal_text(*state, std::move(*refusal)));
}

CommandResult agent_listen_stop_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  VORMA_ASSIGN_OR_RETURN(auto host, internal::command_host(call));
  AppHandle& app = call.app();
  hold_opener(app).forget();
  HeldToTalk times{.key_down = host->press().take_key_down(), .key_up = Clock::now(), .heard = {}};
  Result<TurnState> outcome = [&] {
    ClosingHeld closing(host->press().closings());
    wake_presence_worker(app, PresenceReason::Used);
    const Result<std::string> heard = hear_release(app, host);
    times.heard = Clock::now();
    Result<TurnState> taken = take_heard_question(app, *state, *host, heard, times);
    if (!taken) record_listen_refusal(app, *state, *host, taken.error().message);
    return taken;
  }();
  host->host_tick_signal().notify();
  host->refresh_ear_look(app);
  VORMA_TRY(outcome);
  return turn_state_json(*outcome);
}

void end_hold_of_gone_page(AppHandle& app, std::string_view label) {
  const std::shared_ptr<AppState> state = app.state();
  if (!state || !state->assistant) return;
  if (!hold_opener(app).take(label)) return;
  std::shared_ptr<AssistantHost> host = state->assistant;
  log::info(kTarget, "[agent] hold to talk dropped: the {} page went away", label);
  // Off the caller's thread (the shell's UI thread): the close waits for the last words.
  app.runtime().spawn_blocking([&app, host] {
    (void)host->press().take_key_down();
    {
      ClosingHeld closing(host->press().closings());
      if (Result<Result<std::string>> closed = close_hold(app, *host); !closed)
        log::warn(kTarget, "[agent] the dropped hold's microphone did not close cleanly: {}",
                  closed.error().message);
    }
    host->host_tick_signal().notify();
    host->refresh_ear_look(app);
  });
}

} // namespace vorma::app::agent_window
