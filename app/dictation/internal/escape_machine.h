// The Escape key of a running dictation: a first press with few words
// discards at once; with more it starts a discard the user can undo for 2 s
// (a second press after 300 ms resumes, one at 2 s or later discards), and a
// resumed stretch does not count toward the dictation's length.
//
//   EscapeMachine escape;
//   switch (escape.press(now, words)) { case EscapeMachine::Action::Resume: ... }
//   if (escape.expired(now)) ...
//   const auto length = escape.active_duration(t0, now);
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "app/dictation/dictation_manager.h"

namespace vorma::app::dictation::internal {

inline constexpr std::size_t kEscapeWordFloor = 4;
inline constexpr std::chrono::milliseconds kEscapeDebounce{300};
inline constexpr std::chrono::milliseconds kUndoWindow{2000};

class EscapeMachine {
public:
  enum class Action : std::uint8_t {
    Ignore,         // within 300 ms of the last press or resume
    DiscardNow,     // no discard pending and at most 4 words
    StartPending,   // an undoable discard begins
    DiscardPending, // the second press came 2 s or more after the first
    Resume,         // the second press came in time
  };

  // One press at `now` with `words` recognised so far; updates the state.
  Action press(Clock::time_point now, std::size_t words);
  // The pending discard has run for 2 s.
  bool expired(Clock::time_point now) const;
  bool pending() const { return pending_since_.has_value(); }
  // (now - t0) - resumed pauses - the pause still pending, never below zero.
  Clock::duration active_duration(Clock::time_point t0, Clock::time_point now) const;

private:
  std::optional<Clock::time_point> pending_since_;
  std::optional<Clock::time_point> resumed_at_;
  Clock::duration paused_total_{};
};

} // namespace vorma::app::dictation::internal
