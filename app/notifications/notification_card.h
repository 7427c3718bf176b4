// A notification card: its kinds, its content and the JSON the card page reads.
// Every raiser builds a `NotificationData`, stamps it into a card with
// `new_notification_card` and hands the card to the notification service.
//
//   NotificationData data;
//   data.meeting_id = id;
//   data.actions = {{"stop", "Stop recording"}};
//   auto card = new_notification_card(NotificationKind::RecordingQuiet, std::move(data));
//   log::info(target, "Raising {}", debug_name(card.kind));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/calendar/meeting_link_state.h"
#include "app/session/session_state.h"
#include "app/settings/settings_json_fwd.h"
#include "app/settings/settings_notifications.h"

namespace vorma::app::notifications {

enum class NotificationKind : std::uint8_t {
  RecordingStarted,
  RecordingUnlinked,
  RecordingKept,
  UpdateAvailable,
  UpdateInstalled,
  CallInProgress,
  MeetingStarting,
  RecordingQuiet,
  RecordingDisclosure,
  RecordingDiscardable,
  RecordingAutoStopped,
  SummaryFailed,
  AgentProposal,
  AgentLeft,
  NotificationTest,
};

// Which cooldowns a kind is checked against.
enum class CooldownClass : std::uint8_t {
  PerKind,              // its own cooldown and the global one
  PerKindUnlessTitled,  // as PerKind; a card with a meeting title is exempt from both
  PerKindUnlessSkipped, // as PerKind; `skip_type_cooldown` leaves only the global one
  GlobalOnly,           // the global cooldown only
  Exempt,               // neither, and it never starts one
};

// What the gate needs to know about one kind.
struct KindTraits {
  std::string_view type;       // serialized `type`, "recording.started"
  std::string_view debug_name; // variant name for log lines, "RecordingStarted"
  // The kind's switch in the settings' `types`; null when it has none.
  bool settings::NotificationTypeToggles::*toggle = nullptr;
  bool bypasses_master_switch = false; // shown with `enabled` off, no switch checked
  bool held_during_meeting = false;    // gives way to a recorded meeting
  CooldownClass cooldown = CooldownClass::GlobalOnly;
};

const KindTraits& kind_traits(NotificationKind kind);
std::string_view serialized_type(NotificationKind kind);
std::string_view debug_name(NotificationKind kind);

// One button: `id` comes back in the click event, `label` is shown.
struct NotificationAction {
  std::string id;
  std::string label;
  bool operator==(const NotificationAction&) const = default;
};

// What a "resume" click on an auto-stopped card hands back to the recording
// side: the call link the resumed session starts with. Kept with the card,
// never sent to the window.
struct ResumeContext {
  session::CallLink link = session::CallLinkNone{};
  bool operator==(const ResumeContext&) const = default;
};

// A card's content. Every field is optional; `notification_data_json` writes
// them in declaration order and leaves absent ones out.
struct NotificationData {
  std::optional<std::string> app_name;
  std::optional<std::string> app_short_name; // filled by the service from `app_name`
  std::optional<std::string> app_key;
  std::optional<std::string> meeting_id;
  std::optional<std::string> meeting_title;
  std::optional<calendar::CalendarEventKey> calendar_event_key;
  std::optional<std::uint64_t> candidate_count;
  std::optional<std::string> version;
  std::optional<bool> downloaded;
  std::optional<std::vector<NotificationAction>> actions; // absent when the card has none
  std::optional<std::string> join_url;
  std::optional<std::int32_t> minutes_until_start;
  std::optional<double> scheduled_start; // seconds since the epoch
  std::optional<double> scheduled_end;
  std::optional<std::string> quiet_reason;       // "silence" or "noAutoStop"
  std::optional<std::string> discardable_reason; // "micOnly" or "nothingCaptured"
  std::optional<std::uint64_t> session_generation;
  std::optional<std::uint64_t> proposed_actions;
  std::optional<std::uint64_t> pending_generation;
  std::optional<std::string> started_origin; // "automatic" or "manual"
  std::optional<std::uint32_t> silent_minutes;
  std::optional<double> meeting_started_at; // seconds since the epoch

  // Travel with the card but are never serialized.
  bool skip_type_cooldown = false; // a summary.failed card exempt from its own cooldown
  std::optional<ResumeContext> resume_context;

  bool operator==(const NotificationData&) const = default;
};

struct NotificationCard {
  std::string id;              // lowercase UUID v4, never reused
  std::uint64_t timestamp = 0; // creation, ms since the epoch
  NotificationKind kind = NotificationKind::NotificationTest;
  NotificationData data;
  bool operator==(const NotificationCard&) const = default;
};

// A card with a fresh id and the wall-clock time now (0 before the epoch).
NotificationCard new_notification_card(NotificationKind kind, NotificationData data);

// The data object: present fields only, in declaration order, never null.
OrderedJson notification_data_json(const NotificationData& data);
// {"id", "type", "timestamp", "data"}, the card as the card page fetches it.
OrderedJson card_json(const NotificationCard& card);

} // namespace vorma::app::notifications
