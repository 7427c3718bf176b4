#include "app/agent_window/host/core.h"

#include <memory>
#include <mutex>

#include "app/agent_window/after_meeting.h"
#include "app/agent_window/host/admission.h"
#include "app/agent_window/host/controls.h"
#include "app/agent_window/host/events.h"
#include "app/agent_window/host/question_kind.h"
#include "app/agent_window/host/turn_step.h"
#include "app/agent_window/host/write_up.h"
#include "app/agent_window/look.h"
#include "app/agent_window/presence_worker.h"
#include "app/agent_window/resolve.h"
#include "app/agent_window/turn/press.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/mcp_bridge/host/agent_jobs.h"
#include "vorma-core/log.h"
#include "vorma-core/thread.h"

namespace vorma::app::agent_window {

namespace {
constexpr std::string_view kAgainTarget = "agent_window::turn::again";

// The host tick's task runs on a thread of its own, as it waits for its
// deadline or a poke. Each new task first joins the one before (which is
// ending: only one runs at a time), so the last thread is the only one to
// join at the end.
class TickThreads {
public:
  void start(std::function<void()> body) {
    std::lock_guard lock(mutex_);
    auto previous = std::make_shared<NamedThread>(std::move(last_));
    auto thread = NamedThread::spawn("agent-tick", [previous, body = std::move(body)] {
      if (previous->joinable()) previous->join();
      body();
    });
    if (!thread) {
      log::error("agent_window::host", "Failed to start the assistant's tick: {}",
                 thread.error().message);
      return;
    }
    last_ = std::move(*thread);
  }

private:
  std::mutex mutex_;
  NamedThread last_; // joined when the threads go
};

// The host's events go to the bubble; every state sent starts the host's
// tick, which refreshes the ear's look while something is timed; an idle or
// stopped state may let the ended meeting's pin go.
class BubbleEvents final : public HostEvents {
public:
  explicit BubbleEvents(std::shared_ptr<WakeSignal> host_tick)
      : host_tick_(std::move(host_tick)), states_(
                                              [](AppHandle& app) {
                                                on_meeting_ended(app);
                                                wake_presence_worker(app, PresenceReason::Ended);
                                              },
                                              [this] { tick_->start_host_once(); }) {}

