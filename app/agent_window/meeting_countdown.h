// The countdown to a meeting about to start, as the assistant's ear shows it:
// which meeting is pending, what was last shown, which meetings the user sent
// away, and whether the pending meeting lies in its start window. Pure: every
// function takes the time now and does no input or output; `CountdownCell`
// adds the one lock that guards the state.
//
//   MeetingCountdown state;
//   state.pending = PendingMeeting{"m-1", "Standup", start};
//   CountdownTick tick = recompute_countdown(state, now_seconds());
//   if (tick.changed) redraw();
#pragma once

#include <atomic>
#include <chrono>
#include <compare>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vorma::app::agent_window {

// Seconds before the start from which the countdown shows and the window opens.
inline constexpr double kCountdownLeadSecs = 300;
// Seconds after the start at which the meeting-start window closes.
inline constexpr double kWindowTailSecs = 120;

// The meeting being counted down to; `start` in seconds since the Unix epoch.
struct PendingMeeting {
  std::string id;
  std::optional<std::string> title;
  double start = 0;

  bool operator==(const PendingMeeting&) const = default;
};

// What the ear shows: the title and the whole minutes left (1 to 5). An absent
// title differs from an empty one.
struct CountdownSnapshot {
  std::optional<std::string> title;
  std::uint32_t minutes = 0;

  bool operator==(const CountdownSnapshot&) const = default;
};

// A meeting not to be counted down to again: its id and its start in whole seconds.
struct HandledKey {
  std::string id;
  std::int64_t start_secs = 0;

  auto operator<=>(const HandledKey&) const = default;
};
using HandledSet = std::set<HandledKey>;

// A start in whole seconds: truncated toward zero, saturated at the ends of
// the 64-bit range, 0 for NaN.
std::int64_t whole_seconds(double start);
HandledKey handled_key(const PendingMeeting& meeting);

// Inserts `key`; an equal key already present leaves the set unchanged.
void note_shown_meeting(HandledSet& handled, HandledKey key);
// Drops every key whose meeting id is not among `upcoming_ids`.
void prune_handled(HandledSet& handled, const std::vector<std::string>& upcoming_ids);

// How the pending meeting's membership of the meeting-start window moved.
enum class WindowPhase : std::uint8_t { Left = 0, Entered = 1, Unchanged = 2 };

// The outcome of one recompute.
struct CountdownTick {
  // Time until the shown countdown next changes; absent when no change is due.
  std::optional<std::chrono::nanoseconds> next;
  // The snapshot differs from the one shown before.
  bool changed = false;
  WindowPhase phase = WindowPhase::Unchanged;
};

// What the countdown operations hand back to their callers.
struct CountdownOutcome {
  std::optional<std::chrono::nanoseconds> next;
  WindowPhase phase = WindowPhase::Unchanged;

  bool operator==(const CountdownOutcome&) const = default;
};

struct MeetingCountdown {
  std::optional<PendingMeeting> pending;
  std::optional<CountdownSnapshot> shown; // as of the last recompute
  HandledSet handled;
  bool in_window = false; // as of the last recompute
};

// With x = start - now: something to show only for 0 < x <= 300.
bool in_countdown_range(double seconds_ahead);
// The meeting-start window: -120 < x <= 300. NaN lies in neither range.
bool in_start_window(double seconds_ahead);

// The snapshot for `pending` at `now`, or none outside the countdown range.
std::optional<CountdownSnapshot> countdown_snapshot(const PendingMeeting& pending, double now);

// Recomputes what is shown and the window membership at `now`, stores both in
// `state`, and tells what changed and when the next change is due.
CountdownTick recompute_countdown(MeetingCountdown& state, double now);

// Which of `candidates` (upcoming meetings that have an assistant) the
// countdown holds at `now`: the pending meeting while it is still a candidate
// at the same start and lies in the countdown range; else the earliest
// candidate in the countdown range whose key is not handled (ties: the
// smaller id); else the pending meeting while it is still a candidate at the
// same start that began less than two minutes ago. None when nothing qualifies.
std::optional<PendingMeeting> choose_pending(const MeetingCountdown& state,
                                             const std::vector<PendingMeeting>& candidates,
                                             double now);

// The countdown state behind its mutex, with the held-for-meeting flag beside
// it as a lock-free atomic. Each operation holds the lock only for its own
// computation. std::mutex cannot be poisoned: a failure in another thread
// unwinds its lock, and the next operation goes on with the state it finds.
class CountdownCell {
public:
  // Whether a meeting is pending and lies in the meeting-start window at `now`.
  bool in_meeting_start_window(double now) const;
  // A fresh snapshot at `now`; nothing in the state changes.
  std::optional<CountdownSnapshot> read(double now) const;
  // Takes the pending meeting out, remembers its key as handled, recomputes.
  CountdownTick dismiss(double now);
  // Prunes handled to `upcoming_ids`, makes `chosen` pending (none when its key
  // is handled), recomputes at `now`.
  CountdownTick update(const std::vector<std::string>& upcoming_ids,
                       std::optional<PendingMeeting> chosen, double now);
  // As `update`, with the meeting chosen by `choose_pending` under the same
  // lock, after the prune, so that a key sent away meanwhile is respected.
  CountdownTick plan(const std::vector<std::string>& upcoming_ids,
                     const std::vector<PendingMeeting>& candidates, double now);

  bool ear_held_for_meeting() const { return held_.load(std::memory_order_relaxed); }
  void set_ear_held_for_meeting(bool held) { held_.store(held, std::memory_order_relaxed); }

  // A copy of the state, for inspection.
  MeetingCountdown state() const;

private:
  mutable std::mutex mutex_;
  MeetingCountdown state_;
  std::atomic<bool> held_{false};
};

} // namespace vorma::app::agent_window
