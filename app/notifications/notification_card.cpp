/*
 * Keeps the fixed facts about each kind of card in one constant table, stamps new cards and writes
 * them as JSON. `kind_traits` is the only reader of the table, and the type and debug names are
 * taken through it. A card from `new_notification_card` becomes JSON in `card_json`, which looks
 * up the type string and leaves the content to `notification_data_json`.
 */
#include "app/notifications/notification_card.h"

#include <array>
#include <utility>

#include "vorma-core/clock.h"
#include "vorma-core/ids.h"
#include "vorma-core/json.h"

namespace vorma::app::notifications {
namespace {

using Toggles = settings::NotificationTypeToggles;
using enum CooldownClass;

// Indexed by NotificationKind; the order of the enum.
constexpr std::array<KindTraits, 15> kKinds{{
    {"recording.started", "RecordingStarted", &Toggles::recording_started, false, false,
     PerKindUnlessTitled},
    {"recording.unlinked", "RecordingUnlinked", nullptr, true, false, Exempt},
    {"recording.kept", "RecordingKept", nullptr, true, false, Exempt},
    {"update.available", "UpdateAvailable", &Toggles::update_available, false, true, GlobalOnly},
    {"update.installed", "UpdateInstalled", &Toggles::update_installed, false, true, GlobalOnly},
    {"call.inProgress", "CallInProgress", &Toggles::call_in_progress, false, false, PerKind},
    {"meeting.starting", "MeetingStarting", &Toggles::meeting_starting, false, false, GlobalOnly},
    {"recording.quiet", "RecordingQuiet", &Toggles::recording_quiet, false, false, GlobalOnly},
    {"recording.disclosure", "RecordingDisclosure", &Toggles::recording_disclosure, false, false,
     GlobalOnly},
    {"recording.discardable", "RecordingDiscardable", nullptr, false, false, GlobalOnly},
    {"recording.autoStopped", "RecordingAutoStopped", &Toggles::recording_auto_stopped, false,
     false, GlobalOnly},
    {"summary.failed", "SummaryFailed", &Toggles::summary_failed, false, false,
     PerKindUnlessSkipped},
    {"agent.proposal", "AgentProposal", &Toggles::agent_proposal, false, true, GlobalOnly},
    {"agent.left", "AgentLeft", nullptr, false, true, GlobalOnly},
    // Shown by its own command outside the gate; should one reach the gate it
    // is treated as an ordinary card without a switch.
    {"notification.test", "NotificationTest", nullptr, false, false, GlobalOnly},
}};

// Tests whether a value is present, not whether it is truthy: `downloaded` set to false is written
// as false, and a count of 0 as 0. Only an absent value leaves the key out.
template <class T> void put(OrderedJson& out, const char* key, const std::optional<T>& value) {
  if (value) out[key] = *value;
}

} // namespace

const KindTraits& kind_traits(NotificationKind kind) {
  // `at` throws `std::out_of_range` for a kind past the 15 rows instead of reading beyond them. A
  // row in the wrong place is not caught and gives the kind another one's switch and cooldown. The
  // returned reference stays valid for the whole run.
  return kKinds.at(static_cast<std::size_t>(kind));
}
std::string_view serialized_type(NotificationKind kind) { return kind_traits(kind).type; }
std::string_view debug_name(NotificationKind kind) { return kind_traits(kind).debug_name; }

NotificationCard new_notification_card(NotificationKind kind, NotificationData data) {
  // The clock gives a double. Converting a negative one to an unsigned integer is undefined, hence
  // the test for `> 0` below; a fraction is cut off, so 1500.7 becomes 1500.
  const double now_ms = now_epoch_ms();
  return NotificationCard{
      .id = new_uuid_v4(),
      .timestamp = now_ms > 0 ? static_cast<std::uint64_t>(now_ms) : 0,
      .kind = kind,
      .data = std::move(data),
  };
}

OrderedJson notification_data_json(const NotificationData& data) {
  // Starts as an object so that data with no fields gives `{}`.
  OrderedJson out = OrderedJson::object();
  put(out, "appName", data.app_name);
  put(out, "appShortName", data.app_short_name);
  put(out, "appKey", data.app_key);
  put(out, "meetingId", data.meeting_id);
  put(out, "meetingTitle", data.meeting_title);
  if (data.calendar_event_key)
    out["calendarEventKey"] = calendar::to_json(*data.calendar_event_key);
  put(out, "candidateCount", data.candidate_count);
  put(out, "version", data.version);
  put(out, "downloaded", data.downloaded);
  // A list that is present but empty is still written, as `[]`; only an absent one drops the key.
  if (data.actions) {
    OrderedJson actions = OrderedJson::array();
    for (const auto& action : *data.actions)
      actions.push_back(OrderedJson{{"id", action.id}, {"label", action.label}});
    out["actions"] = std::move(actions);
  }
  put(out, "joinUrl", data.join_url);
  put(out, "minutesUntilStart", data.minutes_until_start);
  put(out, "scheduledStart", data.scheduled_start);
  put(out, "scheduledEnd", data.scheduled_end);
  put(out, "quietReason", data.quiet_reason);
  put(out, "discardableReason", data.discardable_reason);
  put(out, "sessionGeneration", data.session_generation);
  put(out, "proposedActions", data.proposed_actions);
  put(out, "pendingGeneration", data.pending_generation);
  put(out, "startedOrigin", data.started_origin);
  put(out, "silentMinutes", data.silent_minutes);
  put(out, "meetingStartedAt", data.meeting_started_at);
  return out;
}

OrderedJson card_json(const NotificationCard& card) {
  OrderedJson out = OrderedJson::object();
  out["id"] = card.id;
  // The type goes out as its string, such as "recording.started", so the enum's numbers never
  // reach the page.
  out["type"] = serialized_type(card.kind);
  out["timestamp"] = card.timestamp;
  out["data"] = notification_data_json(card.data);
  return out;
}

} // namespace vorma::app::notifications
