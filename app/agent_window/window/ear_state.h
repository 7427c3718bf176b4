// The ear window's native state: its side and last layout, the strip's
// fitted length, the page's fit requests, the drag being followed and the
// remembered places. One mutex; every step takes it for the whole step and
// never across file input or output.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "app/agent_window/window/geometry.h"
#include "app/agent_window/window/timing.h"

namespace vorma::app::agent_window {

// A page's size request kept for later (during a drag or a side change).
struct PendingFit {
  std::uint64_t seq = 0;
  double width = 0;
  bool operator==(const PendingFit&) const = default;
};

// A side change told to the page and not yet applied to the strip.
struct PendingSide {
  SteadyTime since{};
  EarSide side = EarSide::Right;
};

// The last `agent:ear-fit` granted to the page.
struct GrantedFit {
  std::uint64_t seq = 0;
  double width = 0;
  std::optional<EarSide> side; // none until the first grant
  bool operator==(const GrantedFit&) const = default;
};

enum class DragPhase : std::uint8_t { Idle, Started, Moving };

struct EarState {
  std::mutex mutex;
  WindowTiming timing;

  std::optional<PendingFit> pending_fit;
  std::optional<PendingSide> pending_side;
  GrantedFit granted;
  std::uint64_t latest_seq = 0;  // the highest seq of a size request seen
  std::uint64_t settled_seq = 0; // the highest seq the page reported settled
  // Lengths of the strip's visible part (the pill and its margins): what the
  // latest request asks for, and what is shown now. The whole strip counts
  // as visible until the page has measured its pill.
  double wanted_length = kStripLength;
  double fitted_length = kStripLength;

  // The side and window rectangle of the last layout; no side before the first.
  std::optional<EarSide> applied_side;
  Rect applied_rect;

  DragPhase drag = DragPhase::Idle;
  Rect last_seen; // the window rectangle the drag last saw
  SteadyTime last_move_at{};
  bool watcher_running = false;

  // The remembered places, oldest first (at most 16), their version (1 once
  // a place was remembered) and the file they came from (recorded once read).
  std::vector<Place> places;
  std::uint32_t version = 0;
  std::optional<std::filesystem::path> places_path;
  bool places_dirty = false;
};

} // namespace vorma::app::agent_window
