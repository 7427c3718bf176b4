/*
 * Converts between the shell's physical pixels and the ear's logical units, with the ear's own
 * scale factor as the one divisor. Reads return nothing when that factor is missing, and writes
 * are then skipped, so callers do not meet half-converted values.
 */
#include "app/agent_window/window/ear_native.h"

#include "platform/shell/shell.h"
#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kNativeTarget = "agent_window::window::ear::native";

Rect scaled(const shell::Frame& frame, double scale) {
  return {frame.x / scale, frame.y / scale, frame.width / scale, frame.height / scale};
}

} // namespace

std::optional<double> ear_scale_factor(shell::Window& ear) {
  auto scale = ear.scale_factor();
  // Written as a negated comparison so that a NaN is refused along with zero and negatives.
  if (!scale || !(*scale > 0)) return std::nullopt;
  return *scale;
}

std::optional<Rect> ear_window_rect(shell::Window& ear) {
  const auto scale = ear_scale_factor(ear);
  if (!scale) return std::nullopt;
  auto frame = ear.outer_frame();
  if (!frame) return std::nullopt;
  return scaled(*frame, *scale);
}

std::optional<Rect> ear_work_area(shell::Shell& shell, shell::Window& ear) {
  const auto scale = ear_scale_factor(ear);
  if (!scale) return std::nullopt;
  const std::vector<shell::Monitor> monitors = shell.monitors();
  if (monitors.empty()) return std::nullopt;
  const auto frame = ear.outer_frame();
  // Falls back to the first monitor when the frame is unreadable or overlaps none of them.
  const std::size_t index = frame ? monitor_under(*frame, monitors).value_or(0) : 0;
  // Divided by the ear's scale, not the monitor's, so the result can be compared directly with
  // ear_window_rect.
  return scaled(monitors[index].work_area, *scale);
}

std::vector<DisplayArea> list_display_areas(shell::Shell& shell, shell::Window& ear) {
  const auto scale = ear_scale_factor(ear);
  if (!scale) return {};
  return display_areas(shell.monitors(), *scale);
}

void set_ear_frame_native(shell::Window& ear, const Rect& frame) {
  const auto scale = ear_scale_factor(ear);
  if (!scale) return;
  // Scaled before rounding, so a fractional logical position lands on the nearest physical pixel.
  const int x = physical_position(frame.x * *scale);
  const int y = physical_position(frame.y * *scale);
  auto place = [&] {
    if (auto moved = ear.set_position(x, y); !moved)
      log::error(kNativeTarget, "Failed to place the assistant's ear: {}", moved.error().message);
  };
  place();
  if (auto sized = ear.set_size(physical_length(frame.width * *scale),
                                physical_length(frame.height * *scale));
      !sized)
    log::error(kNativeTarget, "Failed to size the assistant's ear: {}", sized.error().message);
  place();
}

} // namespace vorma::app::agent_window
