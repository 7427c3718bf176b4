// What the presence side keeps between its decisions: the windows' build,
// whether the ear is shown or put away, the last activity, and the refusal
// the ear shows for a while; and the window steps it asks for, which tests
// replace with their own.
//
//   std::lock_guard lock(parts.presence->build_mutex);
//   if (parts.presence->build.building) ...
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

struct WindowParts;

enum class PendingBubble : std::uint8_t { None, Open, OpenWithFocus };

// Only `building` with `ear_wanted` holds a pending bubble; the build's
// completion consumes it.
struct WindowBuildState {
  bool building = false;
  bool ear_wanted = false;
  bool built = false;
  PendingBubble pending_bubble = PendingBubble::None;
};

// The window steps the presence side takes; the program's are the ear's,
// the bubble's and the build's own (window/ear.h, window/bubble.h, window/build.h).
class PresenceWindows {
public:
  virtual ~PresenceWindows() = default;
  // Starts building both windows; `done` hears whether the ear exists.
  virtual Status start_build(AppHandle& app, std::shared_ptr<WindowParts> parts,
                             std::function<void(bool ear_exists)> done) = 0;
  // Queues putting the ear back at its place.
  virtual void replace_ear(AppHandle& app, WindowParts& parts) = 0;
  virtual Status show_ear(AppHandle& app) = 0;
  virtual void hide_ear(AppHandle& app) = 0;
  virtual void save_places(WindowParts& parts) = 0;
  // Queues showing the bubble beside a visible ear.
  virtual void show_bubble(AppHandle& app, WindowParts& parts, bool focus) = 0;
  virtual void hide_bubble(AppHandle& app, WindowParts& parts) = 0;
  // The bubble's second hide once it settled, unless the ear showed meanwhile.
  virtual void second_hide(AppHandle& app, WindowParts& parts) = 0;
  virtual void apply_float(AppHandle& app, WindowParts& parts, bool on_top) = 0;
};

std::shared_ptr<PresenceWindows> program_presence_windows();

struct PresenceFlags {
  std::shared_ptr<PresenceWindows> windows = program_presence_windows();

  std::mutex build_mutex;
  WindowBuildState build;

  // From a successful show of the ear until the next leave.
  std::atomic<bool> ear_shown{false};
  std::atomic<bool> put_away{false}; // hidden until the next meeting
  // The bubble's turn list is sent again before the ear next shows.
  std::atomic<bool> turns_stale{false};

  std::mutex record_mutex;
  std::optional<std::chrono::system_clock::time_point> last_activity;

  // The refusal kind shown on the ear and until when.
  std::mutex refusal_mutex;
  std::optional<std::uint8_t> refusal;
  std::chrono::steady_clock::time_point refusal_until{};
};

} // namespace vorma::app::agent_window
