// Where the card windows sit: stacked in one corner of the primary monitor's
// work area, the oldest card nearest the corner, and the part of each window
// that counts as the card under the pointer. Pure functions over the monitor
// list the shell reports (physical pixels); positions are logical pixels.
//
//   const CardScreen screen = card_screen(shell.monitors());
//   LogicalPoint at = card_position(screen, NotificationPosition::BottomRight, 0);
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "app/settings/settings_notifications.h"
#include "platform/shell/shell.h"

namespace vorma::app::notifications {

inline constexpr int kCardWidth = 464;
inline constexpr int kCardHeight = 120;

// The label of a slot's window, "notification-slot-" + slot, and its page.
std::string slot_window_label(int slot);
std::string slot_window_page(int slot);

struct LogicalRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const LogicalRect&) const = default;
};

struct LogicalPoint {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPoint&) const = default;
};

// The primary monitor in logical pixels: its bounds, its work area and its scale.
struct CardScreen {
  LogicalRect bounds;
  LogicalRect work;
  double scale = 1;
};

// The monitor at the origin of the virtual screen (else the first listed);
// 1920 × 1080 at the origin when there is none. A scale of 0 or less counts
// as 1; an empty work area is the bounds.
CardScreen card_screen(std::span<const shell::Monitor> monitors);

// The top-left corner of the card at place `n` of the stack (0 = the oldest).
LogicalPoint card_position(const CardScreen& screen, settings::NotificationPosition side,
                           std::size_t n);

// "left" for the two left corners, "right" for the others.
std::string_view side_name(settings::NotificationPosition side);

// The drawn card inside a window's frame (physical pixels): the frame less
// the margins around the card, scaled. Left and top edges belong to it, right
// and bottom edges do not.
struct HitRect {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  bool contains(int x, int y) const { return left <= x && x < right && top <= y && y < bottom; }
  bool operator==(const HitRect&) const = default;
};
HitRect card_hit_rect(const shell::Frame& window, double scale,
                      settings::NotificationPosition side);

// The scale of the monitor that holds the frame's top-left corner; else the
// first monitor's; else 1.
double scale_at(std::span<const shell::Monitor> monitors, const shell::Frame& frame);

} // namespace vorma::app::notifications
