/*
 * Wraps a set of host events so that turn updates also act on the windows. Every event goes on to
 * the inner events unchanged; a turn is afterwards handed to bubble_to_front as well, with
 * brings_bubble_up deciding whether it may raise the bubble.
 */
#include "app/agent_window/window/host_events.h"

#include <utility>

#include "app/agent_window/window/bubble.h"
#include "app/agent_window/window/parts.h"

namespace vorma::app::agent_window {

namespace {

class WindowHostEvents final : public HostEvents {
public:
  WindowHostEvents(std::shared_ptr<HostEvents> inner, std::weak_ptr<WindowParts> parts)
      : inner_(std::move(inner)), parts_(std::move(parts)) {}

  void turn(AppHandle& app, const AgentTurn& turn) override {
    inner_->turn(app, turn);
    // The lock keeps the parts alive during the call. Once they are gone it gives null, and the
    // turn has still reached the inner events.
    if (auto parts = parts_.lock()) bubble_to_front(app, *parts, turn, brings_bubble_up(turn));
  }
  void state(AppHandle& app, const StateStamp& stamp) override { inner_->state(app, stamp); }
  void consent(AppHandle& app, const std::optional<ConsentRequest>& front) override {
    inner_->consent(app, front);
  }
  void turns(AppHandle& app, const std::vector<OrderedJson>& turns) override {
    inner_->turns(app, turns);
  }
  void refresh(AppHandle& app) override { inner_->refresh(app); }

private:
  std::shared_ptr<HostEvents> inner_;
  // Weak, so that these events do not keep the windows' parts alive.
  std::weak_ptr<WindowParts> parts_;
};

} // namespace

std::shared_ptr<HostEvents> window_host_events(std::shared_ptr<HostEvents> inner,
                                               std::weak_ptr<WindowParts> parts) {
  return std::make_shared<WindowHostEvents>(std::move(inner), std::move(parts));
}

bool brings_bubble_up(const AgentTurn& turn) {
  return (turn.kind == TurnKind::Asked || turn.kind == TurnKind::Addressed) && !turn.quiet;
}

} // namespace vorma::app::agent_window
