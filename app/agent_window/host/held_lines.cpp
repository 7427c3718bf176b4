/*
 * Holds the newest transcript lines and the id of the last ended meeting behind one mutex, which
 * each method takes for its whole body. Readers get copies, so a result stays valid after later
 * adds have dropped lines.
 */
#include "app/agent_window/host/held_lines.h"

#include <utility>

namespace vorma::app::agent_window {

void HeldLines::add(HeldLine line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(std::move(line));
  // The 20001st line brings the size one over the limit, so a single pop restores it.
  while (lines_.size() > kKept)
    lines_.pop_front();
}

std::vector<HeldLine> HeldLines::lines(std::size_t start) const {
  std::lock_guard lock(mutex_);
  // Past the end there is nothing to copy, and a larger start would put the iterator beyond end().
  if (start >= lines_.size()) return {};
  return {lines_.begin() + static_cast<std::ptrdiff_t>(start), lines_.end()};
}

std::vector<TranscriptLine> HeldLines::of_meeting(std::string_view meeting_id) const {
  std::lock_guard lock(mutex_);
  std::vector<TranscriptLine> out;
  for (const HeldLine& held : lines_)
    if (held.meeting_id == meeting_id) out.push_back(held.line);
  return out;
}

bool HeldLines::has_meeting(std::string_view meeting_id) const {
  std::lock_guard lock(mutex_);
  for (const HeldLine& held : lines_)
    if (held.meeting_id == meeting_id) return true;
  return false;
}

void HeldLines::note_last_ended_meeting(std::string meeting_id) {
  std::lock_guard lock(mutex_);
  last_ended_ = std::move(meeting_id);
}

std::optional<std::string> HeldLines::last_ended_meeting() const {
  std::lock_guard lock(mutex_);
  return last_ended_;
}

} // namespace vorma::app::agent_window
