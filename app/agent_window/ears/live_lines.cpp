/*
 * Stores numbered transcript lines and the context that belongs to them under two locks. The main
 * one guards the lines, their numbers, the drop mark and the remembered and current texts; the
 * pair's lock guards the carried text and the stamp. Dropping lines also resets the context pair,
 * so both start over together. Readers copy a snapshot and judge from it whether lines are missing
 * after their position.
 */
#include "app/agent_window/ears/live_lines.h"

#include <utility>

#include "vorma-inference/vocab/unicode_text.h"

namespace vorma::app::agent_window {

namespace {
bool blank(std::string_view text) {
  return inference::vocab::unicode::trim_white_space(text).empty();
}
} // namespace

std::optional<LiveLine> LiveLineBuffer::note_heard_line(LiveLine line, std::string_view key,
                                                        const Check& check) {
  if (blank(line.text)) return std::nullopt;
  // Held while the check runs, so a check must not call buffer methods that take this lock.
  std::lock_guard lock(mutex_);
  if (!collecting_) {
    start_afresh_locked();
    return std::nullopt;
  }
  // Set before the check, which can therefore judge by the key; the number is given only to a line
  // that is kept.
  line.key = std::string(key);
  switch (check ? check(line) : LineVerdict::Keep) {
  case LineVerdict::Keep: break;
  case LineVerdict::Reset: start_afresh_locked(); return std::nullopt;
  case LineVerdict::Skip: return std::nullopt;
  }
  if (!lines_.empty() && lines_.back().key != line.key) drop_locked();
  // Makes room before the new line: at 600 kept, one goes. This leaves the drop mark alone, so a
  // reader notices the loss by the jump in numbers.
  while (lines_.size() >= kLiveLinesKept)
    lines_.pop_front();
  // Numbers start at 1 and are not reset by a drop, so positions held by readers stay comparable.
  line.sequence = ++last_sequence_;
  lines_.push_back(line);
  return line;
}

void LiveLineBuffer::set_collecting(bool on) {
  std::lock_guard lock(mutex_);
  collecting_ = on;
  if (!on) start_afresh_locked();
}

void LiveLineBuffer::context_event(std::string text, ContextChange change, bool remember) {
  std::optional<std::string> remembered;
  {
    std::lock_guard lock(mutex_);
    // Read before it is overwritten, so a started context is compared with the earlier text and
    // not with itself.
    remembered = remembered_;
    if (remember) remembered_ = text;
  }
  switch (change) {
  case ContextChange::Started:
  case ContextChange::Carried:
    if (change == ContextChange::Carried || remembered == text) {
      // Dropping clears the carried text, so the new one must be set afterwards. The main lock was
      // released above because this call takes it again.
      drop_live_lines();
      std::lock_guard pair(pair_mutex_);
      carried_ = std::move(text);
    } else {
      reset_context_pair();
    }
    break;
  case ContextChange::Dropped: {
    std::lock_guard pair(pair_mutex_);
    carried_.reset();
    break;
  }
  case ContextChange::Cleared: drop_live_lines(); break;
  }
}

void LiveLineBuffer::set_context_text(std::string text) {
  std::lock_guard lock(mutex_);
  // The first text ever set is no change and keeps the lines.
  const bool changed = current_ && *current_ != text;
  current_ = std::move(text);
  if (changed) start_afresh_locked();
}

void LiveLineBuffer::drop_live_lines() {
  std::lock_guard lock(mutex_);
  drop_locked();
}

void LiveLineBuffer::reset_context_pair() {
  std::lock_guard pair(pair_mutex_);
  carried_.reset();
  generation_.fetch_add(1);
}

void LiveLineBuffer::remember_context_text(std::string text) {
  std::lock_guard lock(mutex_);
  remembered_ = std::move(text);
}

void LiveLineBuffer::reset_conversation() {
  std::lock_guard pair(pair_mutex_);
  carried_.reset();
  // At generation 3 the stamp becomes 4 while the generation stays 3; the next reset of the pair
  // brings it level.
  stamp_ = generation_.load() + 1;
}

LiveLineBuffer::Read LiveLineBuffer::read(std::optional<std::uint64_t> since) const {
  std::lock_guard lock(mutex_);
  Read out{.lines = {}, .last_sequence = last_sequence_, .drop_mark = drop_mark_};
  for (const LiveLine& line : lines_)
    if (!since || line.sequence > *since) out.lines.push_back(line);
  return out;
}

std::uint64_t LiveLineBuffer::last_sequence() const {
  std::lock_guard lock(mutex_);
  return last_sequence_;
}

void LiveLineBuffer::raise_consumed(std::uint64_t mark) {
  std::uint64_t seen = consumed_.load();
  // A failed exchange reloads the current value, so the loop ends as soon as another thread has
  // raised it to the mark or beyond.
  while (seen < mark && !consumed_.compare_exchange_weak(seen, mark)) {
  }
}

std::optional<std::string> LiveLineBuffer::carried_text() const {
  std::lock_guard pair(pair_mutex_);
  return carried_;
}

std::optional<std::uint64_t> LiveLineBuffer::context_stamp() const {
  std::lock_guard pair(pair_mutex_);
  return stamp_;
}

// The main lock is held; the pair's lock is taken inside it, never the other way.
void LiveLineBuffer::drop_locked() {
  lines_.clear();
  reset_context_pair();
  // With 12 as the last number, a reader at position 12 or below is told of a gap.
  drop_mark_ = last_sequence_;
}

void LiveLineBuffer::start_afresh_locked() { drop_locked(); }

LiveRead live_lines_since(const LiveLineBuffer& buffer, LiveReadMode mode, std::uint64_t since) {
  if (mode == LiveReadMode::All) {
    LiveLineBuffer::Read all = buffer.read(std::nullopt);
    return {.lines = std::move(all.lines), .last_sequence = all.last_sequence, .gap = true};
  }
  // From position 10, a first line numbered 11 follows on, while 12 shows that 11 is missing.
  LiveLineBuffer::Read after = buffer.read(since);
  // Nothing was dropped while the drop mark is 0.
  const bool gap = (after.drop_mark > 0 && after.drop_mark >= since) ||
                   (!after.lines.empty() && after.lines.front().sequence > since + 1);
  return {.lines = std::move(after.lines), .last_sequence = after.last_sequence, .gap = gap};
}

std::vector<std::string> microphone_texts(const std::vector<LiveLine>& lines) {
  std::vector<std::string> texts;
  for (const LiveLine& line : lines)
    if (line.source == kMicrophoneSource && !line.text.empty()) texts.push_back(line.text);
  return texts;
}

std::string join_microphone_texts(const std::vector<LiveLine>& lines) {
  std::string joined;
  for (const std::string& text : microphone_texts(lines)) {
    // The space goes in only between texts, so no microphone lines give an empty string.
    if (!joined.empty()) joined += ' ';
    joined += text;
  }
  return joined;
}

} // namespace vorma::app::agent_window
