#include "app/mcp_server/tools/meeting_json.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/core.h>

#include "app/speaker/store/speakers.h"

namespace vorma::app::mcp_server {
namespace {

// The attendee list of the metadata object stops here; attendeeCount keeps the total.
constexpr std::size_t kMaxAttendees = 50;

constexpr std::int64_t kSecondsPerDay = 86400;

// Truncation toward zero, saturated to the signed 64-bit range; NaN is 0.
std::int64_t saturating_int64(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exactly representable; anything at or beyond it saturates.
  constexpr double kLimit = 9223372036854775808.0;
  if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (value <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// Truncation toward zero, saturated to the unsigned 64-bit range; negative
// and NaN are 0.
std::uint64_t saturating_uint64(double value) {
  if (!(value > 0)) return 0;
  constexpr double kLimit = 18446744073709551616.0; // 2^64
  if (value >= kLimit) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

Json time_stamp_or_null(const std::optional<double>& seconds) {
  return seconds ? Json(iso_from_unix_secs(*seconds)) : Json(nullptr);
}

Json meeting_duration(const meetings::Meeting& meeting) {
  if (!meeting.ended_at) return "In progress";
  return duration_text(*meeting.ended_at - meeting.started_at);
}

Json attendee_json(const calendar::MeetingAttendee& attendee, McpSurface surface) {
  const bool owner = surface == McpSurface::Owner;
  Json name = optional_text(attendee.name);
  // Outside callers never see an address, not even one typed in as a name.
  if (!owner && attendee.name && attendee.name->find('@') != std::string::npos) name = nullptr;
  return Json{{"email", owner ? optional_text(attendee.email) : Json(nullptr)},
              {"name", std::move(name)},
              {"organiser", attendee.is_organiser},
              {"response", attendee.response_status},
              {"self", attendee.is_self}};
}

} // namespace

CivilDate civil_from_days(std::int64_t days) {
  // The era-based conversion: 400-year eras of 146097 days, years starting on
  // 1 March so that the leap day ends the year.
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;                                      // [0, 146096]
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365; // [0, 399]
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);               // [0, 365]
  const std::int64_t mp = (5 * doy + 2) / 153;                                    // [0, 11]
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

std::string iso_from_unix_secs(double seconds) {
  const std::int64_t whole = saturating_int64(seconds);
  std::int64_t days = whole / kSecondsPerDay;
  std::int64_t of_day = whole % kSecondsPerDay;
  if (of_day < 0) {
    of_day += kSecondsPerDay;
    --days;
  }
  const CivilDate date = civil_from_days(days);
  const double fraction = std::fabs(seconds - std::trunc(seconds));
  const int millis = std::isnan(fraction) ? 0 : static_cast<int>(fraction * 1000.0);
  const std::string year =
      date.year < 0 ? fmt::format("-{:04}", -date.year) : fmt::format("{:04}", date.year);
  return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", year, date.month, date.day,
                     of_day / 3600, of_day / 60 % 60, of_day % 60, millis);
}

std::string duration_text(double seconds) {
  const std::uint64_t minutes = saturating_uint64(seconds / 60.0);
  if (minutes < 60) return fmt::format("{}m", minutes);
  return fmt::format("{}h {}m", minutes / 60, minutes % 60);
}

std::string recording_offset_text(double seconds) {
  const std::uint64_t whole = saturating_uint64(seconds);
  if (whole < 3600) return fmt::format("{:02}:{:02}", whole / 60, whole % 60);
  return fmt::format("{}:{:02}:{:02}", whole / 3600, whole / 60 % 60, whole % 60);
}

Json tag_names(std::span<const content::Tag> tags) {
  Json names = Json::array();
  for (const auto& tag : tags)
    names.push_back(tag.name);
  return names;
}

std::span<const content::Tag> tags_for_meeting(const content::MeetingTags& tags,
                                               std::string_view meeting_id) {
  auto found = tags.find(std::string(meeting_id));
  if (found == tags.end()) return {};
  return found->second;
}

Json meeting_entry_json(const meetings::Meeting& meeting, std::span<const content::Tag> tags) {
  return Json{{"contentKind", meeting.content_kind},
              {"duration", meeting_duration(meeting)},
              {"endedAt", time_stamp_or_null(meeting.ended_at)},
              {"id", meeting.id},
              {"source", meeting.source},
              {"startedAt", iso_from_unix_secs(meeting.started_at)},
              {"state", meeting.state},
              {"tags", tag_names(tags)},
              {"title", meeting.title.value_or("New recording")}};
}

Json meeting_metadata_json(const transcript::MeetingDetail& detail,
                           std::span<const content::Tag> tags, McpSurface surface) {
  Json object = meeting_entry_json(detail.meeting, tags);
  Json attendees = Json::array();
  for (std::size_t i = 0; i < detail.attendees.size() && i < kMaxAttendees; ++i)
    attendees.push_back(attendee_json(detail.attendees[i], surface));
  Json speakers = Json::array();
  for (const auto& speaker : detail.speakers)
    speakers.push_back(Json{{"id", speaker.id}, {"label", optional_text(speaker.label)}});
  object["attendeeCount"] = detail.attendees.size();
  object["attendees"] = std::move(attendees);
  object["notes"] = optional_text(detail.meeting.human_notes);
  object["speakers"] = std::move(speakers);
  object["stats"] = Json{{"speakerCount", detail.speaker_count},
                         {"utteranceCount", detail.segment_count},
                         {"wordCount", detail.word_count}};
  return object;
}

Json action_point_json(database::DbPool& db, const content::ActionPoint& point) {
  std::optional<std::string> assignee_label;
  if (point.assignee_speaker_id)
    assignee_label = speaker::store::speaker_label(db, *point.assignee_speaker_id);
  return Json{{"assigneeLabel", optional_text(assignee_label)},
              {"assigneeNameRaw", optional_text(point.assignee_name_raw)},
              {"assigneeSpeakerId", optional_text(point.assignee_speaker_id)},
              {"createdAt", iso_from_unix_secs(point.created_at)},
              {"createdBy", point.created_by},
              {"description", point.description},
              {"id", point.id},
              {"sourceMeetingId", point.source_meeting_id},
              {"status", point.status},
              {"updatedAt", iso_from_unix_secs(point.updated_at)}};
}

Json chapters_json(std::span<const content::ChapterRecord> chapters) {
  Json list = Json::array();
  for (const auto& chapter : chapters)
    list.push_back(Json{{"timestamp", chapter.timestamp}, {"title", chapter.title}});
  return list;
}

} // namespace vorma::app::mcp_server
