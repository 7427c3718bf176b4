#include "app/agent_window/host/drive.h"

#include "app/agent_window/host/handover.h"
#include "app/agent_window/host/settle.h"
#include "app/agent_window/host/tap.h"
#include "app/agent_window/host/turn_core.h"
#include "app/agent_window/host/turn_host.h"
#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {
constexpr std::string_view kTarget = "agent_window::turn::drive";

// The tap publishes through the turn's host.
class HostTapPublisher final : public TapPublisher {
public:
  explicit HostTapPublisher(std::shared_ptr<TurnHost> host) : host_(std::move(host)) {}
  void turn_changed(const AgentTurn& turn) override { host_->turn_changed(turn); }
  void refresh() override { host_->refresh(); }

private:
  std::shared_ptr<TurnHost> host_;
};

// The turn's progress on its way to the tap. A stop that came before the run
// had registered its child could not reach it; the first output or tool
// report of a run whose turn was stopped ends its child then. Only reports
// made while the run reads its child are checked: by then the run slot holds
// this run's stop, not a later run's.
class StoppableProgress final : public ProgressSink {
public:
  StoppableProgress(ProgressSink& tap, TurnCore& core, std::uint64_t generation)
      : tap_(tap), core_(core), generation_(generation) {}

  void set_heard(std::size_t lines) override { tap_.set_heard(lines); }
  void set_meeting_off() override { tap_.set_meeting_off(); }
  void tool_event(const llm::cli_agent::ToolEvent& event, bool library) override {
    end_if_stopped();
    tap_.tool_event(event, library);
  }
  void tool_finished(const llm::cli_agent::ToolUse& use,
                     const llm::cli_agent::ToolResult& result) override {
    tap_.tool_finished(use, result);
  }
  void tool_denied(const llm::cli_agent::PermissionDenial& denial) override {
    tap_.tool_denied(denial);
  }
  void voice_spoken_piece(std::string_view text) override { tap_.voice_spoken_piece(text); }
  void voice_spoken_closed() override { tap_.voice_spoken_closed(); }
  void voice_spoken_restart() override { tap_.voice_spoken_restart(); }
  void begin() override {
    end_if_stopped();
    tap_.begin();
  }
  void turn_mark(TimingMark mark) override { tap_.turn_mark(mark); }

private:
  void end_if_stopped() {
    if (ended_ || core_.slot.holds(generation_)) return;
    ended_ = true;
    core_.run->run.stop_and_end_job();
  }

  ProgressSink& tap_;
  TurnCore& core_;
  std::uint64_t generation_;
  bool ended_ = false; // reports come from the run's one reading thread
};

bool quiet_turn(const TurnRequest& request) {
  return request.kind == TurnKind::Addressed && request.asker && !request.cued &&
         !request.asker->follow_up;
}

// Runs one question. False: the slot moved on and the drive ends.
bool run_question(AppHandle& app, TurnCore& core, const WaitingEntry& entry,
                  std::uint64_t generation, const StateStamp& first) {
  const TurnRequest& request = entry.request;
  std::shared_ptr<TurnHost> host = entry.host;

  LendAnswer lent = host->lend(request);
  if (lent.refusal) {
    if (!core.slot.holds(generation)) return false;
    log::info(kTarget, "agent turn refused reason=not_lent");
    AgentTurn record = new_turn(admission_of(request), TurnStatus::Working, "", host->backend());
    TurnAnswer refused;
    refused.outcome = TurnOutcome::failed(*lent.refusal);
    core.slot.finish_run(generation);
    host->turn_changed(settle_turn(std::move(record), std::move(refused)));
    return true;
  }
  if (lent.replacement) host = lent.replacement;

  const bool may_speak = core.voice_usable &&
                         (request.kind == TurnKind::Asked || request.kind == TurnKind::Addressed) &&
                         request.asker && host->speaks();
  log::info(kTarget, "agent turn started ({}): cued={}, spoken={}, may speak={}",
            log_name(request.kind), request.cued, request.asker.has_value(), may_speak);

  AgentTurn record = new_turn(admission_of(request), TurnStatus::Working, "", host->backend());
  record.quiet = quiet_turn(request);
  auto tap =
      std::make_shared<TurnTap>(record, std::make_shared<HostTapPublisher>(host), core.tap_clock);
  tap->turn_mark(TimingMark::Admitted);
  if (request.heard) {
    if (request.key_down) tap->mark_at(TimingMark::KeyDown, *request.key_down);
    if (request.key_up) tap->mark_at(TimingMark::KeyUp, *request.key_up);
    tap->mark_at(TimingMark::Heard, *request.heard);
  }
  if (!core.slot.register_tap(generation, tap)) return false;

  host->turn_changed(record);
  host->state_changed(first.state, first.changes);
  if (record.quiet && core.run_after) {
    core.run_after(app, kQuietReveal, [weak = std::weak_ptr<TurnTap>(tap)] {
      if (auto held = weak.lock()) held->reveal();
    });
  }

  StoppableProgress progress(*tap, core, generation);
  TurnAnswer answer = host->start_run(request, may_speak, progress);
  // A stop or a start over meanwhile: the outcome is dropped unsettled.
  if (!core.slot.finish_run(generation)) return false;

  AgentTurn settled = settle_turn(tap->stamp_turn_elapsed(), std::move(answer));
  if (request.asker && settled.declined)
    core.declined.add({settled.id, request.question, *request.asker});
  hand_over(*host, request, std::move(settled));
  return true;
}

} // namespace

void drive_turn(AppHandle& app, std::shared_ptr<TurnCore> core, WaitingEntry entry,
                std::uint64_t generation, StateStamp first) {
  for (;;) {
    if (!run_question(app, *core, entry, generation, first)) return;
    std::shared_ptr<TurnHost> finished = entry.host;
    TurnSlot::Next next = core->slot.next(generation);
    if (!next.ours) return;
    finished->state_changed(next.stamp.state, next.stamp.changes);
    if (!next.entry) return;
    entry = std::move(*next.entry);
    generation = next.generation;
    first = next.stamp;
  }
}

} // namespace vorma::app::agent_window
