// Where the dictation panel goes: centred on the work area of the monitor
// under the pointer (else the primary one), 12 logical pixels above its
// bottom. Pure, over the shell's monitor list (physical pixels).
//
//   PanelPlace place = panel_position(pointer, shell.monitors());
#pragma once

#include <optional>
#include <span>

#include "platform/shell/shell.h"

namespace vorma::app::dictation {

inline constexpr int kPanelWidth = 460;
inline constexpr int kPanelHeight = 184;

struct PanelPlace {
  double x = 0; // logical
  double y = 0;
  double scale = 1.0; // of the chosen monitor
};

// (730, 884) at scale 1 when there is no monitor at all.
PanelPlace panel_position(std::optional<shell::ScreenPoint> pointer,
                          std::span<const shell::Monitor> monitors);

} // namespace vorma::app::dictation
