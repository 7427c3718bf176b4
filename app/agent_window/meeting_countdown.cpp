#include "app/agent_window/meeting_countdown.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vorma::app::agent_window {

namespace {

// Whole minutes left, rounded up; only meaningful in the countdown range.
double minutes_left(double seconds_ahead) { return std::max(1.0, std::ceil(seconds_ahead / 60)); }

std::chrono::nanoseconds as_duration(double seconds) {
  // Always within 0..120 s here, so the conversion cannot overflow.
  return std::chrono::round<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

// Time until the next change of what is shown or of the window membership.
std::optional<std::chrono::nanoseconds> next_change(double x) {
  if (in_countdown_range(x)) return as_duration(x - (minutes_left(x) - 1) * 60);
  if (in_start_window(x)) return as_duration(x + kWindowTailSecs); // until the window closes
  return std::nullopt; // too far ahead, past the window, or NaN
}

} // namespace

std::int64_t whole_seconds(double start) {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (std::isnan(start)) return 0;
  if (start >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
  if (start <= -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(start); // truncates toward zero
}

HandledKey handled_key(const PendingMeeting& meeting) {
  return {meeting.id, whole_seconds(meeting.start)};
}

void note_shown_meeting(HandledSet& handled, HandledKey key) { handled.insert(std::move(key)); }

void prune_handled(HandledSet& handled, const std::vector<std::string>& upcoming_ids) {
  std::erase_if(handled, [&](const HandledKey& key) {
    return std::find(upcoming_ids.begin(), upcoming_ids.end(), key.id) == upcoming_ids.end();
  });
}

// Written as positive comparisons so that NaN falls outside both ranges.
bool in_countdown_range(double x) { return x > 0 && x <= kCountdownLeadSecs; }
bool in_start_window(double x) { return x > -kWindowTailSecs && x <= kCountdownLeadSecs; }

std::optional<CountdownSnapshot> countdown_snapshot(const PendingMeeting& pending, double now) {
  const double x = pending.start - now;
  if (!in_countdown_range(x)) return std::nullopt;
  return CountdownSnapshot{pending.title, static_cast<std::uint32_t>(minutes_left(x))};
}

CountdownTick recompute_countdown(MeetingCountdown& state, double now) {
  std::optional<CountdownSnapshot> snapshot;
  bool in_window = false;
  CountdownTick tick;
  if (state.pending) {
    const double x = state.pending->start - now;
    snapshot = countdown_snapshot(*state.pending, now);
    in_window = in_start_window(x);
    tick.next = next_change(x);
  }
  tick.changed = snapshot != state.shown;
  if (in_window != state.in_window)
    tick.phase = in_window ? WindowPhase::Entered : WindowPhase::Left;
  state.shown = std::move(snapshot);
  state.in_window = in_window;
  return tick;
}

std::optional<PendingMeeting> choose_pending(const MeetingCountdown& state,
                                             const std::vector<PendingMeeting>& candidates,
                                             double now) {
  // The pending meeting as the candidates have it now (its title may have changed).
  const PendingMeeting* held = nullptr;
  if (state.pending) {
    const auto same = std::ranges::find_if(candidates, [&](const PendingMeeting& c) {
      return c.id == state.pending->id && c.start == state.pending->start;
    });
    if (same != candidates.end()) held = &*same;
  }
  if (held && in_countdown_range(held->start - now)) return *held;

  const PendingMeeting* earliest = nullptr;
  for (const PendingMeeting& c : candidates) {
    if (!in_countdown_range(c.start - now) || state.handled.contains(handled_key(c))) continue;
    if (!earliest || c.start < earliest->start ||
        (c.start == earliest->start && c.id < earliest->id))
      earliest = &c;
  }
  if (earliest) return *earliest;

  // Started, but still inside the window's tail: the ear stays for it.
  if (held && in_start_window(held->start - now)) return *held;
  return std::nullopt;
}

bool CountdownCell::in_meeting_start_window(double now) const {
  std::lock_guard lock(mutex_);
  return state_.pending && in_start_window(state_.pending->start - now);
}

std::optional<CountdownSnapshot> CountdownCell::read(double now) const {
  std::lock_guard lock(mutex_);
  if (!state_.pending) return std::nullopt;
  return countdown_snapshot(*state_.pending, now);
}

CountdownTick CountdownCell::dismiss(double now) {
  std::lock_guard lock(mutex_);
  if (auto taken = std::exchange(state_.pending, std::nullopt))
    note_shown_meeting(state_.handled, handled_key(*taken));
  return recompute_countdown(state_, now);
}

CountdownTick CountdownCell::update(const std::vector<std::string>& upcoming_ids,
                                    std::optional<PendingMeeting> chosen, double now) {
  std::lock_guard lock(mutex_);
  prune_handled(state_.handled, upcoming_ids);
  // A meeting the user sent away stays away while its start is unchanged.
  if (chosen && state_.handled.contains(handled_key(*chosen))) chosen.reset();
  state_.pending = std::move(chosen);
  return recompute_countdown(state_, now);
}

CountdownTick CountdownCell::plan(const std::vector<std::string>& upcoming_ids,
                                  const std::vector<PendingMeeting>& candidates, double now) {
  std::lock_guard lock(mutex_);
  prune_handled(state_.handled, upcoming_ids);
  state_.pending = choose_pending(state_, candidates, now);
  return recompute_countdown(state_, now);
}

MeetingCountdown CountdownCell::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

} // namespace vorma::app::agent_window
