// The microphone monitor's own state, owned by its task and handed to the
// steps that plan and carry out its actions. The clocks are injectable so
// that tests drive debounce, grace and hold without sleeping.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/recording/mic_users.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::recording {

using MonitorClock = std::chrono::steady_clock;

// The armed automatic stop of one recording.
struct GraceTimer {
  std::string meeting_id;
  std::uint64_t generation = 0;
  MonitorClock::time_point deadline;
  MonitorClock::time_point armed_at;
  std::chrono::milliseconds hold_for{0};
  bool held = false;
  bool operator==(const GraceTimer&) const = default;
};

struct MonitorState {
  explicit MonitorState(AppHandle& handle) : app(handle) {}

  AppHandle& app;
  std::function<MonitorClock::time_point()> now = [] { return MonitorClock::now(); };
  // Unix milliseconds, for the recent unknown apps.
  std::function<double()> wall_ms;

  MicUsers current;
  MicUsersSnapshot last_snapshot;
  std::optional<GraceTimer> grace;
};

} // namespace vorma::app::recording
