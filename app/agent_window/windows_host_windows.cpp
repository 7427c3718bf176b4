/*
 * Carries out the calls on the assistant's windows by handing them, mostly with the shared window
 * parts, to free functions of this namespace. The methods keep no state of their own here: the
 * window state they read or change sits behind parts_. Those that stand for the user touching the
 * ear or hiding the bubble first wake the presence worker with the reason Used and then act on the
 * windows.
 */
#include "app/agent_window/look.h"
#include "app/agent_window/presence_worker.h"
#include "app/agent_window/window/bubble.h"
#include "app/agent_window/window/ear.h"
#include "app/agent_window/window/presence.h"
#include "app/agent_window/windows_host.h"

namespace vorma::app::agent_window {

void AssistantWindows::show_bubble(AppHandle& app, bool focus) { open_bubble(app, parts_, focus); }

bool AssistantWindows::ear_visible() { return parts_->presence->ear_shown; }

// The namespace is spelled out because inside the class the bare name finds this member, which
// takes no argument, and the call would not compile.
std::uint8_t AssistantWindows::shown_refusal() { return agent_window::shown_refusal(*parts_); }

// Clicking, dragging or opening the ear and hiding the bubble are the user
// using the ear: it lingers from now on.
void AssistantWindows::ear_click(AppHandle& app) {
  wake_presence_worker(app, PresenceReason::Used);
  toggle_bubble(app, parts_);
}

void AssistantWindows::ear_drag(AppHandle& app) {
  wake_presence_worker(app, PresenceReason::Used);
  start_ear_drag(app, *parts_);
}

void AssistantWindows::queue_ear_report(AppHandle& app, floating_window::EarReport report) {
  agent_window::queue_ear_report(app, *parts_, std::move(report));
}

void AssistantWindows::ear_open(AppHandle& app) {
  wake_presence_worker(app, PresenceReason::Used);
  // Opening from the ear does not ask for the focus, while show_bubble leaves that to its caller.
  open_bubble(app, parts_, /*focus=*/false);
}

void AssistantWindows::bubble_hide(AppHandle& app) {
  wake_presence_worker(app, PresenceReason::Used);
  close_bubble(app, parts_);
}

void AssistantWindows::bubble_height(AppHandle& app, double height) {
  store_bubble_height(app, *parts_, height);
}

std::optional<OrderedJson> AssistantWindows::ear_look(AppHandle& app) {
  return agent_window::ear_look(app);
}

void AssistantWindows::let_windows_leave(AppHandle& app) {
  leave_windows(app, parts_);
  agent_window::refresh_ear_look(app);
}

void AssistantWindows::show_listen_refusal(AppHandle& app, std::uint8_t kind) {
  show_refusal(app, *parts_, kind);
}

void AssistantWindows::clear_listen_refusal(AppHandle& app) { clear_refusal(app, *parts_); }

// Both flags are ignored: whatever they hold, the assistant is put away.
void AssistantWindows::bubble_second_hide(AppHandle& app, bool, bool) {
  put_assistant_away(app, parts_);
}

// The switch-off already took the windows away and the look follows the switch.
void AssistantWindows::announce_no_assistant(AppHandle& app, ReleasedWork released) {
  AssistantCore::announce_no_assistant(app, released);
}

void AssistantWindows::refresh_look(AppHandle& app) { emit_agent_ear(app); }

void AssistantWindows::refresh_ear_look(AppHandle& app) { agent_window::refresh_ear_look(app); }

} // namespace vorma::app::agent_window
