/*
 * Does the arithmetic behind the ear and its bubble on plain values, without touching a window.
 * One group relates the long strip to the part of it that shows, another matches rectangles to
 * displays and turns places into a form that can be saved and restored, and place_beside_ear fits
 * the bubble around the ear. Rectangles passed in together must share one unit; physical pixels
 * appear in shell frames, in saved places and in the results of the two rounding functions.
 */
#include "app/agent_window/window/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/core.h>

#include "platform/shell/shell.h"

namespace vorma::app::agent_window {

namespace {

// The strip's limits follow from the pill's: 60 + 24 = 84 at the least, and 266 + 24 = 290 at the
// most.
constexpr double kPillMin = 60;
constexpr double kPillMax = 266;
constexpr double kPillMargins = 24;
constexpr double kStripMin = 84;
constexpr double kBubbleTallest = 520; // logical
constexpr double kBubbleLeastUseful = 400;
constexpr double kBubbleGap = 4;
constexpr double kScreenShare = 0.6;

// The larger of the two, where a bound that is not a number leaves the value.
double at_least(double bound, double value) {
  // std::max would return its first argument, the NaN, because comparisons with NaN are false.
  return std::isnan(bound) ? value : std::max(bound, value);
}

// Between lo and hi, the lower bound winning when they cross.
double between(double value, double lo, double hi) { return std::max(std::min(value, hi), lo); }

// Zero, negative and NaN scales all become 1, so the divisions by it stay finite.
double usable_scale(double scale) { return scale > 0 ? scale : 1.0; }

Rect rect_of(const shell::Frame& frame) {
  return {static_cast<double>(frame.x), static_cast<double>(frame.y),
          static_cast<double>(frame.width), static_cast<double>(frame.height)};
}

double centre_x(const Rect& rect) { return rect.x + rect.width / 2; }

} // namespace

std::string_view side_name(EarSide side) { return side == EarSide::Left ? "left" : "right"; }

std::optional<EarSide> side_from_name(std::string_view name) {
  if (name == "left") return EarSide::Left;
  if (name == "right") return EarSide::Right;
  return std::nullopt;
}

WorkArea primary_work_area_of(std::span<const shell::Monitor> monitors) {
  if (monitors.empty()) return {};
  // The first monitor in the list is taken as the primary one.
  const shell::Monitor& primary = monitors.front();
  const double scale = usable_scale(primary.scale);
  return {primary.work_area.width / scale, primary.work_area.height / scale,
          primary.work_area.x / scale, primary.work_area.y / scale};
}

Rect as_rect(const WorkArea& area) { return {area.x, area.y, area.width, area.height}; }

// On a 1920 by 1080 area, a 290 by 60 window lands at 1614, 1004. One too large for the area
// starts at its left or top edge and runs over the far side.
Position corner_position(const WorkArea& area, double width, double height) {
  return {at_least(area.x, area.x + area.width - width - kCornerMargin),
          at_least(area.y, area.y + area.height - height - kCornerMargin)};
}

// The clamped pill width feeds the length: 100.2 gives 101 and 125, 10 gives 60 and 84, 300 gives
// 266 and 290.
PillFit fit_pill(double width) {
  const double pill = std::clamp(std::ceil(width), kPillMin, kPillMax);
  return {pill, std::clamp(std::ceil(kPillMargins + pill), kStripMin, kStripLength)};
}

// The inverse of strip_around for the same side: both keep the anchored end fixed, so going there
// and back returns the same strip.
Rect visible_part(const Rect& window, EarSide side, double length) {
  const double x = side == EarSide::Right ? window.x + window.width - length : window.x;
  return {x, window.y, length, window.height};
}

Rect strip_around(const Rect& visible, EarSide side, double strip_length) {
  const double x = side == EarSide::Right ? visible.x + visible.width - strip_length : visible.x;
  return {x, visible.y, strip_length, visible.height};
}

// A centre exactly on the middle counts as right.
EarSide side_at(const Rect& rect, const Rect& area) {
  return centre_x(rect) >= centre_x(area) ? EarSide::Right : EarSide::Left;
}

// A rectangle larger than the area is aligned to its left or top edge, since the lower bound wins
// in between.
Rect clamp_into(const Rect& rect, const Rect& area) {
  return {between(rect.x, area.x, area.x + area.width - rect.width),
          between(rect.y, area.y, area.y + area.height - rect.height), rect.width, rect.height};
}

bool nearly_equal(const Rect& a, const Rect& b) {
  return std::abs(a.x - b.x) < 0.5 && std::abs(a.y - b.y) < 0.5 &&
         std::abs(a.width - b.width) < 0.5 && std::abs(a.height - b.height) < 0.5;
}

double overlap_area(const Rect& a, const Rect& b) {
  const double width = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const double height = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  // Rectangles that merely touch, or lie apart, count as 0; without the sign checks two negative
  // extents would multiply to a positive area.
  return width > 0 && height > 0 ? width * height : 0;
}

// Position and size are part of the key, so a display that is rearranged or changes resolution no
// longer matches its saved place.
std::string display_key(const shell::Monitor& monitor) {
  return fmt::format("{} {},{} {}x{}", monitor.name, monitor.frame.x, monitor.frame.y,
                     monitor.frame.width, monitor.frame.height);
}

std::vector<DisplayArea> display_areas(std::span<const shell::Monitor> monitors,
                                       double window_scale) {
  std::vector<DisplayArea> displays;
  if (!(window_scale > 0)) return displays;
  for (const shell::Monitor& monitor : monitors) {
    const Rect area = rect_of(monitor.work_area);
    // A monitor without a usable scale borrows the window's, which makes its relative scale 1.
    const double own = monitor.scale > 0 ? monitor.scale : window_scale;
    // Work areas are divided by the window's scale so that they share the ear's coordinates; the
    // monitor's own scale survives just as a ratio, 2 / 1.5 = 1.33 for example.
    displays.push_back({display_key(monitor),
                        {area.x / window_scale, area.y / window_scale, area.width / window_scale,
                         area.height / window_scale},
                        window_scale,
                        own / window_scale});
  }
  return displays;
}

std::optional<std::size_t> display_under(const Rect& visible,
                                         std::span<const DisplayArea> displays) {
  std::optional<std::size_t> best;
  double most = 0;
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const double overlap = overlap_area(visible, displays[i].work_area);
    // Needs a real overlap with a work area, and a tie goes to the later display. monitor_under
    // differs on both points: it falls back to the first monitor, and a tie keeps the earlier one.
    if (overlap > 0 && overlap >= most) {
      best = i;
      most = overlap;
    }
  }
  return best;
}

