#include "app/agent_window/host/turn_core.h"

#include <fmt/format.h>

#include "app/agent_window/host/events.h"

namespace vorma::app::agent_window {

ReplyTicket ReplyRecord::issue_ticket() {
  std::lock_guard lock(mutex_);
  return {generation_, ++issued_};
}

bool ReplyRecord::record(const ReplyTicket& ticket, Reply reply) {
  std::lock_guard lock(mutex_);
  if (ticket.generation != generation_) return false;
  if (reply_ && ticket.order < reply_->order) return false;
  reply.order = ticket.order;
  reply_ = std::move(reply);
  return true;
}

std::optional<std::pair<std::string, std::string>> ReplyRecord::previous() const {
  std::lock_guard lock(mutex_);
  if (!reply_) return std::nullopt;
  return std::pair{reply_->question, reply_->answer};
}

void ReplyRecord::forget() {
  std::lock_guard lock(mutex_);
  ++generation_;
  reply_.reset();
}

std::string TurnCore::next_turn_id() { return fmt::format("turn-{}", ++counter_); }

void emit_agent_consent(AppHandle& app, const std::optional<ConsentRequest>& front) {
  emit_to_bubble(app, "agent:consent", consent_request_json(front));
}

} // namespace vorma::app::agent_window
