#include "app/agent_window/host/controls.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/agent_window/consent/always_allow_record.h"
#include "app/agent_window/host/tap.h"
#include "app/agent_window/host/turn_core.h"
#include "app/agent_window/host/turn_host.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {
constexpr std::string_view kTarget = "agent_window::host";
constexpr std::string_view kWorkTarget = "agent_window::window::work";

std::string grant_text(const AlwaysAllowGrant& grant) {
  if (grant.tool) return fmt::format("tool {} of {}", grant.tool->tool, grant.tool->server);
  return fmt::format("programs {}", fmt::join(grant.programs, ", "));
}
} // namespace

std::size_t stop_turns(AppHandle& app, TurnCore& core) {
  TurnSlot::Stopped stopped = core.slot.stop();
  if (stopped.anything) core.run->run.stop_and_end_job();
  // A stop silences the assistant: what its voice said so far stays on the turn.
  stop_all_voices(*core.speech);
  if (stopped.running) {
    AgentTurn record = stopped.running->stamp_turn_elapsed();
    record.status = TurnStatus::Stopped;
    auto publish = [&](const AgentTurn& turn) { core.events->turn(app, turn); };
    if (auto voice = stopped.running->voice_hooks())
      voice->close(record, publish);
    else
      publish(record);
    // A next step's turn: the step shows that it was stopped.
    follow_stopped_turn(app, core, record);
  }
  // Through their kinds, as their queued records went, so that what follows
  // a waiting turn (a next step) learns that it will not run. A held
  // answer's voicing that waited simply goes.
  std::size_t questions = 0;
  for (const WaitingEntry& entry : stopped.waiting) {
    if (entry.voicing) continue;
    ++questions;
    entry.host->turn_changed(
        new_turn(admission_of(entry.request), TurnStatus::Stopped, "", entry.host->backend()));
  }
  core.run->consent.clear_run();
  if (stopped.anything)
    log::info(kTarget, "agent: stopped ({} waiting dropped)", stopped.waiting.size());
  core.events->state(app, stopped.stamp);
  core.events->consent(app, std::nullopt);
  return questions + (stopped.running ? 1 : 0);
}

Status start_over(AppHandle& app, TurnCore& core) {
  const TurnSlot::StartOver outcome = core.slot.start_over();
  if (outcome.refused) return fail(std::string(kStillWorking));
  core.reply.forget();
  // The list starts again from the kept write-ups.
  core.events->turns(app, bubble_turn_snapshot(core.next_steps));
  if (outcome.was_stopped) core.events->state(app, outcome.stamp);
  core.events->refresh(app);
  return {};
}

void quit_turns(TurnCore& core) {
  core.quitting.store(true);
  TurnSlot::Stopped stopped = core.slot.stop();
  core.run->consent.clear_run();
  core.run->run.stop_and_end_job();
  core.run->warm.release_warm_wait("vorma is quitting");
  stop_all_voices(*core.speech);
  if (stopped.anything)
    log::info(kTarget, "agent: quitting ({} waiting dropped)", stopped.waiting.size());
}

Status decide_consent(AppHandle& app, TurnCore& core, std::string_view id,
                      std::string_view answer) {
  VORMA_ASSIGN_OR_RETURN(auto decision, core.run->consent.decide(id, answer));
  if (decision.grant) {
    log::info(kWorkTarget, "agent: always-allow for workspace {}: {}", decision.grant->workspace_id,
              grant_text(*decision.grant));
    // The answer and the live grant stand whatever becomes of the record.
    if (const auto state = app.state(); state && state->settings)
      if (auto kept = record_always_allow(app, *state->settings, *decision.grant); !kept)
        log::error(kWorkTarget, "agent: couldn't record an always-allow: {}", kept.error().message);
  }
  core.events->consent(app, decision.front);
  return {};
}

} // namespace vorma::app::agent_window
