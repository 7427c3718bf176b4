// A stand-in assistant for command tests: a controller that writes down every
// operation it is asked for (with its arguments) and answers as a test sets it,
// a listener outside meetings with a settable answer, and a fixture that puts
// both behind a real gate in a registered application state with settings.
//
//   RecordingAssistant& fake = *assistant;
//   fake.ask_answer = fail("Type a question first.");
//   auto answer = dispatch("agent_ask", {{"question", " "}});
//   EXPECT_EQ(fake.calls(), (std::vector<std::string>{"ask_assistant(ws-1, )"}));
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/agent_window/assistant_host.h"
#include "app/commands/dispatch.h"
#include "app/commands/testing/answers.h"
#include "app/settings/testing/command_fixture.h"

namespace vorma::app::agent_window::testing {

class RecordingAssistant final : public NullAssistant {
public:
  // Answers the test sets; the defaults are those of a working assistant.
  Result<TurnState> ask_answer = TurnState::working(TurnKind::Asked);
  Result<TurnState> again_answer = TurnState::running(TurnKind::Asked, 2);
  Result<TurnState> step_answer = TurnState::working(TurnKind::Proposed);
  Status skip_answer{};
  Status start_over_answer{};
  Status decide_answer{};
  Status say_again_answer{};
  Status hear_answer{};
  Result<std::vector<VoiceChoice>> voices_answer = std::vector<VoiceChoice>{};
  TurnState state_answer = TurnState::stopped();
  OrderedJson steps_answer = OrderedJson::array();
  OrderedJson consent_answer = nullptr;
  std::optional<OrderedJson> look_answer;
  bool ear_on_screen = true;
  // The ear's visibility after the press has been prepared (none: unchanged).
  std::optional<bool> ear_after_press;
  bool live_meeting = false;
  // The after-meeting operations' answers, and the latch's reading (none: closed).
  Status backend_answer{};
  Status wrap_answer{};
  Status latch_answer{};
  std::optional<LatchReading> latch_open;
  Result<bool> switch_answer = true;
  // The last question put to the assistant, whole.
  std::optional<AskRequest> last_ask;

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void forget_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

