/*
 * Turns a meeting's loaded data into indented JSON text. The basic fields are written every time,
 * with null for a missing value, while optional parts are left out when switched off or empty, so
 * a receiver has to tell null from absent. Small helpers convert times, optional texts and speaker
 * ids; action points and transcript resolve speakers through the same label lookup.
 */
#include "app/export/webhook_payload.h"

#include <cmath>
#include <cstdlib>
#include <map>

#include <fmt/core.h>

#include "app/export/local_time.h"
#include "app/llm/think_tags.h"
#include "app/text/unicode.h"
#include "vorma-core/json.h"

namespace vorma::app::exports {

namespace {

// `Json` keeps its keys in byte order, which is the document's order.
using settings::JsonDateFormat;

// JSON has no NaN or infinity, so such a number becomes null.
Json finite_or_null(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

// RFC 3339 in the computer's local time zone, whole seconds, numeric offset
// (+00:00, never Z).
std::string local_rfc3339(double seconds) {
  const LocalStart local = local_start(seconds);
  const long offset_minutes = local.offset_seconds / 60;
  // The sign is taken before the split, so it appears once: -12600 s is -210 minutes, magnitude
  // 210, written -03:30. An offset of -1800 s keeps its sign as -00:30, which an hour of 0 could
  // not carry.
  const long magnitude = std::labs(offset_minutes);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", local.year, local.month,
                     local.day, local.hour, local.minute, local.second,
                     offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

// The numeric form keeps fractions of a second, which the ISO form drops.
Json moment(double seconds, JsonDateFormat format) {
  if (format == JsonDateFormat::Iso8601) return local_rfc3339(seconds);
  return finite_or_null(seconds);
}

Json optional_moment(const std::optional<double>& seconds, JsonDateFormat format) {
  return seconds ? moment(*seconds, format) : Json(nullptr);
}

template <class T> Json text_or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Speaker id to label, for labelled participants only; a repeated id takes the later label.
std::map<std::string, std::string> participant_labels(const DocumentSource& source) {
  std::map<std::string, std::string> labels;
  // A repeated id without a label leaves an earlier label in place.
  for (const auto& participant : source.participants)
    if (participant.label) labels[participant.id] = *participant.label;
  return labels;
}

Json label_of(const std::map<std::string, std::string>& labels,
              const std::optional<std::string>& speaker_id) {
  // No speaker and a speaker without a label both give null.
  if (!speaker_id) return nullptr;
  const auto found = labels.find(*speaker_id);
  return found == labels.end() ? Json(nullptr) : Json(found->second);
}

Json calendar_json(const calendar::CalendarBinding& binding, JsonDateFormat format) {
  // A braced list of pairs that each start with a string becomes a JSON object. Its five keys are
  // present even when their values are null.
  return Json{{"eventId", binding.calendar_event_id},
              {"meetingUrl", text_or_null(binding.meeting_url)},
              {"scheduledStart", optional_moment(binding.scheduled_start_at, format)},
              {"seriesId", text_or_null(binding.recurring_series_id)},
              {"source", text_or_null(binding.calendar_source)}};
}

Json action_points_json(const std::vector<content::ActionPoint>& points,
                        const std::map<std::string, std::string>& labels) {
  Json list = Json::array();
  for (const auto& point : points) {
    Json assignee = label_of(labels, point.assignee_speaker_id);
    // The speaker's label comes first, then the raw name with outer blanks removed, then null. A
    // raw name of blanks alone counts as missing.
    if (assignee.is_null() && point.assignee_name_raw) {
      const std::string_view name = text::unicode_trim(*point.assignee_name_raw);
      if (!name.empty()) assignee = std::string(name);
    }
    list.push_back(Json{{"assignee", std::move(assignee)},
                        {"description", point.description},
                        {"status", point.status}});
  }
  return list;
}

Json transcript_json(const std::vector<transcript::Segment>& segments,
                     const std::map<std::string, std::string>& labels, bool timestamps) {
  Json list = Json::array();
  for (const auto& segment : segments) {
    Json entry{{"source", segment.source},
               {"speaker", label_of(labels, segment.speaker_id)},
               {"text", segment.text}};
    // Without timestamps the two keys are absent, not null.
    if (timestamps) {
      entry["startTime"] = finite_or_null(segment.start_time);
      entry["endTime"] = finite_or_null(segment.end_time);
    }
    list.push_back(std::move(entry));
  }
  return list;
}

} // namespace

std::string build_webhook_payload(const DocumentSource& source,
                                  const settings::JsonPayloadSections& sections,
                                  settings::JsonDateFormat date_format) {
  const meetings::Meeting& meeting = source.meeting;
  Json document = Json::object();
  document["id"] = meeting.id;
  document["title"] = text_or_null(meeting.title);
  document["startedAt"] = moment(meeting.started_at, date_format);
  document["endedAt"] = optional_moment(meeting.ended_at, date_format);
  document["participants"] = source.participant_names;

  if (source.link_state && source.link_state->binding)
    document["calendar"] = calendar_json(*source.link_state->binding, date_format);

  if (sections.tags && !source.tags.empty()) {
    Json names = Json::array();
    for (const auto& tag : source.tags)
      names.push_back(tag.name);
    document["tags"] = std::move(names);
  }

  // Written only for a positive length: 100 to 160.5 gives 60.5, while an end equal to the start
  // gives no key. A NaN difference fails the comparison and is left out too.
  if (meeting.ended_at && *meeting.ended_at - meeting.started_at > 0)
    document["durationSeconds"] = finite_or_null(*meeting.ended_at - meeting.started_at);

  if (sections.notes && meeting.human_notes) {
    const std::string_view notes = text::unicode_trim(*meeting.human_notes);
    if (!notes.empty()) document["notes"] = std::string(notes);
  }

  if (sections.summary && source.summary) {
    // The stripped text needs a name of its own because the trimmed view below points into it.
    // Trimming comes second, as removing a block can leave blanks at the edges; a summary with
    // nothing else in it is omitted.
    const std::string stripped = llm::strip_think_tags(source.summary->content);
    const std::string_view summary = text::unicode_trim(stripped);
    if (!summary.empty()) document["summary"] = std::string(summary);
  }

  if (sections.action_points && source.action_points && !source.action_points->empty())
    document["actionPoints"] =
        action_points_json(*source.action_points, participant_labels(source));

  if (sections.chapters && source.chapters && !source.chapters->empty()) {
    Json chapters = Json::array();
    for (const auto& chapter : *source.chapters)
      chapters.push_back(Json{{"timestamp", chapter.timestamp}, {"title", chapter.title}});
    document["chapters"] = std::move(chapters);
  }

  if (sections.transcript && !source.segments.empty())
    document["transcript"] =
        transcript_json(source.segments, participant_labels(source), sections.timestamps);

  // Indents by two spaces and leaves non-ASCII characters unescaped. If serialising still throws,
  // the caller gets an empty object, which is valid JSON, and no exception.
  try {
    // Stored texts are UTF-8; a stray invalid byte becomes U+FFFD rather
    // than costing the whole document.
    return document.dump(2, ' ', false, Json::error_handler_t::replace);
  } catch (const Json::exception&) {
    return "{}";
  }
}

} // namespace vorma::app::exports
