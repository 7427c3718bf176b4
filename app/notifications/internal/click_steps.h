// The steps of the card actions that more than one file of the click effects
// uses: the log targets, the debug form of optional values, bringing the main
// window up, and the start actions of meeting and call cards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/notifications/notification_card.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::notifications::internal {

inline constexpr std::string_view kClickEffectsTarget = "vorma_app::notifications::click_effects";
inline constexpr std::string_view kClickActionsTarget = "vorma_app::notifications::click_actions";
inline constexpr std::string_view kJoinTarget = "vorma_app::notifications::join_action";
inline constexpr std::string_view kDeclineTarget = "vorma_app::notifications::decline_action";
inline constexpr std::string_view kRecordingTarget = "vorma_app::recording";

// `"text"` (quoted, escaped) or None.
std::string debug_text(const std::optional<std::string>& value);

// Brings the main window up, recentred when it lies off every monitor.
void show_main_window(AppHandle& app);

// Asks the speech engine, on the blocking pool, to stop the session of
// `generation` (a newer session is left alone). Nothing before the
// application state exists.
void spawn_session_stop(AppHandle& app, std::uint64_t generation);

// `meeting:navigate` with the meeting id as a JSON string.
void emit_meeting_navigate(AppHandle& app, const std::string& meeting_id);

// A meeting card's "join": the recording decision and the link to open.
void join_from_card(AppHandle& app, const NotificationCard& card);
// A meeting card's "record".
void record_from_card(AppHandle& app, const NotificationCard& card);
// A call card's "start" (`fresh` false) or "record_adhoc" (`fresh` true).
void accept_call(AppHandle& app, const NotificationCard& card, bool fresh);

} // namespace vorma::app::notifications::internal
