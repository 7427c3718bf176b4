/*
 * Picks the primary monitor, converts it to logical pixels and stacks cards from one corner of its
 * work area. card_screen divides by the monitor's scale and card_position works on that result, so
 * a caller that moves a window in physical pixels must multiply by CardScreen's scale again.
 * card_hit_rect and scale_at take and compare physical pixels throughout. No state is kept between
 * calls.
 */
#include "app/notifications/card_placement.h"

#include <algorithm>

namespace vorma::app::notifications {
namespace {

using settings::NotificationPosition;

constexpr double kBottomGap = 12;    // kept above the work area's bottom edge
constexpr double kTopGap = 2;        // below the work area's top edge
constexpr double kBelowMonitor = 26; // below the monitor's top edge, whichever is lower
constexpr double kMarginTop = 10;
constexpr double kMarginBottom = 0;
constexpr double kMarginEdge = 34; // on the side of the screen edge (the shadow)
constexpr double kMarginInner = 10;

LogicalRect logical(const shell::Frame& frame, double scale) {
  return {frame.x / scale, frame.y / scale, frame.width / scale, frame.height / scale};
}

bool on_left(NotificationPosition side) {
  return side == NotificationPosition::TopLeft || side == NotificationPosition::BottomLeft;
}

bool at_bottom(NotificationPosition side) {
  return side == NotificationPosition::BottomLeft || side == NotificationPosition::BottomRight;
}

// The far edges are excluded so that two adjacent monitors never both claim a point: with
// 1920-wide monitors side by side, x = 1920 belongs to the second.
bool holds(const shell::Frame& area, int x, int y) {
  return area.x <= x && x < area.x + area.width && area.y <= y && y < area.y + area.height;
}

} // namespace

std::string slot_window_label(int slot) { return "notification-slot-" + std::to_string(slot); }
std::string slot_window_page(int slot) {
  return "index.html?window=notification&slot=" + std::to_string(slot);
}

CardScreen card_screen(std::span<const shell::Monitor> monitors) {
  if (monitors.empty()) {
    const LogicalRect fallback{0, 0, 1920, 1080};
    return {fallback, fallback, 1};
  }
  const auto at_origin = std::ranges::find_if(
      monitors, [](const shell::Monitor& m) { return m.frame.x == 0 && m.frame.y == 0; });
  const shell::Monitor& primary = at_origin != monitors.end() ? *at_origin : monitors.front();
  // The scale is a divisor in logical(), so a zero must not reach it.
  const double scale = primary.scale > 0 ? primary.scale : 1;
  const bool has_work = primary.work_area.width > 0 && primary.work_area.height > 0;
  return {logical(primary.frame, scale),
          logical(has_work ? primary.work_area : primary.frame, scale), scale};
}

LogicalPoint card_position(const CardScreen& screen, NotificationPosition side, std::size_t n) {
  const LogicalRect& work = screen.work;
  const double step = static_cast<double>(n) * kCardHeight;
  const double x = on_left(side) ? work.x : work.x + work.width - kCardWidth;
  // A bottom stack grows upward and a top stack downward. With a work area 1040 high at y 0, place
  // 1 at the bottom is 1040 - 120 - 12 - 120 = 788. At the top, max picks the lower of two starts:
  // a work area at y 0 gives max(2, 26) = 26, one at y 40 gives max(42, 26) = 42.
  const double y = at_bottom(side)
                       ? work.y + work.height - kCardHeight - kBottomGap - step
                       : step + std::max(work.y + kTopGap, screen.bounds.y + kBelowMonitor);
  return {x, y};
}

std::string_view side_name(NotificationPosition side) { return on_left(side) ? "left" : "right"; }

HitRect card_hit_rect(const shell::Frame& window, double scale, NotificationPosition side) {
  // The wide margin lies toward the screen edge, so the two swap with the side. The window frame
  // is already physical; only the margins are scaled.
  const double left_margin = on_left(side) ? kMarginEdge : kMarginInner;
  const double right_margin = on_left(side) ? kMarginInner : kMarginEdge;
  return {window.x + left_margin * scale, window.y + kMarginTop * scale,
          window.x + window.width - right_margin * scale,
          window.y + window.height - kMarginBottom * scale};
}

double scale_at(std::span<const shell::Monitor> monitors, const shell::Frame& frame) {
  const auto holder = std::ranges::find_if(
      monitors, [&](const shell::Monitor& m) { return holds(m.frame, frame.x, frame.y); });
  const double scale = holder != monitors.end() ? holder->scale
                       : monitors.empty()       ? 1
                                                : monitors.front().scale;
  return scale > 0 ? scale : 1;
}

} // namespace vorma::app::notifications
