// Notification-card settings (the document's `notifications` record): master
// switch, card duration, one switch per kind of card, quiet-while-recording,
// the lead time of the meeting-starting card and the screen corner.
//
//   if (s.notifications.enabled && s.notifications.types.meeting_starting) ...
#pragma once

#include <cstdint>
#include <string_view>

#include "app/settings/settings_json_fwd.h"
#include "vorma-core/error.h"

namespace vorma::app::settings {

// Screen corner of the cards; unknown text reads as TopRight.
enum class NotificationPosition { TopLeft, BottomLeft, BottomRight, TopRight };

std::string_view to_string(NotificationPosition value);
NotificationPosition notification_position_from_string(std::string_view text);

// One switch per kind of card; the JSON keys carry dots ("recording.started").
struct NotificationTypeToggles {
  bool recording_started = true;      // "recording.started" (required when read)
  bool update_available = true;       // "update.available" (required when read)
  bool update_installed = true;       // "update.installed"
  bool call_in_progress = true;       // "call.inProgress"
  bool meeting_starting = true;       // "meeting.starting"
  bool recording_quiet = true;        // "recording.quiet"
  bool recording_disclosure = false;  // "recording.disclosure"
  bool recording_auto_stopped = true; // "recording.autoStopped"
  bool summary_failed = false;        // "summary.failed"
  bool agent_proposal = false;        // "agent.proposal"
  bool operator==(const NotificationTypeToggles&) const = default;
};

struct NotificationSettings {
  bool enabled = true;                       // required when read
  std::uint32_t display_duration_ms = 10000; // required when read
  NotificationTypeToggles types;             // required when read
  bool suppress_during_meeting = true;       // required when read
  std::uint32_t meeting_starting_lead_secs = 60;
  NotificationPosition position = NotificationPosition::TopRight;
  bool operator==(const NotificationSettings&) const = default;
};

// Keys in declaration order.
OrderedJson notification_settings_to_json(const NotificationSettings& value);
OrderedJson notification_type_toggles_to_json(const NotificationTypeToggles& value);
// Reading errors are the document's ("missing field `types`", type errors).
Result<NotificationSettings> notification_settings_from_json(const Json& value,
                                                             const LenientRead* lenient = nullptr);
Result<NotificationTypeToggles>
notification_type_toggles_from_json(const Json& value, const LenientRead* lenient = nullptr);

} // namespace vorma::app::settings
