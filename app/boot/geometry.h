// Where and how large the main window is born, and how a window that has
// wandered off every monitor is brought back: pure functions over the monitor
// list the shell reports. Monitor frames and saved frames are physical pixels;
// sizes handed to a new window are logical units (physical / scale).
//
//   LogicalSize size = fit_window_size(primary_monitor(monitors), kDefaultMainSize);
//   if (auto frame = saved_frame_on_monitors(saved, monitors)) place(*frame);
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "app/frame/window_state.h"
#include "platform/shell/shell.h"
#include "vorma-core/error.h"

namespace vorma::app::boot {

struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

struct LogicalFrame {
  double width = 0;
  double height = 0;
  double x = 0;
  double y = 0;
  bool operator==(const LogicalFrame&) const = default;
};

struct PhysicalPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPoint&) const = default;
};

// The main window's inner size when no saved frame can be used.
inline constexpr LogicalSize kDefaultMainSize{1240, 760};
// Its minimum inner size at creation, and once the application (not the
// onboarding) is shown.
inline constexpr LogicalSize kMainMinSize{540, 480};
inline constexpr LogicalSize kAppModeMinSize{640, 480};
// Kept free around a fitted window on each axis of the work area.
inline constexpr double kWorkAreaMargin = 32;
// A saved frame is used only when every monitor shares one scale factor.
inline constexpr double kScaleTolerance = std::numeric_limits<double>::epsilon();

// The primary monitor: the shell lists it first. Nothing for an empty list.
std::optional<shell::Monitor> primary_monitor(std::span<const shell::Monitor> monitors);

// Shrinks `wanted` to what the primary monitor's work area holds less the
// margin (never below 0); never grows it. A failed monitor query or no primary
// monitor leaves `wanted` as it is. Logs a clamp and a failed query.
LogicalSize fit_window_size(const Result<std::optional<shell::Monitor>>& primary,
                            LogicalSize wanted);
// The same over the shell's current monitors.
LogicalSize fit_window_size(shell::Shell& shell, LogicalSize wanted);

// The logical frame at which a saved frame reopens: nothing when its size is
// zero, when the monitors' scale factors differ, or when none of its four
// corners lies on a monitor. The first listed monitor holding a corner gives
// the scale.
std::optional<LogicalFrame> saved_frame_on_monitors(const SavedWindowState& saved,
                                                    std::span<const shell::Monitor> monitors);

// The logical position that centres a window of `size` in `monitor`'s work area.
LogicalFrame centred_in_work_area(const shell::Monitor& monitor, LogicalSize size);

// Whether the window's outer frame overlaps the full bounds of any monitor.
bool overlaps_any_monitor(const shell::Frame& window, std::span<const shell::Monitor> monitors);

// The physical position that centres a window of `width` × `height` in the
// work area `work`; a window larger than the area keeps the area's corner.
PhysicalPoint centred_position(const shell::Frame& work, int width, int height);

// Rounds half away from zero and saturates to 32 bits; not-a-number gives 0.
std::int32_t round_to_i32(double value);

} // namespace vorma::app::boot
