#include "app/settings/settings_notifications.h"

#include "app/settings/settings_json_read.h"

namespace vorma::app::settings {

using namespace internal;

namespace {
constexpr std::string_view kPosition[] = {"topLeft", "bottomLeft", "bottomRight", "topRight"};
} // namespace

std::string_view to_string(NotificationPosition v) { return enum_text(v, kPosition); }
NotificationPosition notification_position_from_string(std::string_view text) {
  return enum_from_text(text, kPosition, NotificationPosition::TopRight);
}

OrderedJson notification_type_toggles_to_json(const NotificationTypeToggles& t) {
  OrderedJson out = OrderedJson::object();
  out["recording.started"] = t.recording_started;
  out["update.available"] = t.update_available;
  out["update.installed"] = t.update_installed;
  out["call.inProgress"] = t.call_in_progress;
  out["meeting.starting"] = t.meeting_starting;
  out["recording.quiet"] = t.recording_quiet;
  out["recording.disclosure"] = t.recording_disclosure;
  out["recording.autoStopped"] = t.recording_auto_stopped;
  out["summary.failed"] = t.summary_failed;
  out["agent.proposal"] = t.agent_proposal;
  return out;
}

OrderedJson notification_settings_to_json(const NotificationSettings& n) {
  OrderedJson out = OrderedJson::object();
  out["enabled"] = n.enabled;
  out["displayDurationMs"] = n.display_duration_ms;
  out["types"] = notification_type_toggles_to_json(n.types);
  out["suppressDuringMeeting"] = n.suppress_during_meeting;
  out["meetingStartingLeadSecs"] = n.meeting_starting_lead_secs;
  out["position"] = to_string(n.position);
  return out;
}

Result<NotificationTypeToggles> notification_type_toggles_from_json(const Json& value,
                                                                    const LenientRead* lenient) {
  using T = NotificationTypeToggles;
  static const Field<T> kFields[] = {
      {"recording.started", kRequired, &set<&T::recording_started, read_bool>},
      {"update.available", kRequired, &set<&T::update_available, read_bool>},
      {"update.installed", kOptional, &set<&T::update_installed, read_bool>},
      {"call.inProgress", kOptional, &set<&T::call_in_progress, read_bool>},
      {"meeting.starting", kOptional, &set<&T::meeting_starting, read_bool>},
      {"recording.quiet", kOptional, &set<&T::recording_quiet, read_bool>},
      {"recording.disclosure", kOptional, &set<&T::recording_disclosure, read_bool>},
      {"recording.autoStopped", kOptional, &set<&T::recording_auto_stopped, read_bool>},
      {"summary.failed", kOptional, &set<&T::summary_failed, read_bool>},
      {"agent.proposal", kOptional, &set<&T::agent_proposal, read_bool>},
  };
  return read_record(value, "struct NotificationTypeToggles", T{}, kFields, lenient);
}

Result<NotificationSettings> notification_settings_from_json(const Json& value,
                                                             const LenientRead* lenient) {
  using T = NotificationSettings;
  static const Field<T> kFields[] = {
      {"enabled", kRequired, &set<&T::enabled, read_bool>},
      {"displayDurationMs", kRequired, &set<&T::display_duration_ms, read_u32>},
      {"types", kRequired, &set<&T::types, keyless<notification_type_toggles_from_json>>},
      {"suppressDuringMeeting", kRequired, &set<&T::suppress_during_meeting, read_bool>},
      {"meetingStartingLeadSecs", kOptional, &set<&T::meeting_starting_lead_secs, read_u32>},
      {"position", kOptional, &set<&T::position, read_enum<notification_position_from_string>>},
  };
  return read_record(value, "struct NotificationSettings", T{}, kFields, lenient);
}

} // namespace vorma::app::settings