std::optional<std::size_t> monitor_under(const shell::Frame& frame,
                                         std::span<const shell::Monitor> monitors) {
  if (monitors.empty()) return std::nullopt;
  std::size_t best = 0;
  double most = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const double overlap = overlap_area(rect_of(frame), rect_of(monitors[i].frame));
    if (overlap > most) {
      best = i;
      most = overlap;
    }
  }
  return best;
}

Place place_of(std::string display, EarSide side, const Rect& visible, double window_scale) {
  // Saves the anchored end, not the left edge, so the place stays right when the pill's length
  // changes.
  const double end = side == EarSide::Right ? visible.x + visible.width : visible.x;
  return {std::move(display), side, end * window_scale, visible.y * window_scale};
}

std::optional<std::vector<Place>> with_place(const std::vector<Place>& places,
                                             std::uint32_t version, Place place) {
  std::vector<Place> next;
  // Dropping the display's old entry and appending the new one makes it the newest in the list.
  for (const Place& kept : places)
    if (kept.display != place.display) next.push_back(kept);
  next.push_back(std::move(place));
  // Over the limit, the oldest entries at the front go first.
  if (next.size() > kMaxPlaces)
    next.erase(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(next.size() - kMaxPlaces));
  // An unchanged list is still returned while the version is not 1, so that the caller can record
  // the version.
  if (version == 1 && places_equal(next, places)) return std::nullopt;
  return next;
}

