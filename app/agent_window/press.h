// Hold-to-talk during a recorded meeting: the meeting's own transcript
// carries what the user says, so a press notes where the live lines stood
// and its release collects the microphone lines said meanwhile (waiting up
// to 5 seconds for the last words to be committed). Outside a meeting the
// question microphone listens instead (ears/question_mic.h).
//
//   if (begin_press(app, parts)) ...                 // agent_listen_start in a recording
//   auto asked = end_press(app, parts);             // agent_listen_stop (blocks)
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "app/agent_window/ears/live_lines.h"
#include "app/agent_window/ears/question_mic.h"
#include "app/agent_window/listening_state.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

struct WindowParts;

// A hold counts for at most 120 s; its release collects for up to 5 s,
// looking again every 100 ms.
inline constexpr std::chrono::seconds kPressHoldLimit{120};
inline constexpr std::chrono::seconds kPressCollectWindow{5};
inline constexpr std::chrono::milliseconds kPressPollInterval{100};

struct PressIdle {
  bool operator==(const PressIdle&) const = default;
};
struct PressHeld {
  std::uint64_t id = 0;
  std::uint64_t start_sequence = 0; // the live buffer's last number when the hold began
  std::chrono::steady_clock::time_point pressed_at{};
  bool operator==(const PressHeld&) const = default;
};
struct PressReleased {
  std::uint64_t id = 0;
  std::chrono::steady_clock::time_point until{}; // the collection ends
  bool operator==(const PressReleased&) const = default;
};
using PressState = std::variant<PressIdle, PressHeld, PressReleased>;

// A held press within its limit, or a released one still collecting.
bool press_window_open(const PressState& state, std::chrono::steady_clock::time_point now);

// The press state of the host, behind its own lock.
class PressSide {
public:
  explicit PressSide(std::shared_ptr<ListeningClock> clock);

  // A hold is under way (held for less than 120 s).
  bool is_press_held() const;
  // Back to idle (a leave, a stop of listening).
  void set_idle();
  PressState state() const;
  // A press or its collection is under way now.
  bool window_open() const;

  // A new hold from the buffer's last number; gives its id.
  std::uint64_t hold(std::uint64_t start_sequence);
  struct Release {
    PressHeld held;
    std::chrono::steady_clock::time_point released_at;
  };
  // A live hold becomes released for 5 s; none (and idle) for no hold, a
  // stale one or a release that is still collecting.
  std::optional<Release> release();
  // The collection of press `id` is over (a newer press is left alone).
  void settle(std::uint64_t id);

private:
  std::shared_ptr<ListeningClock> clock_;
  mutable std::mutex mutex_;
  PressState state_ = PressIdle{};
  std::atomic<std::uint64_t> counter_{0};
};

// What a release collected: the joined microphone lines and the hold's times.
struct PressQuestion {
  std::string question{}; // may be empty
  std::chrono::steady_clock::time_point pressed_at{};
  std::chrono::steady_clock::time_point released_at{};
};

// False outside a recording (or during an import).
bool begin_press(AppHandle& app, WindowParts& parts);
// None for a hold that was not live; the question may be empty. Blocks for
// the collection.
std::optional<PressQuestion> end_press(AppHandle& app, WindowParts& parts);

// Start-up: the engine's tap of committed lines (ears/tap.cpp).
void start_listening(AppHandle& app, std::shared_ptr<WindowParts> parts);

} // namespace vorma::app::agent_window
