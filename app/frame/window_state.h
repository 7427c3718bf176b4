// The saved-window file ".window-state.json": the last frame of the main
// window, kept in the shell's configuration folder so that the next start can
// open the window where the user left it. Only the window labelled "main" is
// saved, and only its size and position.
//
//   auto saved = read_saved_window(*window_state_folder(), "main");
//   if (auto saved = save_window_state(shell, folder); !saved) warn(saved.error().message);
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::shell {
class Shell;
}

namespace vorma::app {

inline constexpr std::string_view kWindowStateFile = ".window-state.json";
// The one window whose frame is saved and restored.
inline constexpr std::string_view kMainWindowLabel = "main";

// One window's frame in physical pixels, positions in virtual-screen coordinates.
struct SavedWindowState {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const SavedWindowState&) const = default;
};

// The shell's configuration folder: $XDG_CONFIG_HOME/app.vorma.desktop (or
// under ~/.config); nothing when neither can be found.
std::optional<std::filesystem::path> window_state_folder();

// Reads the whole file text as a map of window label to frame. An entry is an
// object with integer "width", "height", "x" and "y" (other members ignored) or
// an array of exactly those four integers in that order. Any fault anywhere in
// the text (bad JSON, a wrong type, a fraction, a value out of its range, a
// member missing or given twice) rejects the whole text.
Result<std::map<std::string, SavedWindowState, std::less<>>>
parse_window_states(std::string_view text);

// The saved frame of `label` in `folder`'s file; nothing when the file is
// missing, unreadable, malformed or has no such entry.
std::optional<SavedWindowState> read_saved_window(const std::filesystem::path& folder,
                                                  std::string_view label);

// Replaces the file in `folder` (created when missing) with one holding only
// `state` under `label`. Written to a temporary file in the same folder,
// flushed and renamed over the old one, so a crash leaves the old file or the
// new one, never a torn one.
Status write_window_state(const std::filesystem::path& folder, std::string_view label,
                          const SavedWindowState& state);

// Saves the size and position of the main window into `folder`'s file. With
// no main window there is nothing to save. A maximised window keeps the frame
// saved before it was maximised, so that the next start opens it at its
// normal size.
Status save_window_state(shell::Shell& shell, const std::filesystem::path& folder);

} // namespace vorma::app
