#include "app/agent_window/host/tap.h"

// Stand-in bodies until the tap is written.
namespace vorma::app::agent_window {

TurnTap::TurnTap(AgentTurn record, std::shared_ptr<TapPublisher> publisher, Clock clock)
    : clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      started_(clock_()), publisher_(std::move(publisher)), record_(std::move(record)) {}
TurnTap::~TurnTap() = default;
void TurnTap::set_heard(std::size_t) {}
void TurnTap::set_meeting_off() {}
void TurnTap::tool_event(const llm::cli_agent::ToolEvent&, bool) {}
void TurnTap::tool_finished(const llm::cli_agent::ToolUse&, const llm::cli_agent::ToolResult&) {}
void TurnTap::tool_denied(const llm::cli_agent::PermissionDenial&) {}
void TurnTap::voice_spoken_piece(std::string_view) {}
void TurnTap::voice_spoken_closed() {}
void TurnTap::voice_spoken_restart() {}
void TurnTap::begin() {}
void TurnTap::turn_mark(TimingMark) {}
void TurnTap::mark_at(TimingMark, std::chrono::steady_clock::time_point) {}
void TurnTap::reveal() {}
void TurnTap::voicing_update(std::optional<TurnVoicing>, std::optional<std::string>) {}
AgentTurn TurnTap::stamp_turn_elapsed() {
  std::lock_guard lock(mutex_);
  finished_ = true;
  return record_;
}
AgentTurn TurnTap::snapshot() const {
  std::lock_guard lock(mutex_);
  return record_;
}
bool TurnTap::finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}
std::string TurnTap::spoken_so_far() const {
  std::lock_guard lock(mutex_);
  return spoken_;
}
void TurnTap::publish_locked() {}

} // namespace vorma::app::agent_window
