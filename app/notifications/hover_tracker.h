// Follows the mouse pointer over the card windows while a card is up, so that
// a card under the pointer stops counting down: a poller thread samples every
// 50 ms and posts one tick at a time to the UI thread, where the tick finds
// the card under the pointer and emits `notification:hover` for each change.
//
//   HoverTracker hover([&] { return manager.slots_in_use(); },
//                      [&] { return manager.notification_side(); });
//   hover.start_hover_poller(app);   // after a card got its slot; stops by itself
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/settings/settings_notifications.h"
#include "platform/shell/shell.h"
#include "vorma-core/clock.h"
#include "vorma-core/error.h"
#include "vorma-core/thread.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::notifications {

inline constexpr std::string_view kHoverLogTarget = "notifications::hover";
inline constexpr std::chrono::milliseconds kHoverInterval{50};
// Refused posts in a row after which tracking waits for the next card.
inline constexpr int kMaxRefusedTicks = 40;
// Ticks between two cost reports (30 s of a card being up).
inline constexpr std::uint64_t kCostReportEvery = 600;

// Where the pointer is, in physical pixels.
class PointerSource {
public:
  virtual ~PointerSource() = default;
  virtual Result<shell::ScreenPoint> pointer_position(AppHandle& app) = 0;
};
// The shell's own pointer.
std::shared_ptr<PointerSource> shell_pointer_source();

struct HoverOptions {
  std::shared_ptr<PointerSource> pointer = shell_pointer_source();
  Sleeper* sleeper = &real_sleeper();
  // Measures the ticks' cost.
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
};

class HoverTracker {
public:
  using SlotsInUse = std::function<std::vector<int>()>; // in assignment order
  using CurrentSide = std::function<settings::NotificationPosition()>;

  HoverTracker(SlotsInUse slots, CurrentSide side, HoverOptions options = {});
  // Stops the poller and waits for it.
  ~HoverTracker();
  HoverTracker(const HoverTracker&) = delete;
  HoverTracker& operator=(const HoverTracker&) = delete;

  // Starts the poller thread unless it runs.
  void start_hover_poller(AppHandle& app);
  bool poller_running() const { return running_.load(); }

  // A new card in `slot` starts unhovered.
  void clear_hover_if(int slot);

  // The slot under the pointer as last seen; none while nothing is hovered.
  std::optional<int> hovered_slot() const;

  // One tick, on the UI thread, over the slots in use at posting time.
  void hover_tick(AppHandle& app, const std::vector<int>& slots);

  std::uint64_t ticks_taken() const { return ticks_.load(); }

private:
  void poller_body(AppHandle& app);
  // Polls until no slot is in use (true) or tracking must stop (false).
  bool poll(AppHandle& app);
  std::optional<int> slot_under_pointer(AppHandle& app, const std::vector<int>& slots,
                                        shell::ScreenPoint pointer);
  void count_tick(std::chrono::steady_clock::duration spent);

  SlotsInUse slots_;
  CurrentSide side_;
  HoverOptions options_;

  mutable std::mutex hover_mutex_;
  bool hovering_ = false;
  int hovered_ = 0;

  std::atomic<bool> running_{false};
  std::atomic<bool> tick_pending_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> ticks_{0};
  std::atomic<std::uint64_t> spent_ns_{0};

  std::mutex thread_mutex_;
  NamedThread thread_;
};

} // namespace vorma::app::notifications
