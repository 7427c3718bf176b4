#include "app/agent_window/windows_host.h"

namespace vorma::app::agent_window {

void AssistantWindows::show_bubble(AppHandle& app, bool focus) {
  AssistantCore::show_bubble(app, focus);
}
bool AssistantWindows::ear_visible() { return AssistantCore::ear_visible(); }
std::uint8_t AssistantWindows::shown_refusal() { return AssistantCore::shown_refusal(); }
void AssistantWindows::ear_click(AppHandle& app) { AssistantCore::ear_click(app); }
void AssistantWindows::ear_drag(AppHandle& app) { AssistantCore::ear_drag(app); }
void AssistantWindows::queue_ear_report(AppHandle& app, floating_window::EarReport report) {
  AssistantCore::queue_ear_report(app, std::move(report));
}
void AssistantWindows::ear_open(AppHandle& app) { AssistantCore::ear_open(app); }
void AssistantWindows::bubble_hide(AppHandle& app) { AssistantCore::bubble_hide(app); }
void AssistantWindows::bubble_height(AppHandle& app, double height) {
  AssistantCore::bubble_height(app, height);
}
std::optional<OrderedJson> AssistantWindows::ear_look(AppHandle& app) {
  return AssistantCore::ear_look(app);
}
void AssistantWindows::let_windows_leave(AppHandle& app) { AssistantCore::let_windows_leave(app); }
void AssistantWindows::show_listen_refusal(AppHandle& app, std::uint8_t kind) {
  AssistantCore::show_listen_refusal(app, kind);
}
void AssistantWindows::clear_listen_refusal(AppHandle& app) {
  AssistantCore::clear_listen_refusal(app);
}
void AssistantWindows::bubble_second_hide(AppHandle& app, bool now_on, bool was_on) {
  AssistantCore::bubble_second_hide(app, now_on, was_on);
}
void AssistantWindows::announce_no_assistant(AppHandle& app, ReleasedWork released) {
  AssistantCore::announce_no_assistant(app, released);
}
void AssistantWindows::refresh_look(AppHandle& app) { AssistantCore::refresh_look(app); }
void AssistantWindows::refresh_ear_look(AppHandle& app) { AssistantCore::refresh_ear_look(app); }

} // namespace vorma::app::agent_window
