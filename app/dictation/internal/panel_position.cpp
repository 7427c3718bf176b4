/*
 * Picks a monitor first, by pointer or fallback, since its work area and scale feed the arithmetic
 * that turns physical pixels into the panel's logical position.
 */
#include "app/dictation/internal/panel_position.h"

namespace vorma::app::dictation {

namespace {

// Right and bottom edges are excluded: with 1920-wide monitors side by side, x = 1920 belongs to
// the second only.
bool contains(const shell::Frame& frame, const shell::ScreenPoint& point) {
  return point.x >= frame.x && point.x < frame.x + frame.width && point.y >= frame.y &&
         point.y < frame.y + frame.height;
}

// The monitor at the origin of the virtual screen, else the first listed.
const shell::Monitor* primary(std::span<const shell::Monitor> monitors) {
  for (const auto& monitor : monitors)
    if (monitor.frame.x == 0 && monitor.frame.y == 0) return &monitor;
  return monitors.empty() ? nullptr : &monitors.front();
}

} // namespace

PanelPlace panel_position(std::optional<shell::ScreenPoint> pointer,
                          std::span<const shell::Monitor> monitors) {
  const shell::Monitor* chosen = nullptr;
  if (pointer)
    for (const auto& monitor : monitors)
      if (contains(monitor.frame, *pointer)) {
        chosen = &monitor;
        break;
      }
  if (!chosen) chosen = primary(monitors);
  if (!chosen) return {730, 884, 1.0};
  // A scale of zero or below counts as 1, since both coordinates are divided by it.
  const double s = chosen->scale > 0 ? chosen->scale : 1.0;
  const shell::Frame& work = chosen->work_area;
  // A 3840 x 2080 work area at the origin with scale 2 gives x = (1920 - 460) / 2 = 730 and y =
  // 1040 - 184 - 12 = 844.
  return {(work.width / s - kPanelWidth) * 0.5 + work.x / s,
          work.height / s + work.y / s - kPanelHeight - 12, s};
}

} // namespace vorma::app::dictation
