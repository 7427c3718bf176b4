// schedule-meeting puts a meeting on the user's upcoming list, keyed by the
// client's own event id when it gives one; cancel-scheduled-meeting takes it
// off again when nothing of the user's would be lost.
#include "app/mcp_server/tools/schedule_tools.h"

#include <charconv>
#include <string>
#include <vector>

#include <date/date.h>
#include <fmt/core.h>

#include "app/calendar/attendee_exclusions.h"
#include "app/calendar/description.h"
#include "app/http/http_client.h"
#include "app/mcp_server/tools/tool_args.h"
#include "app/mcp_server/tools/tool_entries.h"
#include "app/meetings/meeting_schedule.h"
#include "app/text/limits.h"
#include "app/text/unicode.h"

namespace vorma::app::mcp_server {
namespace {

using database::DbDomain;

constexpr ArgField kScheduleFields[] = {{"title", true}, {"start", true}, {"end", true},
                                        {"meeting_url"}, {"description"}, {"attendees"},
                                        {"external_id"}, {"calendar"}};
enum ScheduleField { Title, Start, End, MeetingUrl, Description, Attendees, ExternalId, Calendar };
constexpr ArgField kAttendeeFields[] = {
    {"email", true}, {"name"}, {"response"}, {"organiser"}, {"self"}};
constexpr std::string_view kResponses[] = {"accepted", "declined", "tentative", "pending"};
constexpr ArgField kCancelFields[] = {{"meeting_id"}, {"external_id"}, {"calendar"}};

constexpr std::size_t kAttendeeLimit = 100;
constexpr std::size_t kEmailByteLimit = 254;

struct AttendeeArg {
  std::string email; // as sent
  std::optional<std::string> name;
  std::optional<std::string> response;
  bool organiser = false;
  bool self = false;
};

// A text argument that may be left out, cleared with null, or set.
struct PatchArg {
  bool given = false;
  std::optional<std::string> text;
};

struct ScheduleMeetingArgs {
  std::string title;
  std::string start;
  std::string end;
  PatchArg meeting_url;
  PatchArg description;
  std::optional<std::vector<AttendeeArg>> attendees;
  std::optional<std::string> external_id;
  std::optional<std::string> calendar;
};

// Whether the field's key (object) or position (array) is there at all, null included.
bool field_given(const Json& args, std::size_t index) {
  if (args.is_array()) return index < args.size();
  return args.contains(std::string(kScheduleFields[index].key));
}

Result<PatchArg> decode_patch(const Json& args, const std::vector<ArgValue>& values,
                              std::size_t index) {
  VORMA_ASSIGN_OR_RETURN(auto text, text_arg(values[index]));
  return PatchArg{field_given(args, index), std::move(text)};
}

Result<AttendeeArg> decode_attendee(const Json& value, std::size_t index) {
  VORMA_ASSIGN_OR_RETURN(auto values, read_nested_args(value, fmt::format("attendees[{}]", index),
                                                       "AttendeeArg", kAttendeeFields));
  AttendeeArg attendee;
  VORMA_ASSIGN_OR_RETURN(attendee.email, required_text_arg(values[0]));
  VORMA_ASSIGN_OR_RETURN(attendee.name, text_arg(values[1]));
  VORMA_ASSIGN_OR_RETURN(attendee.response, choice_arg(values[2], kResponses));
  VORMA_ASSIGN_OR_RETURN(auto organiser, flag_arg(values[3]));
  VORMA_ASSIGN_OR_RETURN(auto self, flag_arg(values[4]));
  attendee.organiser = organiser.value_or(false);
  attendee.self = self.value_or(false);
  return attendee;
}

Result<ScheduleMeetingArgs> decode_schedule_args(const Json& args) {
  VORMA_ASSIGN_OR_RETURN(auto values, read_tool_args(args, "ScheduleMeetingArgs", kScheduleFields));
  ScheduleMeetingArgs decoded;
  VORMA_ASSIGN_OR_RETURN(decoded.title, required_text_arg(values[Title]));
  VORMA_ASSIGN_OR_RETURN(decoded.start, required_text_arg(values[Start]));
  VORMA_ASSIGN_OR_RETURN(decoded.end, required_text_arg(values[End]));
  VORMA_ASSIGN_OR_RETURN(decoded.meeting_url, decode_patch(args, values, MeetingUrl));
  VORMA_ASSIGN_OR_RETURN(decoded.description, decode_patch(args, values, Description));
  VORMA_ASSIGN_OR_RETURN(auto attendees, sequence_arg(values[Attendees]));
  if (attendees) {
    std::vector<AttendeeArg> list;
    for (std::size_t i = 0; i < attendees->size(); ++i) {
      VORMA_ASSIGN_OR_RETURN(auto attendee, decode_attendee((*attendees)[i], i));
      list.push_back(std::move(attendee));
    }
    decoded.attendees = std::move(list);
  }
  VORMA_ASSIGN_OR_RETURN(decoded.external_id, text_arg(values[ExternalId]));
  VORMA_ASSIGN_OR_RETURN(decoded.calendar, text_arg(values[Calendar]));
  return decoded;
}

// Reads exactly `width` ASCII digits at `at`, moving past them.
std::optional<int> digits(std::string_view text, std::size_t& at, std::size_t width) {
  if (at + width > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  at += width;
  return value;
}

bool take(std::string_view text, std::size_t& at, std::string_view choices) {
  if (at >= text.size() || choices.find(text[at]) == std::string_view::npos) return false;
  ++at;
  return true;
}

std::optional<std::int64_t> rfc3339_seconds(std::string_view text) {
  std::size_t at = 0;
  const auto year = digits(text, at, 4);
  if (!year || !take(text, at, "-")) return std::nullopt;
  const auto month = digits(text, at, 2);
  if (!month || !take(text, at, "-")) return std::nullopt;
  const auto day = digits(text, at, 2);
  if (!day || !take(text, at, "Tt ")) return std::nullopt;
  const auto hour = digits(text, at, 2);
  if (!hour || !take(text, at, ":")) return std::nullopt;
  const auto minute = digits(text, at, 2);
  if (!minute || !take(text, at, ":")) return std::nullopt;
  const auto second = digits(text, at, 2);
  if (!second) return std::nullopt;
  if (take(text, at, ".")) {
    const std::size_t first = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
      ++at;
    if (at == first) return std::nullopt;
  }
  int offset = 0;
  if (take(text, at, "Zz")) {
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const int sign = text[at++] == '-' ? -1 : 1;
    const auto hours = digits(text, at, 2);
    if (!hours || !take(text, at, ":")) return std::nullopt;
    const auto minutes = digits(text, at, 2);
    if (!minutes || *hours > 23 || *minutes > 59) return std::nullopt;
    offset = sign * (*hours * 3600 + *minutes * 60);
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  // A leap second (":60") reads as the first second of the next minute.
  if (*hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  const date::year_month_day date{date::year{*year}, date::month{unsigned(*month)},
                                  date::day{unsigned(*day)}};
  if (!date.ok()) return std::nullopt;
  const std::int64_t days = date::sys_days{date}.time_since_epoch().count();
  return days * 86400 + *hour * 3600 + *minute * 60 + *second - offset;
}

// Whether a trimmed address will do: at most 254 bytes, one "@" that is not
// first, a domain with a dot that does not start with one, no final dot and
// no white space.
bool acceptable_email(std::string_view address) {
  if (address.size() > kEmailByteLimit) return false;
  const std::size_t at = address.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  const std::string_view domain = address.substr(at + 1);
  if (domain.find('.') == std::string_view::npos || domain.starts_with('.') ||
      domain.find('@') != std::string_view::npos || address.ends_with('.'))
    return false;
  return text::unicode_words(address).size() == 1;
}

std::optional<std::string> attendee_refusal(const std::vector<AttendeeArg>& attendees) {
  if (attendees.size() > kAttendeeLimit)
    return fmt::format("{} attendees is more than the {} a meeting can take.", attendees.size(),
                       kAttendeeLimit);
  for (const AttendeeArg& attendee : attendees)
    if (!acceptable_email(text::unicode_trim(attendee.email)))
      return fmt::format("\"{}\" is not an email address.", attendee.email);
  return std::nullopt;
}

Result<std::optional<std::string>> external_ref_key(const std::optional<std::string>& external_id,
                                                    const std::optional<std::string>& calendar) {
  const std::string_view calendar_name = calendar ? text::unicode_trim(*calendar) : "";
  if (calendar_name.find(':') != std::string_view::npos)
    return fail("`calendar` can't contain a colon.");
  if (external_id) {
    const std::string_view id = text::unicode_trim(*external_id);
    if (id.empty()) return fail("`external_id` is empty.");
    return std::optional<std::string>(fmt::format("{}:{}", calendar_name, id));
  }
  if (!calendar_name.empty()) return fail("`calendar` only applies with `external_id`.");
  return std::optional<std::string>();
}

// The invitees to store: trimmed, with the response "unknown" when none was
// given, and without anyone but the user whom an exclusion pattern names.
std::vector<calendar::AttendeeArg> attendee_records(const std::vector<AttendeeArg>& attendees,
                                                    const std::vector<std::string>& patterns) {
  const auto exclusions = calendar::attendee_exclusions(patterns);
  std::vector<calendar::AttendeeArg> records;
  for (const AttendeeArg& attendee : attendees) {
    calendar::AttendeeArg record;
    record.email = std::string(text::unicode_trim(attendee.email));
    if (attendee.name) {
      const std::string_view name = text::unicode_trim(*attendee.name);
      if (!name.empty()) record.name = std::string(name);
    }
    record.response_status = attendee.response.value_or("unknown");
    record.is_organiser = attendee.organiser;
    record.is_self = attendee.self;
    if (!record.is_self && exclusions.excludes(record.name, record.email)) continue;
    records.push_back(std::move(record));
  }
  return records;
}

bool is_web_link(std::string_view link) {
  const auto parts = http::parse_url(link);
  return parts && (parts->scheme == "http" || parts->scheme == "https");
}

Json nullable(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

ToolOutcome refuse(std::string message) {
  return ToolOutcome::success(text_tool_result(std::move(message)));
}

} // namespace

Result<double> parse_offset_time(std::string_view name, std::string_view text) {
  if (auto seconds = rfc3339_seconds(text::unicode_trim(text)))
    return static_cast<double>(*seconds);
  return fail("`{}` \"{}\" is not a time. Use ISO 8601 with an offset, such as "
              "\"2026-11-20T14:00:00+01:00\".",
              name, text);
}

ToolOutcome schedule_meeting_entry(database::DbPool& db, const ToolCallContext& context,
                                   const Json& args) {
  auto decoded = decode_schedule_args(args);
  if (!decoded) return ToolOutcome::failure(invalid_params(decoded.error().message));
  const ScheduleMeetingArgs& request = *decoded;

  meetings::ScheduleRequest schedule;
  schedule.title = std::string(text::unicode_trim(request.title));
  // A title of only zero-width or format characters shows as nothing in the list.
  if (text::is_blank(schedule.title)) return refuse("The title is empty.");
  if (auto checked = text::check_text(text::kMeetingTitle, schedule.title); !checked)
    return refuse(checked.error().message);
  auto start = parse_offset_time("start", request.start);
  if (!start) return refuse(start.error().message);
  auto end = parse_offset_time("end", request.end);
  if (!end) return refuse(end.error().message);
  if (!(*start < *end)) return refuse("`end` must be after `start`.");
  schedule.start = *start;
  schedule.end = *end;

  if (request.meeting_url.given) {
    if (request.meeting_url.text) {
      const std::string link(text::unicode_trim(*request.meeting_url.text));
      if (!is_web_link(link))
        return refuse(
            fmt::format("\"{}\" is not an http or https link.", *request.meeting_url.text));
      schedule.meeting_url = meetings::TextPatch::set(link);
    } else {
      schedule.meeting_url = meetings::TextPatch::clear();
    }
  }
  if (request.attendees)
    if (auto refusal = attendee_refusal(*request.attendees)) return refuse(std::move(*refusal));
  auto key = external_ref_key(request.external_id, request.calendar);
  if (!key) return refuse(key.error().message);
  schedule.external_ref = *key;

  if (request.attendees) {
    const std::vector<std::string> none;
    schedule.attendees = attendee_records(
        *request.attendees, context.calendar ? context.calendar->excluded_attendee_patterns : none);
  }
  if (request.description.given) {
    auto text = request.description.text
                    ? calendar::normalize_description(*request.description.text)
                    : std::nullopt;
    schedule.calendar_description =
        text ? meetings::TextPatch::set(std::move(*text)) : meetings::TextPatch::clear();
  }
  schedule.access_mode = static_cast<std::uint8_t>(context.surface);

  auto outcome = meetings::schedule(db, schedule);
  if (!outcome) return ToolOutcome::failure(internal_error(outcome.error().message));
  using meetings::ScheduleStatus;
  std::string_view status;
  std::vector<ToolEffect> effects;
  switch (outcome->status) {
  case ScheduleStatus::NotVisible:
    return refuse("That `external_id` belongs to a meeting this app can't see or change.");
  case ScheduleStatus::Created:
    status = "created";
    effects.push_back(
        effect::Invalidate{{DbDomain::Upcoming, DbDomain::Speakers, DbDomain::Participants}});
    break;
  case ScheduleStatus::Updated:
    status = "updated";
    effects.push_back(
        effect::Invalidate{{DbDomain::Upcoming, DbDomain::Meetings, DbDomain::MeetingChrome,
                            DbDomain::Speakers, DbDomain::Participants}});
    break;
  case ScheduleStatus::AlreadyRecorded: status = "recorded"; break;
  case ScheduleStatus::AlreadyOver: status = "ended"; break;
  case ScheduleStatus::Tombstoned: status = "deleted_by_user"; break;
  }
  Json result = {{"meetingId", nullable(outcome->meeting_id)}, {"status", status}};
  return ToolOutcome::success(structured_result(std::move(result)), std::move(effects));
}

ToolOutcome cancel_scheduled_meeting_entry(database::DbPool& db, const ToolCallContext& context,
                                           const Json& args) {
  auto values = read_tool_args(args, "CancelScheduledMeetingArgs", kCancelFields);
  if (!values) return ToolOutcome::failure(invalid_params(values.error().message));
  std::optional<std::string> texts[3];
  for (std::size_t i = 0; i < 3; ++i) {
    auto text = text_arg((*values)[i]);
    if (!text) return ToolOutcome::failure(invalid_params(text.error().message));
    texts[i] = std::move(*text);
  }
  const auto& [meeting_id, external_id, calendar_name] = texts;

  auto key = external_ref_key(external_id, calendar_name);
  if (!key) return refuse(key.error().message);
  constexpr std::string_view kEitherOr = "Pass either `meeting_id` or `external_id`.";
  meetings::CancelLookup lookup;
  if (meeting_id) {
    const std::string_view id = text::unicode_trim(*meeting_id);
    if (id.empty() || *key) return refuse(std::string(kEitherOr));
    lookup = {meetings::CancelLookup::By::Id, std::string(id)};
  } else if (*key) {
    lookup = {meetings::CancelLookup::By::Reference, **key};
  } else {
    return refuse(std::string(kEitherOr));
  }

  auto outcome = meetings::cancel_scheduled_meeting(
      db, lookup, static_cast<std::uint8_t>(context.surface), context.live.viewed_meeting_id);
  if (!outcome) return ToolOutcome::failure(internal_error(outcome.error().message));

  using meetings::CancelStatus;
  std::string_view status;
  std::optional<std::string> message;
  switch (outcome->status) {
  case CancelStatus::NotFound: status = "not_found"; break;
  case CancelStatus::Ended:
    status = "ended";
    message = "This meeting's time has passed; it stays in vorma with its notes or action points.";
    break;
  case CancelStatus::Recorded:
    status = "recorded";
    message = "This meeting has been recorded and belongs to vorma now.";
    break;
  case CancelStatus::FromCalendar:
    status = "from_calendar";
    message = "This meeting comes from a calendar connected to vorma. Cancel it there.";
    break;
  case CancelStatus::KeptOpen:
    status = "kept";
    message = "The user has this meeting open in vorma, so it stays. Tell the user it was "
              "cancelled so they can delete it.";
    break;
  case CancelStatus::KeptContent:
    status = "kept";
    message = "This meeting has notes or action points on it, so it stays in vorma and will "
              "still come up when it starts. Tell the user it was cancelled so they can delete it.";
    break;
  case CancelStatus::Cancelled: status = "cancelled"; break;
  }
  std::vector<ToolEffect> effects;
  if (outcome->status == CancelStatus::Cancelled)
    effects.push_back(effect::Gone{*outcome->meeting_id, {DbDomain::Upcoming, DbDomain::Meetings}});
  Json result = {{"meetingId", nullable(outcome->meeting_id)},
                 {"message", nullable(message)},
                 {"status", status}};
  return ToolOutcome::success(structured_result(std::move(result)), std::move(effects));
}

} // namespace vorma::app::mcp_server
