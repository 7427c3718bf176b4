// The small windows that float over other applications (notification cards,
// the dictation panel, the assistant's ear and bubble): one way to build them,
// and the lookup of any window by its label.
//
//   auto builder = floating_window_builder(app, label, "index.html?window=notification&slot=0",
//                                          464, 120, x, y, /*always_on_top=*/true);
//   auto window = find_window_by_label(app, label);
//   if (!window) window = create_floating_window(builder, label);   // hidden until shown
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/shell/shell.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::floating_window {

// The window with that label, or null when there is none. Never creates one.
std::shared_ptr<shell::Window> find_window_by_label(AppHandle& app, std::string_view label);

// A floating window about to be created: the shell's window options with the
// floating attributes set.
struct FloatingWindowBuilder {
  AppHandle* app = nullptr;
  shell::WindowOptions options;
};

// `page` is an address inside the front end ("index.html?window=notification&slot=2");
// size and position are logical pixels. The window is created hidden,
// borderless, transparent, not resizable, off the task bar, and never takes
// the keyboard focus (a caller may let it: `options.accept_focus = true`).
FloatingWindowBuilder floating_window_builder(AppHandle& app, std::string label,
                                              std::string_view page, int width, int height, int x,
                                              int y, bool always_on_top);

// Creates the window; the failure reads
// "Failed to create floating window <label>: <the shell's error>".
Result<std::shared_ptr<shell::Window>> create_floating_window(const FloatingWindowBuilder& builder,
                                                              std::string_view label);

// Hides the window together with its native window, so that nothing of it
// stays on screen; a failure is logged ("Failed to hide window: ...").
void hide_floating_window(shell::Window& window);

} // namespace vorma::app::floating_window
