/*
 * Computes window placement from a monitor list: it clamps a wanted size to the primary work area,
 * turns a saved frame into a logical one, centres a window and tests whether it still touches a
 * monitor. Each function works from its arguments and keeps no state between calls. Frames meant
 * for a new window are divided by the monitor's scale, while overlaps_any_monitor and
 * centred_position stay in physical pixels throughout.
 */
#include "app/boot/geometry.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "vorma-core/log.h"

namespace vorma::app::boot {

namespace {

constexpr std::string_view kTarget = "vorma_app::boot::geometry";

// Physical pixels per logical unit; a scale that is not positive (or not a number) counts as 1.
double usable_scale(double scale) { return scale > 0 ? scale : 1.0; }

// Sums of saved positions and sizes wrap around at 32 bits, as the stored
// integers do.
std::int32_t wrapping_add(std::int32_t position, std::uint32_t size) {
  // Unsigned addition wraps by definition where signed overflow would be undefined; negative
  // positions come out right too, so -300 plus 400 gives 100.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(position) + size);
}

// The right and bottom edges are outside: x = 1920 is not on a monitor spanning 0 to 1920 but on
// its neighbour starting there. The edges are summed in 64 bits so that they cannot wrap.
bool contains(const shell::Frame& bounds, std::int32_t x, std::int32_t y) {
  const std::int64_t right = std::int64_t{bounds.x} + bounds.width;
  const std::int64_t bottom = std::int64_t{bounds.y} + bounds.height;
  return bounds.x <= x && x < right && bounds.y <= y && y < bottom;
}

} // namespace

std::optional<shell::Monitor> primary_monitor(std::span<const shell::Monitor> monitors) {
  if (monitors.empty()) return std::nullopt;
  return monitors.front();
}

LogicalSize fit_window_size(const Result<std::optional<shell::Monitor>>& primary,
                            LogicalSize wanted) {
  if (!primary) {
    log::warn(kTarget, "primary_monitor() failed; skipping window clamp: {}",
              primary.error().message);
    return wanted;
  }
  // An empty optional is a valid answer, unlike the failure above, so nothing is logged.
  if (!primary->has_value()) return wanted;
  const shell::Monitor& monitor = **primary;
  const double scale = usable_scale(monitor.scale);
  // The scale is divided out before the margin comes off, so the margin is in logical units: 1400
  // pixels at scale 2 leave 700 - 32 = 668.
  const double largest_width = std::max(monitor.work_area.width / scale - kWorkAreaMargin, 0.0);
  const double largest_height = std::max(monitor.work_area.height / scale - kWorkAreaMargin, 0.0);
  const LogicalSize fitted{std::min(wanted.width, largest_width),
                           std::min(wanted.height, largest_height)};
  if (fitted.width < wanted.width || fitted.height < wanted.height)
    log::info(kTarget, "Window size clamped to fit monitor: desired={}×{}, clamped={}×{}",
              wanted.width, wanted.height, fitted.width, fitted.height);
  return fitted;
}

LogicalSize fit_window_size(shell::Shell& shell, LogicalSize wanted) {
  const auto monitors = shell.monitors();
  // An empty monitor list becomes an empty optional here, so the wanted size comes back without a
  // warning.
  return fit_window_size(primary_monitor(monitors), wanted);
}

std::optional<LogicalFrame> saved_frame_on_monitors(const SavedWindowState& saved,
                                                    std::span<const shell::Monitor> monitors) {
  if (saved.width == 0 || saved.height == 0) return std::nullopt;
  if (!monitors.empty()) {
    const double first = monitors.front().scale;
    for (const auto& monitor : monitors)
      // Written so that a scale that is not a number also counts as different.
      if (!(std::abs(monitor.scale - first) < kScaleTolerance)) return std::nullopt;
  }
  // Corners come from the wrapped sums, so a huge saved width can still put a corner on a monitor.
  const std::int32_t right = wrapping_add(saved.x, saved.width);
  const std::int32_t bottom = wrapping_add(saved.y, saved.height);
  const std::array<std::array<std::int32_t, 2>, 4> corners{
      {{saved.x, saved.y}, {right, saved.y}, {saved.x, bottom}, {right, bottom}}};
  for (const auto& monitor : monitors) {
    const bool holds_corner = std::any_of(corners.begin(), corners.end(), [&](const auto& c) {
      return contains(monitor.frame, c[0], c[1]);
    });
    if (!holds_corner) continue;
    const double scale = usable_scale(monitor.scale);
    // Position and size are both divided: 1600×1000 at (100, 100) with scale 1.25 reopens as
    // 1280×800 at (80, 80).
    return LogicalFrame{saved.width / scale, saved.height / scale, saved.x / scale,
                        saved.y / scale};
  }
  return std::nullopt;
}

LogicalFrame centred_in_work_area(const shell::Monitor& monitor, LogicalSize size) {
  const double scale = usable_scale(monitor.scale);
  const shell::Frame& work = monitor.work_area;
  // The offset stops at 0, so a window too large for the area starts at its corner and not left of
  // it.
  const double x = work.x / scale + std::max((work.width / scale - size.width) * 0.5, 0.0);
  const double y = work.y / scale + std::max((work.height / scale - size.height) * 0.5, 0.0);
  return LogicalFrame{size.width, size.height, x, y};
}

bool overlaps_any_monitor(const shell::Frame& window, std::span<const shell::Monitor> monitors) {
  const std::int64_t x = window.x, y = window.y;
  const std::int64_t right = x + window.width, bottom = y + window.height;
  return std::any_of(monitors.begin(), monitors.end(), [&](const shell::Monitor& monitor) {
    const std::int64_t mx = monitor.frame.x, my = monitor.frame.y;
    const std::int64_t mright = mx + monitor.frame.width, mbottom = my + monitor.frame.height;
    // Negates the four ways of lying apart; frames that merely share an edge count as apart.
    return !(my >= bottom || mx >= right || x >= mright || y >= mbottom);
  });
}

PhysicalPoint centred_position(const shell::Frame& work, int width, int height) {
  const double x = work.x + std::max((static_cast<double>(work.width) - width) * 0.5, 0.0);
  const double y = work.y + std::max((static_cast<double>(work.height) - height) * 0.5, 0.0);
  return {round_to_i32(x), round_to_i32(y)};
}

std::int32_t round_to_i32(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  // The limits are tested before the cast, because converting a double outside the target's range
  // is undefined. Not-a-number has to be caught earlier, as it would fail both comparisons and
  // reach the cast.
  if (rounded <= std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  if (rounded >= std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(rounded);
}

} // namespace vorma::app::boot
