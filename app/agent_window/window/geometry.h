// The arithmetic of the assistant's two windows, kept apart from the windows
// themselves: where a new window starts, how the ear's strip is laid out
// around its visible pill and which side it belongs to, the fit of a pill,
// the remembered place of a display, and where the bubble goes beside the
// ear. Pure functions of plain values; nothing here touches a window.
//
//   PillFit fit = fit_pill(100.2);                        // pill 101, strip 125
//   EarSide side = side_at(visible, work_area);           // by the centres
//   BubblePlacement at = place_beside_ear(ear, area, scale, EarSide::Right, 0);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorma::shell {
struct Monitor;
struct Frame;
} // namespace vorma::shell

namespace vorma::app::agent_window {

// The side the ear is anchored to: the end of its strip that stays put.
enum class EarSide : std::uint8_t { Left = 0, Right = 1 };

// "left" or "right".
std::string_view side_name(EarSide side);
std::optional<EarSide> side_from_name(std::string_view name);

// A rectangle; logical units or physical pixels as its user says.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Rect&) const = default;
};

// A monitor's work area in logical units, in this order.
struct WorkArea {
  double width = 1920;
  double height = 1080;
  double x = 0;
  double y = 0;
  bool operator==(const WorkArea&) const = default;
};

// One remembered place: the display it belongs to, the side, the physical x
// of the anchored end of the visible part and the physical y of the top.
struct Place {
  std::string display;
  EarSide anchor = EarSide::Right;
  double end = 0;
  double y = 0;
  bool operator==(const Place&) const = default;
};

// One display as the ear's placement sees it: its key, its work area in the
// ear window's logical units, the ear window's scale factor and the
// display's own scale relative to it.
struct DisplayArea {
  std::string key;
  Rect work_area;
  double window_scale = 1;
  double relative_scale = 1;
};

inline constexpr double kStripLength = 290; // the ear window's width
inline constexpr double kEarHeight = 60;
inline constexpr double kBubbleWidth = 496;
inline constexpr double kBubbleHeight = 240;
inline constexpr double kCornerMargin = 16;
inline constexpr std::size_t kMaxPlaces = 16;

// The primary monitor's work area (the shell lists it first) divided by its
// scale factor (one that is not above 0 counts as 1); 1920 x 1080 at (0, 0)
// when there is no monitor.
WorkArea primary_work_area_of(std::span<const shell::Monitor> monitors);
Rect as_rect(const WorkArea& area);

// Where a new window of that size starts: the work area's bottom-right
// corner less the margin, never left of or above the work area.
struct Position {
  double x = 0;
  double y = 0;
  bool operator==(const Position&) const = default;
};
Position corner_position(const WorkArea& area, double width, double height);

// A page's size request: the pill width granted (ceil, 60..266) and the strip
// length that shows it (ceil(24 + pill), 84..290).
struct PillFit {
  double pill = 0;
  double length = 0;
  bool operator==(const PillFit&) const = default;
};
PillFit fit_pill(double width);

// The visible part of an ear window: `length` wide at the anchored end.
Rect visible_part(const Rect& window, EarSide side, double length);
// The window that shows `visible` on `side`: one strip `strip_length` wide
// whose anchored end is the visible part's.
Rect strip_around(const Rect& visible, EarSide side, double strip_length);
// Right when the rectangle's centre is at or right of the area's centre.
EarSide side_at(const Rect& rect, const Rect& area);
// The rectangle moved inside the area; where it does not fit, its top-left
// corner sits at the area's.
Rect clamp_into(const Rect& rect, const Rect& area);
// Every value within half a unit: a layout change too small to make.
bool nearly_equal(const Rect& a, const Rect& b);
double overlap_area(const Rect& a, const Rect& b);

// "name x,y wxh" of the monitor's physical frame, in whole pixels.
std::string display_key(const shell::Monitor& monitor);
// Every monitor in the logical units of a window of scale `window_scale`;
// empty when that scale is not above 0.
std::vector<DisplayArea> display_areas(std::span<const shell::Monitor> monitors,
                                       double window_scale);
// The display whose work area overlaps `visible` most (a later one on a tie);
// none when none overlaps.
std::optional<std::size_t> display_under(const Rect& visible,
                                         std::span<const DisplayArea> displays);
// The monitor a window's physical frame is on: the one it overlaps most, else
// the primary; none without monitors.
std::optional<std::size_t> monitor_under(const shell::Frame& frame,
                                         std::span<const shell::Monitor> monitors);

// The place of a visible part on a display, in physical pixels.
Place place_of(std::string display, EarSide side, const Rect& visible, double window_scale);
// The places with `place` last and no other of its display, at most 16 (the
// oldest go); none when that changes nothing of places already remembered.
std::optional<std::vector<Place>> with_place(const std::vector<Place>& places,
                                             std::uint32_t version, Place place);
bool places_equal(std::span<const Place> a, std::span<const Place> b);
// Where a saved place puts a visible part of the given size, scaled to the
// display and kept inside its work area.
Rect restored_visible_part(const Place& place, const DisplayArea& display, double width,
                           double height);

// Physical pixels for a window call: rounded (halves away from zero) and
// limited to what the call takes; not a number gives 0.
int physical_position(double value);
int physical_length(double value);

// Where the bubble goes beside an ear window, all in physical pixels: its
// frame, whether it opens upwards (more room above the ear than below), the
// side of the ear it sits on when beside it, and whether it overlaps the ear.
struct BubblePlacement {
  Rect frame;
  bool opens_up = true;
  std::optional<EarSide> beside;
  bool overlaps_ear = false;
  bool operator==(const BubblePlacement&) const = default;
};
// `ear` is the ear window's outer frame and `area` its monitor's work area;
// `side` the ear's side when it has one; `wanted_height` the page's content
// height in logical units (0: none reported).
BubblePlacement place_beside_ear(const Rect& ear, const Rect& area, double scale,
                                 std::optional<EarSide> side, double wanted_height);

} // namespace vorma::app::agent_window
