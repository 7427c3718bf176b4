// What the presence side keeps between its decisions: the windows' build,
// whether the ear is shown or put away, the last activity, the decision's
// own memo and flags, and the refusal the ear shows for a while.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace vorma::app::agent_window {

enum class PendingBubble : std::uint8_t { None, Open, OpenWithFocus };

struct WindowBuildState {
  bool building = false;
  bool ear_wanted = false;
  bool built = false;
  PendingBubble pending_bubble = PendingBubble::None;
};

struct PresenceFlags {
  std::mutex build_mutex;
  WindowBuildState build;

  std::atomic<bool> ear_shown{false};
  std::atomic<bool> put_away{false}; // hidden until the next meeting
  std::atomic<bool> turns_stale{false};
  std::atomic<bool> held_only_by_upcoming{false};

  std::mutex record_mutex;
  std::optional<std::chrono::system_clock::time_point> last_activity;
  std::array<std::uint8_t, 12> memo{};

  // The refusal kind shown on the ear and until when.
  std::mutex refusal_mutex;
  std::optional<std::uint8_t> refusal;
  std::chrono::steady_clock::time_point refusal_until{};
};

} // namespace vorma::app::agent_window
