// The ear's presence as the tray and the notification cards ask for it: the
// tray's "Show assistant" and a card that proposes the assistant queue a
// "show" on the presence worker, the tray's "Hide until the next meeting" a
// "hide"; both return at once. The tray also reads from here what its
// assistant items and badge show.
//
//   agent_window::presence_show(app, /*focus=*/true);   // the tray
//   agent_window::presence_hide(app);
#pragma once

#include <memory>

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

struct WindowParts;

// Queues a "show": the ear is looked at again as asked for, then, while
// `agentWindowEnabled` is on, the bubble shows (with the keyboard focus when
// `focus` is set). Does nothing before the application state exists.
void presence_show(AppHandle& app, bool focus);
// Queues the tray's "hide": the ear is put away until the next meeting.
void presence_hide(AppHandle& app);

// Registers the tray's view of the assistant over the windows' parts.
void register_tray_assistant_view(AppHandle& app, std::shared_ptr<WindowParts> parts);

} // namespace vorma::app::agent_window
