// The operations through which the host's drive reaches the outside of one
// turn: publishing the record and the state, the run itself, and what the
// assistant set-up decides (back end, speaking, lending). A question asked of
// the assistant has its own implementation (`QuestionKind`); tests give theirs.
//
//   LendAnswer lent = host->lend(request);
//   TurnAnswer answer = host->start_run(request, /*may_speak=*/false, progress);  // blocks
//   host->turn_settled(settled);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/agent_window/host/turn_request.h"
#include "app/agent_window/runner/outcome.h"
#include "app/agent_window/turn/record.h"

namespace vorma::app::agent_window {

class ProgressSink;
class TurnHost;

// A refusal text, or go ahead (with another host for this one turn).
struct LendAnswer {
  std::optional<std::string> refusal{};
  std::shared_ptr<TurnHost> replacement{};
};

class TurnHost {
public:
  virtual ~TurnHost() = default;

  // A turn record was created or changed ("agent:turn").
  virtual void turn_changed(const AgentTurn& turn) = 0;
  // The turn state changed; `changes` orders the publications.
  virtual void state_changed(const TurnState& state, std::uint64_t changes) = 0;
  // The ear's look may have changed.
  virtual void refresh() = 0;
  // "claudeCode" or "codex".
  virtual std::string backend() const = 0;
  // Runs the turn to its end and gives what it answered. Blocks; the run
  // reports its progress through `progress` (the turn's tap).
  virtual TurnAnswer start_run(const TurnRequest& request, bool may_speak,
                               ProgressSink& progress) = 0;
  // Whether spoken answers are on for this assistant.
  virtual bool speaks() const = 0;
  // Lets the asker answer back without the assistant's name for a while.
  virtual void open_reply_window(const AgentTurn& turn) = 0;
  // The settled record: kept, published, and the bubble may come forward.
  virtual void turn_settled(const AgentTurn& turn) = 0;
  // Asked just before the run: refuse it, or let it go (maybe with a replacement).
  virtual LendAnswer lend(const TurnRequest& request) = 0;
};

} // namespace vorma::app::agent_window
