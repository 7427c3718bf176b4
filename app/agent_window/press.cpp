/*
 * Runs hold-to-talk as a state machine, from idle to held to released and back, and gathers the
 * words said meanwhile from the live transcript. `begin_press` stores the buffer's last number in
 * the hold; `end_press` releases it, polls from that number until a later microphone line or the
 * deadline, then marks the lines consumed and settles. The lock covers single state changes and
 * not the wait, so a new press can start during a collection.
 */
#include "app/agent_window/press.h"

#include <algorithm>

#include "app/agent_window/window/parts.h"
#include "app/engine/engine_neighbours.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/session/session.h"

namespace vorma::app::agent_window {

// Both ends are exclusive: a hold is open at 119.999 s and closed at 120 s. Nothing is reset here,
// so an expired state stays stored until another call replaces it.
bool press_window_open(const PressState& state, std::chrono::steady_clock::time_point now) {
  if (const auto* held = std::get_if<PressHeld>(&state))
    return now < held->pressed_at + kPressHoldLimit;
  if (const auto* released = std::get_if<PressReleased>(&state)) return now < released->until;
  return false;
}

PressSide::PressSide(std::shared_ptr<ListeningClock> clock) : clock_(std::move(clock)) {}

bool PressSide::is_press_held() const {
  std::lock_guard lock(mutex_);
  const auto* held = std::get_if<PressHeld>(&state_);
  return held && clock_->now() < held->pressed_at + kPressHoldLimit;
}

void PressSide::set_idle() {
  std::lock_guard lock(mutex_);
  state_ = PressIdle{};
}

PressState PressSide::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

bool PressSide::window_open() const {
  std::lock_guard lock(mutex_);
  return press_window_open(state_, clock_->now());
}

// Replaces whatever state was there. Ids start at 1 and let a collection still running for an
// older press see that the state is no longer its own.
std::uint64_t PressSide::hold(std::uint64_t start_sequence) {
  const std::uint64_t id = counter_.fetch_add(1) + 1;
  std::lock_guard lock(mutex_);
  state_ = PressHeld{.id = id, .start_sequence = start_sequence, .pressed_at = clock_->now()};
  return id;
}

std::optional<PressSide::Release> PressSide::release() {
  std::lock_guard lock(mutex_);
  const auto* held = std::get_if<PressHeld>(&state_);
  const auto now = clock_->now();
  // A second release during a collection lands here too and sets the state to idle; the first one
  // goes on with its own copy of the hold.
  if (!held || now >= held->pressed_at + kPressHoldLimit) {
    state_ = PressIdle{};
    return std::nullopt;
  }
  Release release{.held = *held, .released_at = now};
  state_ = PressReleased{.id = held->id, .until = now + kPressCollectWindow};
  return release;
}

void PressSide::settle(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  if (const auto* released = std::get_if<PressReleased>(&state_); released && released->id == id)
    state_ = PressIdle{};
}

bool begin_press(AppHandle& app, WindowParts& parts) {
  auto state = app.state();
  if (!state || !state->session || !session::session_active_or_starting(*state->session))
    return false;
  if (engine::import_in_progress(app)) return false;
  Listening& listening = *parts.listening;
  // Lines numbered up to this mark came before the press and stay out of the question.
  listening.press->hold(live_lines_since(*listening.live, LiveReadMode::All).last_sequence);
  listening_changed(app);
  return true;
}

std::optional<PressQuestion> end_press(AppHandle& app, WindowParts& parts) {
  Listening& listening = *parts.listening;
  const std::optional<PressSide::Release> release = listening.press->release();
  if (!release) return std::nullopt;
  listening_changed(app);

  const LiveLineBuffer& buffer = *listening.live;
  ListeningClock& clock = *listening.clock;
  const auto deadline = release->released_at + kPressCollectWindow;
  std::uint64_t release_mark = buffer.last_sequence();
  // The words of the hold are in once a microphone line arrives after the release.
  const auto words_in = [&release_mark](const LiveRead& read) {
    return std::ranges::any_of(read.lines, [&](const LiveLine& line) {
      return line.source == kMicrophoneSource && line.sequence > release_mark;
    });
  };
  LiveRead read;
  for (;;) {
    read = live_lines_since(buffer, LiveReadMode::Since, release->held.start_sequence);
    // The read comes before the deadline check, so even a late first pass has looked once.
    if (words_in(read) || clock.now() >= deadline) break;
    clock.sleep_for(kPressPollInterval);
  }
  // Lines that came in during the wait raise the mark whatever their source, so they count as
  // consumed too.
  if (!read.lines.empty()) release_mark = std::max(release_mark, read.lines.back().sequence);
  PressQuestion asked{.question = join_microphone_texts(read.lines),
                      .pressed_at = release->held.pressed_at,
                      .released_at = release->released_at};
  listening.live->raise_consumed(release_mark);
  listening.press->settle(release->held.id);
  return asked;
}

} // namespace vorma::app::agent_window