bool places_equal(std::span<const Place> a, std::span<const Place> b) {
  // Both ends are passed, so lists of different lengths compare as unequal instead of reading past
  // the shorter one.
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

Rect restored_visible_part(const Place& place, const DisplayArea& display, double width,
                           double height) {
  const double w = width * display.relative_scale;
  const double h = height * display.relative_scale;
  const double s = display.window_scale;
  const Rect& area = display.work_area;
  // A saved right end has the width taken off: 1500 with a visible width of 290 at scale 1 starts
  // at 1210.
  const double left = place.end / s - (place.anchor == EarSide::Right ? w : 0);
  return clamp_into({left, place.y / s, w, h}, area);
}

int physical_position(double value) {
  // A NaN would pass through the clamp, and converting it to int is undefined; the clamp handles
  // values too large for an int.
  if (std::isnan(value)) return 0;
  return static_cast<int>(std::clamp(std::round(value),
                                     static_cast<double>(std::numeric_limits<int>::min()),
                                     static_cast<double>(std::numeric_limits<int>::max())));
}

int physical_length(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int>(
      std::clamp(std::round(value), 0.0, static_cast<double>(std::numeric_limits<int>::max())));
}

BubblePlacement place_beside_ear(const Rect& ear, const Rect& area, double scale,
                                 std::optional<EarSide> side, double wanted_height) {
  const double s = usable_scale(scale);
  const EarSide anchor = side.value_or(side_at(ear, area));
  const double width = kBubbleWidth * s;
  // A wanted height of zero or less means the default one. The cap is 60% of the area, so 520 fits
  // an area 1040 high but becomes 360 in one of 600.
  const double height =
      std::min((wanted_height > 0 ? std::min(wanted_height, kBubbleTallest) : kBubbleHeight) * s,
               kScreenShare * area.height);
  const double least_useful = std::min(kBubbleLeastUseful * s, kScreenShare * area.height);
  const double gap = kBubbleGap * s;
  // Floored at 0 for an ear that sticks out of the area.
  const double above = std::max(0.0, ear.y - area.y);
  const double below = std::max(0.0, area.y + area.height - ear.y - ear.height);
  const double room = std::max(above, below);

  BubblePlacement placement;
  placement.opens_up = below < above;
  bool placed = false;
  if (room < least_useful) {
    // Too little room above and below: beside the ear, on the first side that
    // fits, or the other one when it sits nearer the middle of the screen.
    const double strip = std::max(ear.width, kStripLength * s);
    // Uses the whole strip even when the given ear is narrower, so the bubble clears the window's
    // hidden part too: a right end at 1904 gives 1904 - 290 = 1614.
    const double strip_left = anchor == EarSide::Right ? ear.x + ear.width - strip : ear.x;
    const double beside_height = std::min(height, area.height);
    // With more room below, or equal room, the bubble's top sits just under the ear's top;
    // otherwise its bottom sits just above the ear's bottom.
    const double top = above <= below ? ear.y + gap : ear.y + ear.height - gap - beside_height;
    struct Candidate {
      double x;
      EarSide side;
    };
    const Candidate right{strip_left + strip, EarSide::Right};
    const Candidate left{strip_left - width, EarSide::Left};
    // The side facing away from the anchored edge is tried first.
    const Candidate order[2] = {anchor == EarSide::Left ? right : left,
                                anchor == EarSide::Left ? left : right};
    const double middle = area.x + area.width / 2;
    std::optional<Candidate> chosen;
    for (const Candidate& candidate : order) {
      if (candidate.x < area.x || candidate.x + width > area.x + area.width) continue;
      // The second candidate has to be strictly nearer the middle, so a tie keeps the first.
      if (!chosen ||
          std::abs(candidate.x + width / 2 - middle) < std::abs(chosen->x + width / 2 - middle))
        chosen = candidate;
    }
    if (chosen) {
      const double y = std::max(std::min(top, area.y + area.height - beside_height), area.y);
      placement.frame = {chosen->x, y, width, beside_height};
      placement.beside = chosen->side;
      placed = true;
    }
  }
  // Also reached when there was too little room but neither side could hold the bubble's width.
  if (!placed) {
    const double x = anchor == EarSide::Left ? ear.x + gap : ear.x + ear.width - gap - width;
    // Shrinks to the room available, but not below the least useful height: with room 270 and a
    // least height of 360 it stays 360 and may cover the ear.
    const double h = std::min(height, std::max(least_useful, room));
    // Opens against the ear's top or bottom edge, then shifts back into the area, which is what
    // can push it over the ear.
    const double y = below < above ? std::max(ear.y - h, area.y)
                                   : std::min(ear.y + ear.height, area.y + area.height - h);
    placement.frame = {between(x, area.x, area.x + area.width - width), y, width, h};
  }
  // Measured on the final frame, after the shifts above.
  placement.overlaps_ear = overlap_area(placement.frame, ear) > 0;
  return placement;
}

} // namespace vorma::app::agent_window
