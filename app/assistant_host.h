// The assistant as the rest of the program sees it: one shared host over the
// assistant's window controller, gated by the experimental on/off switch.
// While the switch is off, every operation that would start assistant work
// answers neutrally or with a fixed refusal, so no caller checks the switch
// itself; turning it off withdraws what is running.
//
//   auto host = AssistantHost::create(dictation_view, {settings.experimental.assistant,
//                                                      settings.agent_window_enabled});
//   if (auto ok = host->ensure_enabled(); !ok) return std::unexpected(ok.error());
//   host->set_enabled(app, false);   // from the settings change listener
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

#include "vorma-core/error.h"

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

struct AskRequest {
  std::string workspace_id;
  std::string question;
  std::optional<std::string> asker; // absent: anyone may have asked
};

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

// An asynchronous result that has not started yet: running it gives the outcome.
using AssistantTask = std::function<Status()>;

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

  // Refused while off; withdrawn when the switch goes off during the call.
  virtual Result<StartedWork> ask_assistant(AppHandle& app, const AskRequest& ask) = 0;
  // Refused while off; nothing to withdraw.
  virtual Status skip_next_step(AppHandle& app, std::string_view turn_id, std::size_t step) = 0;
  // Refused while off; nothing to withdraw.
  virtual Status start_over(AppHandle& app) = 0;
  // Refused while off; released when the switch goes off during the call.
  virtual Result<StartedWork> start_latch(AppHandle& app, std::string_view meeting_id) = 0;
  // Refused while off, as the failure of the task.
  virtual AssistantTask start_post_meeting_proposals(AppHandle& app, std::string meeting_id) = 0;
  // Read: false while off.
  virtual bool press_for_live_meeting(AppHandle& app) = 0;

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
};

// The stateless assistant: what the gate answers with while the switch is
// off, and the controller of a build whose assistant windows are not built.
class NullAssistant final : public AssistantController {
public:
  void set_active(bool) override {}
  void set_capture_predicate(std::function<bool()>) override {}
  void show_bubble(AppHandle&, bool) override {}
  bool ear_visible() override { return false; }
  std::optional<std::string> speaking_turn() override { return std::nullopt; }
  std::uint8_t shown_refusal() override { return kNoShownRefusal; }
  Result<StartedWork> ask_assistant(AppHandle&, const AskRequest&) override;
  Status skip_next_step(AppHandle&, std::string_view, std::size_t) override;
  Status start_over(AppHandle&) override;
  Result<StartedWork> start_latch(AppHandle&, std::string_view) override;
  AssistantTask start_post_meeting_proposals(AppHandle&, std::string) override;
  bool press_for_live_meeting(AppHandle&) override { return false; }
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

// The listener outside meetings.
class CompanionListener {
public:
  virtual ~CompanionListener() = default;
  virtual bool can_listen() = 0;
  virtual Status open_microphone() = 0;
  virtual void close_microphone() = 0;
};

// This build does not listen outside a meeting.
class NoCompanionListener final : public CompanionListener {
public:
  bool can_listen() override { return false; }
  Status open_microphone() override { return fail(std::string(kCannotListenOutsideMeeting)); }
  void close_microphone() override {}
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

private:
  std::shared_ptr<const std::atomic<bool>> enabled_;
  std::shared_ptr<CompanionListener> companion_;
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
  using ControllerFactory = std::function<std::shared_ptr<AssistantController>(
      std::shared_ptr<AssistantDictationView> dictation)>;

  // Builds the controller over the dictation view (the null assistant when no
  // factory is given), sets its activity to both switches together, and
  // starts the gate with the assistant switch.
  static std::shared_ptr<AssistantHost>
  create(std::shared_ptr<AssistantDictationView> dictation, AssistantSwitches switches,
         ControllerFactory make_controller = {},
         std::shared_ptr<CompanionListener> companion = nullptr);

  bool enabled() const { return enabled_->load(); }
  // Success while the assistant is on, else `kAssistantOff`.
  Status ensure_enabled() const;
  // The one writer of the switch (the settings change listener). A change to
  // off hides the windows and releases running work; any change raises the
  // assistant-change signal and refreshes the assistant's look.
  void set_enabled(AppHandle& app, bool on);
  PressPart& press() { return press_; }

  void set_active(bool active) override { controller_->set_active(active); }
  void set_capture_predicate(std::function<bool()> capture_live) override;
  void show_bubble(AppHandle& app, bool focus) override;
  bool ear_visible() override;
  std::optional<std::string> speaking_turn() override;
  std::uint8_t shown_refusal() override;
  Result<StartedWork> ask_assistant(AppHandle& app, const AskRequest& ask) override;
  Status skip_next_step(AppHandle& app, std::string_view turn_id, std::size_t step) override;
  Status start_over(AppHandle& app) override;
  Result<StartedWork> start_latch(AppHandle& app, std::string_view meeting_id) override;
  AssistantTask start_post_meeting_proposals(AppHandle& app, std::string meeting_id) override;
  bool press_for_live_meeting(AppHandle& app) override;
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

  AssistantHost(std::shared_ptr<AssistantController> controller,
                std::shared_ptr<std::atomic<bool>> enabled,
                std::shared_ptr<CompanionListener> companion);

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
  PressPart press_;
  NullAssistant null_;
};

} // namespace vorma::app
