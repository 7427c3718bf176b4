// The ear window's native state: its side, the strip's fitted length, the
// page's fit requests, the drag being followed and the remembered places.
// One mutex; every step takes it for the whole step and never across file
// input or output.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vorma::app::agent_window {

enum class EarSide : std::uint8_t { Left = 0, Right = 1 };

// A rectangle in logical units.
struct EarRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const EarRect&) const = default;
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

struct EarState {
  std::mutex mutex;
  // The remembered places, oldest first (at most 16), their version (1 once
  // a place was remembered) and the file they came from (recorded once read).
  std::vector<Place> places;
  std::uint32_t version = 0;
  std::optional<std::filesystem::path> places_path;
  bool places_dirty = false;
  // The side of the last layout; none before the first.
  std::optional<EarSide> applied_side;
  EarRect applied_rect;
  bool watcher_running = false;
};

} // namespace vorma::app::agent_window
