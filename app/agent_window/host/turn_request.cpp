/*
 * Carries a question from its request into a new turn record, and remembers declined questions in
 * a short mutex-guarded queue. Lines enter at the back and leave at the front, so the back is
 * always the newest. Lookups hand out copies, so a result stays valid after a later add has
 * dropped the line.
 */
#include "app/agent_window/host/turn_request.h"

#include <algorithm>

namespace vorma::app::agent_window {

RequestAsker microphone_asker() {
  return RequestAsker{.label = "Microphone", .channel = AskerChannel::Microphone};
}

std::string_view channel_name(AskerChannel channel) {
  return channel == AskerChannel::Call ? "call" : "microphone";
}

TurnAdmission admission_of(const TurnRequest& request) {
  TurnAdmission admission;
  admission.id = request.id;
  admission.question = request.question;
  admission.kind = request.kind;
  // Only the speaker and the follow-up flag pass into the record; the label and channel stay with
  // the request. A typed question keeps both defaults.
  if (request.asker) {
    admission.asker = request.asker->speaker;
    admission.follow_up = request.asker->follow_up;
  }
  admission.cued = request.cued;
  return admission;
}

void DeclinedLines::add(DeclinedLine line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(std::move(line));
  while (lines_.size() > kKept)
    lines_.pop_front();
}

std::optional<DeclinedLine> DeclinedLines::find(std::string_view turn_id) const {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(lines_.begin(), lines_.end(),
                         [&](const DeclinedLine& line) { return line.turn_id == turn_id; });
  if (it == lines_.end()) return std::nullopt;
  return *it;
}

std::optional<std::string> DeclinedLines::newest_turn() const {
  std::lock_guard lock(mutex_);
  if (lines_.empty()) return std::nullopt;
  return lines_.back().turn_id;
}

std::size_t DeclinedLines::size() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

} // namespace vorma::app::agent_window
