// The ear's and the bubble's coming and going as the presence worker and the
// commands ask for it: showing the ear (building both windows on first use),
// leaving at once or only when nothing holds the ear, and the bubble's open,
// close and toggle. Window work is queued onto the UI thread.
//
//   show_ear(app, parts);
//   bool left = leave_if_idle(app, parts);
#pragma once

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

void show_ear(AppHandle& app, std::shared_ptr<WindowParts> parts);
// The unconditional leave: microphone, press and turn stopped, both windows hidden.
void leave_windows(AppHandle& app, std::shared_ptr<WindowParts> parts);
// Leaves unless a turn, the bubble, a press, the latch or the microphone holds the ear.
bool leave_if_idle(AppHandle& app, std::shared_ptr<WindowParts> parts);
void open_bubble(AppHandle& app, std::shared_ptr<WindowParts> parts, bool focus);
void close_bubble(AppHandle& app, std::shared_ptr<WindowParts> parts);
void toggle_bubble(AppHandle& app, std::shared_ptr<WindowParts> parts);
// The switch-off: the assistant put away, the bubble hidden twice.
void put_assistant_away(AppHandle& app, std::shared_ptr<WindowParts> parts);
// Shows a refusal kind on the ear for 3 seconds.
void show_refusal(AppHandle& app, WindowParts& parts, std::uint8_t kind);
void clear_refusal(AppHandle& app, WindowParts& parts);

// Start-up: the presence worker's first reason and its 15-second ticker.
void start_presence(AppHandle& app, std::shared_ptr<WindowParts> parts);
// The presence side's part of a settings change (the ear's switches, its
// float, the hold before meetings, the live meeting's assistant).
void presence_follow_settings(AppHandle& app, const settings::Settings& previous,
                              const settings::Settings& current);

} // namespace vorma::app::agent_window
