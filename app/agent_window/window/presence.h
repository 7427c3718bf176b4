// The ear's and the bubble's coming and going as the presence worker and the
// commands ask for it: showing the ear (building both windows on first use),
// leaving at once or only when nothing holds the ear, and the bubble's open,
// close and toggle. Window work is queued onto the UI thread.
//
//   show_ear(app, parts);
//   bool left = leave_if_idle(app, parts);
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::settings {
struct Settings;
}

namespace vorma::app::agent_window {

struct WindowParts;

// How long a refusal stays on the ear.
inline constexpr std::chrono::seconds kRefusalShown{3};

// Shows the ear; while the windows are first built, only records that it is
// wanted (the build's completion shows it). Warms the current assistant.
void show_ear(AppHandle& app, std::shared_ptr<WindowParts> parts);
// The unconditional leave: microphone, press and turn stopped, both windows hidden.
void leave_windows(AppHandle& app, std::shared_ptr<WindowParts> parts);
// Leaves unless a turn, the bubble, a press, the latch or the microphone holds the ear.
bool leave_if_idle(AppHandle& app, std::shared_ptr<WindowParts> parts);
// Shows the bubble (with focus: it takes the keyboard); during the windows'
// build the request waits for it, merged with any waiting one.
void open_bubble(AppHandle& app, std::shared_ptr<WindowParts> parts, bool focus);
void close_bubble(AppHandle& app, std::shared_ptr<WindowParts> parts);
void toggle_bubble(AppHandle& app, std::shared_ptr<WindowParts> parts);
// The switch-off: the windows leave, the ear's place is kept.
void put_assistant_away(AppHandle& app, std::shared_ptr<WindowParts> parts);
// Always-on-top of both windows.
void set_windows_float(AppHandle& app, WindowParts& parts, bool on_top);

// What holds the ear besides a turn.
struct WindowStatus {
  bool listening = false; // the question microphone listens, or a press is held
  bool bubble_open = false;
  bool latch_running = false;
  bool bubble_up = false;
  bool operator==(const WindowStatus&) const = default;
};
WindowStatus window_status(AppHandle& app, WindowParts& parts);

// The live meeting is bound to the assistant and its choice (or the active
// workspace) resolves to one; the choice "none" never does.
bool live_meeting_has_assistant(AppHandle& app);

// Starts the agent program of the current assistant ahead of use; with none,
// lets any warm child go.
void warm_for_current_assistant(AppHandle& app, WindowParts& parts);

// The tray's hide: with a turn at work the bubble opens instead; otherwise
// the windows leave until the next meeting.
void hide_until_next_meeting(AppHandle& app, std::shared_ptr<WindowParts> parts);

// Shows a refusal kind on the ear for 3 seconds.
void show_refusal(AppHandle& app, WindowParts& parts, std::uint8_t kind);
void clear_refusal(AppHandle& app, WindowParts& parts);
// The refusal kind shown now, or `kNoShownRefusal`.
std::uint8_t
shown_refusal(WindowParts& parts,
              std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// Start-up: the presence worker, its first reason and its 15-second ticker.
void start_presence(AppHandle& app, std::shared_ptr<WindowParts> parts);
// The presence side's part of a settings change (the ear's switches, its
// float, the hold before meetings, the live meeting's assistant).
void presence_follow_settings(AppHandle& app, const settings::Settings& previous,
                              const settings::Settings& current);

} // namespace vorma::app::agent_window