  Result<TurnState> ask_assistant(AppHandle&, const AskRequest& ask) override {
    note("ask_assistant(" + ask.profile.workspace_id + ", " + ask.question + ")");
    std::lock_guard lock(mutex_);
    last_ask = ask;
    return ask_answer;
  }
  Result<TurnState> ask_again(AppHandle&, const settings::AgentProfile& profile,
                              std::string_view turn_id) override {
    note("ask_again(" + profile.workspace_id + ", " + std::string(turn_id) + ")");
    return again_answer;
  }
  Result<TurnState> do_next_step(AppHandle&, std::string_view id) override {
    note("do_next_step(" + std::string(id) + ")");
    return step_answer;
  }
  Status skip_next_step(AppHandle&, std::string_view id) override {
    note("skip_next_step(" + std::string(id) + ")");
    return skip_answer;
  }
  Status start_over(AppHandle&) override { return note("start_over"), start_over_answer; }
  Status decide(AppHandle&, std::string_view id, std::string_view answer) override {
    note("decide(" + std::string(id) + ", " + std::string(answer) + ")");
    return decide_answer;
  }
  void stop_current_turn(AppHandle&) override { note("stop_current_turn"); }
  TurnState turn_state() override { return note("turn_state"), state_answer; }
  OrderedJson next_steps() override { return note("next_steps"), steps_answer; }
  Status say_again(AppHandle&, std::string_view id) override {
    note("say_again(" + std::string(id) + ")");
    return say_again_answer;
  }
  OrderedJson waiting_consent() override { return note("waiting_consent"), consent_answer; }
  void latch_stop(AppHandle&) override { note("latch_stop"); }
  void ear_click(AppHandle&) override { note("ear_click"); }
  void ear_drag(AppHandle&) override { note("ear_drag"); }
  void ear_open(AppHandle&) override { note("ear_open"); }
  void bubble_hide(AppHandle&) override { note("bubble_hide"); }
  void bubble_height(AppHandle&, double height) override {
    note("bubble_height(" + std::to_string(height) + ")");
  }
  void stop_speaking(AppHandle&, std::string_view id) override {
    note("stop_speaking(" + std::string(id) + ")");
  }
  std::optional<OrderedJson> ear_look(AppHandle&) override { return note("ear_look"), look_answer; }
  bool ear_visible() override {
    std::lock_guard lock(mutex_);
    return ear_on_screen;
  }
  void prepare_press(AppHandle&) override {
    note("prepare_press");
    std::lock_guard lock(mutex_);
    if (ear_after_press) ear_on_screen = *ear_after_press;
  }
  void let_windows_leave(AppHandle&) override { note("let_windows_leave"); }
  void show_listen_refusal(AppHandle&, std::uint8_t kind) override {
    note("show_listen_refusal(" + std::to_string(kind) + ")");
  }
  void clear_listen_refusal(AppHandle&) override { note("clear_listen_refusal"); }
  bool press_for_live_meeting(AppHandle&) override {
    return note("press_for_live_meeting"), live_meeting;
  }
  Status hear_held_answer(AppHandle&, std::string_view id) override {
    note("hear_held_answer(" + std::string(id) + ")");
    return hear_answer;
  }
  Result<std::vector<VoiceChoice>> list_voice_pack(std::optional<std::string> chosen) override {
    note("list_voice_pack(" + chosen.value_or("none") + ")");
    return voices_answer;
  }
  Status check_assistant_backend(AppHandle&, const settings::AgentProfile& profile) override {
    note("check_assistant_backend(" + profile.workspace_id + ")");
    return backend_answer;
  }
  Status start_end_of_meeting_turn(AppHandle&, const settings::AgentProfile& profile,
                                   const MeetingRef& meeting) override {
    note("start_end_of_meeting_turn(" + profile.workspace_id + ", " + meeting.meeting_id + ", " +
         std::to_string(meeting.generation) + ")");
    return wrap_answer;
  }
  Status open_post_meeting_latch(AppHandle&, const settings::AgentProfile& profile,
                                 std::string_view meeting_id) override {
    note("open_post_meeting_latch(" + profile.workspace_id + ", " + std::string(meeting_id) + ")");
    return latch_answer;
  }
  std::optional<LatchReading> latch_reading() override {
    note("latch_reading");
    std::lock_guard lock(mutex_);
    return latch_open;
  }
  Result<bool> switch_target_check(AppHandle&, std::string_view workspace_id,
                                   std::string_view grants) override {
    note("switch_target_check(" + std::string(workspace_id) + ", " + std::string(grants) + ")");
    return switch_answer;
  }

private:
  void note(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// The listener outside meetings, with settable answers; counts the opens and closes.
class RecordingListener final : public CompanionListener {
public:
  bool listening_possible = true;
  Status open_answer{};
  Result<std::string> close_answer = std::string("What did Ana promise?");
  // When set, closing throws this instead of answering.
  std::optional<std::string> close_fault;
  int opened = 0;
  int closed = 0;

  bool can_listen() override { return listening_possible; }
  Status open_microphone() override { return ++opened, open_answer; }
  Result<std::string> close_microphone() override {
    ++closed;
    if (close_fault) throw std::runtime_error(*close_fault);
    return close_answer;
  }
};

// Settings and a session registry (from the settings fixture), a registered
// state whose assistant is the recording one behind a real gate, and calls
// made as a page makes them: through the dispatcher, with one answer each.
class AssistantCommandTest : public settings::testing::SettingsCommandTest {
protected:
  AssistantCommandTest() {
    app.register_state(state);
    switch_assistant(true);
  }
  ~AssistantCommandTest() override { runtime.shutdown(); }

  // A fresh gate with the switch in that position over the same fakes.
  void switch_assistant(bool on) {
    state->assistant = AssistantHost::create(
        std::make_shared<NoDictationRefusal>(), {on, true},
        [this](std::shared_ptr<AssistantDictationView>, std::shared_ptr<WakeSignal>) {
          return assistant;
        },
        listener);
    assistant->forget_calls();
  }

  struct Answer {
    bool ok = false;
    OrderedJson value; // the result, or the error text
    std::string error() const { return ok || !value.is_string() ? "" : value.get<std::string>(); }
  };

  // The page's call of `name` from `window`, answered once (here or by a task).
  Answer dispatch(const std::string& name, Json args = Json::object(),
                  std::string window = "agent") {
    app::testing::Answers answers;
    EXPECT_TRUE(dispatch_command(app, answers.call(name, std::move(args), std::move(window))))
        << name << " is not in the command table";
    if (!answers.wait_for(1)) {
      ADD_FAILURE() << name << " was never answered";
      return {};
    }
    EXPECT_EQ(answers.count(), 1u);
    const auto answer = answers.at(0);
    return {answer.ok, answer.value};
  }

  // An identity and one workspace, active.
  void set_up_assistant(std::string name = "Ada",
                        settings::AgentMode mode = settings::AgentMode::OnAddress) {
    settings::AgentSettings agents;
    agents.identity = settings::AgentIdentity{};
    agents.identity->name = std::move(name);
    agents.identity->mode = mode;
    agents.workspaces.push_back(settings::testing::workspace("ws-1", "/tmp"));
    agents.active_id = "ws-1";
    use_settings(with_agents(std::move(agents)));
  }

  // An identity named `name` and the folder `dir` as its one workspace (made
  // active), written as the settings page writes them; gives the workspace's id.
  std::string write_assistant(const std::string& name, const std::string& dir) {
    EXPECT_TRUE(
        dispatch("settings_patch_agent_identity", {{"patch", {{"name", name}}}}, "main").ok);
    EXPECT_TRUE(dispatch("settings_add_agent_workspace", {{"dir", dir}}, "main").ok);
    const auto& agents = now().agents;
    EXPECT_EQ(agents.workspaces.size(), 1u);
    return agents.active_id.value_or("");
  }

  std::shared_ptr<RecordingAssistant> assistant = std::make_shared<RecordingAssistant>();
  std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
};

} // namespace vorma::app::agent_window::testing
