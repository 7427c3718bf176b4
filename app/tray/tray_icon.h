// The tray icon's image: one of eight variants, a base that shows whether a
// recording runs (idle: rings around a small dot; recording: around a large
// one) and, while the assistant is on, a badge that shows its state.
//
//   int variant = choose_tray_icon_variant(tray_icon_inputs(app, status));
//   std::span<const unsigned char> png = tray_icon_png(variant);
#pragma once

#include <cstdint>
#include <span>

#include "app/database/neighbours.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::tray {

inline constexpr int kTrayIconVariants = 8;

// What the choice reads.
struct TrayIconInputs {
  bool recording = false;
  bool state_built = false;
  bool assistant_available = false;
  bool agent_window_enabled = false;
  std::uint8_t presence = 0;        // the presence code
  std::uint8_t presence_detail = 0; // its detail code
  bool flag_a = false;
  bool flag_b = false;
  // The resolved assistant's flag; true when no assistant resolves.
  bool flag_u = true;
};

// 0 idle, 1 recording; 2 to 7 the badged images.
int choose_tray_icon_variant(const TrayIconInputs& inputs);

// The inputs as the application gives them now for `status`. Asks the
// assistant's windows only when they report the assistant available.
TrayIconInputs tray_icon_inputs(AppHandle& app, database::EngineStatus status);

// The PNG image of a variant (34 x 34 without a badge, 44 x 44 with one);
// empty outside 0 to 7.
std::span<const unsigned char> tray_icon_png(int variant);

} // namespace vorma::app::tray
