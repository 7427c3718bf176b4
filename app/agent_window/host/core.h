// The assistant's controller in a build whose assistant windows are not yet
// built: the turn and consent operations of the assistant core behind the
// host's gate (questions admitted and run by the command-line agent, asking a
// declined line again, stopping, starting over, permission asks), the
// after-meeting work (the write-up with its next steps, the post-meeting
// latch) and the warm-up of a hold-to-talk press, with the window operations
// answering as the windowless assistant does.
//
//   auto host = AssistantHost::create(dictation, switches, [](auto, auto tick) {
//     return std::make_shared<agent_window::AssistantCore>(std::move(tick));
//   });
//   host->attach(app);   // the agent jobs reach the bridge host
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/host/turn_core.h"
#include "app/agent_window/latch/run.h"

namespace vorma::app::agent_window {

inline constexpr std::string_view kNotAskedAgain = "That question is no longer here to ask again.";
inline constexpr std::string_view kStepGone = "That step isn't there to act on any more.";

// The host's own events as the program sends them: to the bubble, the look's
// refresh waking the host's tick, an idle state letting an ended meeting go.
std::shared_ptr<HostEvents> bubble_events(std::shared_ptr<WakeSignal> host_tick);

class AssistantCore : public WindowlessAssistant {
public:
  // Makes the turns of a question for an assistant set-up (tests give their own).
  using KindFactory = std::function<std::shared_ptr<TurnHost>(
      AppHandle& app, const settings::AgentProfile& profile, std::optional<ReplyTicket> ticket)>;

  struct Parts {
    std::shared_ptr<HostEvents> events;                        // none: the bubble's
    KindFactory make_kind;                                     // none: `make_question_kind`
    TurnCore::TaskStarter start_task;                          // none: the runtime's blocking pool
    TurnCore::StreamStarter start_stream;                      // none: the same, never inline
    TurnCore::Scheduler run_after;                             // none: the runtime's timers
    std::function<RunEnvironment(AppHandle&)> run_environment; // none: the program's
    LatchParts latch;                                          // the latch's listener and clock
  };

  explicit AssistantCore(std::shared_ptr<WakeSignal> host_tick, Parts parts = {});

  void attach(AppHandle& app) override;
  Result<TurnState> ask_assistant(AppHandle& app, const AskRequest& ask) override;
  Result<TurnState> ask_again(AppHandle& app, const settings::AgentProfile& profile,
                              std::string_view turn_id) override;
  Result<TurnState> do_next_step(AppHandle& app, std::string_view step_id) override;
  Status skip_next_step(AppHandle& app, std::string_view step_id) override;
  Status start_over(AppHandle& app) override;
  Status decide(AppHandle& app, std::string_view id, std::string_view answer) override;
  void stop_current_turn(AppHandle& app) override;
  TurnState turn_state() override;
  OrderedJson waiting_consent() override;
  OrderedJson next_steps() override;
  void clear_steps_for_new_meeting(AppHandle& app) override;
  Status open_post_meeting_latch(AppHandle& app, const settings::AgentProfile& profile,
                                 std::string_view meeting_id) override;
  void latch_stop(AppHandle& app) override;
  std::optional<LatchReading> latch_reading() override;
  Status start_end_of_meeting_turn(AppHandle& app, const settings::AgentProfile& profile,
                                   const MeetingRef& meeting) override;
  Status check_assistant_backend(AppHandle& app, const settings::AgentProfile& profile) override;
  Result<bool> switch_target_check(AppHandle& app, std::string_view workspace_id,
                                   std::string_view grants) override;
  void prepare_press(AppHandle& app) override;
  ReleasedWork release(AppHandle& app) override;
  void quit() override;

  // The shared state, for the composition root and tests.
  const std::shared_ptr<TurnCore>& core() const { return core_; }

private:
  std::shared_ptr<TurnHost> kind_for(AppHandle& app, const settings::AgentProfile& profile,
                                     std::optional<ReplyTicket> ticket);

  std::shared_ptr<TurnCore> core_;
  KindFactory make_kind_;
  std::shared_ptr<PostMeetingLatch> latch_;
};

} // namespace vorma::app::agent_window
