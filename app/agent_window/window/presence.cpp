#include "app/agent_window/window/presence.h"

namespace vorma::app::agent_window {

void show_ear(AppHandle&, std::shared_ptr<WindowParts>) {}
void leave_windows(AppHandle&, std::shared_ptr<WindowParts>) {}
bool leave_if_idle(AppHandle&, std::shared_ptr<WindowParts>) { return false; }
void open_bubble(AppHandle&, std::shared_ptr<WindowParts>, bool) {}
void close_bubble(AppHandle&, std::shared_ptr<WindowParts>) {}
void toggle_bubble(AppHandle&, std::shared_ptr<WindowParts>) {}
void put_assistant_away(AppHandle&, std::shared_ptr<WindowParts>) {}
void show_refusal(AppHandle&, WindowParts&, std::uint8_t) {}
void clear_refusal(AppHandle&, WindowParts&) {}
void start_presence(AppHandle&, std::shared_ptr<WindowParts>) {}
void presence_follow_settings(AppHandle&, const settings::Settings&, const settings::Settings&) {}

} // namespace vorma::app::agent_window
