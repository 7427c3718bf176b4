// What the card windows report back: a card page that has drawn its card
// (`notification:ready`), a click on the card or one of its buttons
// (`notification:click`) and its dismissal (`notification:dismiss`), each
// with the card's id and, for a click, the pressed action's id.
//
//   register_card_listeners(app);   // once, by the window manager
#pragma once

#include <optional>
#include <string>

#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::notifications {

inline constexpr std::string_view kSignalLogTarget = "notifications::signals";

// The payload of the three events: {"id", "actionId"?}.
struct RendererSignal {
  std::string id;
  std::optional<std::string> action_id; // none for a click on the card body
  bool operator==(const RendererSignal&) const = default;
};
Result<RendererSignal> renderer_signal_from_json(const Json& payload);

// Shows the card's window while the card still holds its slot.
void on_notification_ready(AppHandle& app, const Json& payload);
// Retires the card, then carries out the click.
void on_notification_click(AppHandle& app, const Json& payload);
// Retires the card; a discardable recording's card keeps its recording.
void on_notification_dismiss(AppHandle& app, const Json& payload);

// Listens to the three events on the shell, for the program's life.
void register_card_listeners(AppHandle& app);

} // namespace vorma::app::notifications