  void turn(AppHandle& app, const AgentTurn& turn) override { emit_agent_turn(app, turn); }
  void state(AppHandle& app, const StateStamp& stamp) override {
    std::call_once(tick_made_, [&] {
      tick_ = std::make_unique<HostTick>(
          [&app] { return look_tick_reading(app); }, [&app] { refresh_ear_look(app); },
          [threads = threads_](std::function<void()> body) { threads->start(std::move(body)); },
          host_tick_);
    });
    states_.emit_agent_state(app, stamp.state, stamp.changes);
  }
  void consent(AppHandle& app, const std::optional<ConsentRequest>& front) override {
    emit_agent_consent(app, front);
  }
  void turns(AppHandle& app, const std::vector<OrderedJson>& turns) override {
    emit_agent_turns(app, turns);
  }
  void refresh(AppHandle&) override {
    if (host_tick_) host_tick_->notify();
  }

private:
  std::shared_ptr<WakeSignal> host_tick_;
  // Declared before the tick: the tick stops its task first, then the thread is joined.
  std::shared_ptr<TickThreads> threads_ = std::make_shared<TickThreads>();
  std::once_flag tick_made_;
  std::unique_ptr<HostTick> tick_;
  StateEmitter states_;
};

} // namespace

std::shared_ptr<HostEvents> bubble_events(std::shared_ptr<WakeSignal> host_tick) {
  return std::make_shared<BubbleEvents>(std::move(host_tick));
}

AssistantCore::AssistantCore(std::shared_ptr<WakeSignal> host_tick, Parts parts)
    : WindowlessAssistant(host_tick), core_(std::make_shared<TurnCore>()),
      make_kind_(std::move(parts.make_kind)),
      latch_(std::make_shared<PostMeetingLatch>(std::move(parts.latch), core_->held_lines)) {
  core_->events = parts.events ? std::move(parts.events) : bubble_events(std::move(host_tick));
  core_->start_task = parts.start_task ? std::move(parts.start_task)
                                       : TurnCore::TaskStarter([](AppHandle& app, auto task) {
                                           app.runtime().spawn_blocking(std::move(task));
                                         });
  core_->start_stream = parts.start_stream
                            ? std::move(parts.start_stream)
                            : TurnCore::StreamStarter([](AppHandle& app, auto task) {
                                return app.runtime().try_spawn_blocking(std::move(task));
                              });
  core_->run_after = parts.run_after
                         ? std::move(parts.run_after)
                         : TurnCore::Scheduler([](AppHandle& app, auto delay, auto task) {
                             app.runtime().run_after(delay, std::move(task));
                           });
  core_->run_environment = std::move(parts.run_environment);
  core_->run->jobs = std::make_shared<mcp_bridge::AgentJobList>();
}

void AssistantCore::attach(AppHandle& app) { app.manage<mcp_bridge::AgentJobs>(core_->run->jobs); }

std::shared_ptr<TurnHost> AssistantCore::kind_for(AppHandle& app,
                                                  const settings::AgentProfile& profile,
                                                  std::optional<ReplyTicket> ticket) {
  if (make_kind_) return make_kind_(app, profile, ticket);
  return make_question_kind(app, core_, profile, ticket);
}

Result<TurnState> AssistantCore::ask_assistant(AppHandle& app, const AskRequest& ask) {
  AdmitOptions options;
  if (ask.held) {
    // Held to talk: an asked question from the user's microphone, voiced when ready.
    options.asker = microphone_asker();
    options.cued = true;
    options.key_down = ask.held->key_down;
    options.key_up = ask.held->key_up;
    options.heard = ask.held->heard;
  } else if (ask.addressed) {
    // Addressed in the meeting: the answer is said to whoever asked.
    options.asker = *ask.addressed;
    options.kind = TurnKind::Addressed;
  } else if (ask.after_meeting) {
    options.asker = microphone_asker();
    options.kind = TurnKind::Addressed;
    options.cued = true;
    options.after_meeting = true;
  }
  return admit_question(app, core_, kind_for(app, ask.profile, core_->reply.issue_ticket()),
                        ask.question, std::move(options));
}

Result<TurnState> AssistantCore::ask_again(AppHandle& app, const settings::AgentProfile& profile,
                                           std::string_view turn_id) {
  auto kind = kind_for(app, profile, std::nullopt);
  auto line = core_->declined.find(turn_id);
  if (!line) return fail(std::string(kNotAskedAgain));
  log::info(kAgainTarget, "agent: a declined turn is being asked again (channel: {})",
            channel_name(line->asker.channel));
  return admit_question(app, core_, std::move(kind), line->question,
                        {.asker = line->asker, .kind = TurnKind::Addressed, .cued = true});
}

Result<TurnState> AssistantCore::do_next_step(AppHandle& app, std::string_view step_id) {
  return agent_window::do_next_step(app, core_, step_id);
}
Status AssistantCore::skip_next_step(AppHandle& app, std::string_view step_id) {
  return agent_window::skip_next_step(app, *core_, step_id);
}

OrderedJson AssistantCore::next_steps() {
  OrderedJson list = OrderedJson::array();
  for (OrderedJson& turn : bubble_turn_snapshot(core_->next_steps))
    list.push_back(std::move(turn));
  return list;
}

void AssistantCore::clear_steps_for_new_meeting(AppHandle& app) {
  agent_window::clear_steps_for_new_meeting(app, *core_);
}

Status AssistantCore::open_post_meeting_latch(AppHandle& app, const settings::AgentProfile& profile,
                                              std::string_view meeting_id) {
  return latch_->start(app, profile, meeting_id);
}

void AssistantCore::latch_stop(AppHandle&) { latch_->stop(); }

std::optional<LatchReading> AssistantCore::latch_reading() { return latch_->reading(); }

Status AssistantCore::start_end_of_meeting_turn(AppHandle& app,
                                                const settings::AgentProfile& profile,
                                                const MeetingRef& meeting) {
  return meeting_ended(app, core_, profile, meeting);
}

Status AssistantCore::check_assistant_backend(AppHandle& app,
                                              const settings::AgentProfile& profile) {
  const RunEnvironment environment = host_run_environment(app, *core_);
  return agent_window::check_assistant_backend(profile, environment, core_->run->codex_probe);
}

// Spoken workspace switching comes with the assistant's windows.
Result<bool> AssistantCore::switch_target_check(AppHandle&, std::string_view, std::string_view) {
  return fail(std::string(kAssistantNotAvailable));
}

void AssistantCore::prepare_press(AppHandle& app) {
  auto state = app.state();
  std::optional<settings::AgentProfile> profile;
  if (state) profile = current_agent(*state);
  press_turn(app, core_, profile, ear_visible());
}

Status AssistantCore::start_over(AppHandle& app) { return agent_window::start_over(app, *core_); }

Status AssistantCore::decide(AppHandle& app, std::string_view id, std::string_view answer) {
  return decide_consent(app, *core_, id, answer);
}

void AssistantCore::stop_current_turn(AppHandle& app) { stop_turns(app, *core_); }

TurnState AssistantCore::turn_state() { return core_->slot.state().state; }

OrderedJson AssistantCore::waiting_consent() {
  return consent_request_json(core_->run->consent.front());
}

// The latch closes by itself once the switch is off ("the rail went away").
ReleasedWork AssistantCore::release(AppHandle& app) {
  return {.turns = stop_turns(app, *core_), .latch = latch_->open()};
}

void AssistantCore::quit() {
  latch_->quit();
  quit_turns(*core_);
}

} // namespace vorma::app::agent_window
