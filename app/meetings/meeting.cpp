/*
 * Turns a meeting's database row into a Meeting and a Meeting into JSON. meeting_from_row fills
 * the struct by column position; from there to_json builds a value tree, while to_json_text writes
 * the same object straight into a string. The two JSON paths keep separate key lists,
 * write_meeting_keys and append_meeting_members, which have to change together. A small table
 * translates between MeetingState and its text, though rows and JSON carry the state as plain
 * text.
 */
#include "app/meetings/meeting.h"

#include <array>
#include <utility>

#include "app/database/connection.h"
#include "vorma-core/json.h"
#include "vorma-core/json_text.h"

namespace vorma::app::meetings {

namespace {

// Read in both directions, by meeting_state_text and parse_meeting_state. The size is spelled out,
// so a new state needs a new entry and a higher count.
constexpr std::array<std::pair<MeetingState, std::string_view>, 7> kStates{{
    {MeetingState::Scheduled, "scheduled"},
    {MeetingState::Starting, "starting"},
    {MeetingState::Recording, "recording"},
    {MeetingState::Processing, "processing"},
    {MeetingState::Crashed, "crashed"},
    {MeetingState::Restarting, "restarting"},
    {MeetingState::Ended, "ended"},
}};

// Reads position `index` into `out`, or stops the mapping with the column's error.
template <class T> Status read(const database::Statement& row, int index, T& out) {
  VORMA_ASSIGN_OR_RETURN(auto value, row.get<T>(index));
  out = std::move(value);
  return {};
}

} // namespace

std::string_view meeting_state_text(MeetingState state) {
  for (const auto& [value, text] : kStates)
    if (value == state) return text;
  // Reached only by a value that has no entry in kStates.
  return "ended";
}

// The match is exact, case included; an unknown text gives nullopt and not the "ended" that the
// other direction falls back to.
std::optional<MeetingState> parse_meeting_state(std::string_view text) {
  for (const auto& [value, name] : kStates)
    if (name == text) return value;
  return std::nullopt;
}

std::string_view content_kind_text(ContentKind kind) {
  return kind == ContentKind::Import ? "import" : "meeting";
}

std::optional<ContentKind> parse_content_kind(std::string_view text) {
  if (text == "meeting") return ContentKind::Meeting;
  if (text == "import") return ContentKind::Import;
  return std::nullopt;
}

Result<Meeting> meeting_from_row(const database::Statement& row) {
  Meeting m;
  Status s;
  // Positions follow kMeetingColumns; the first failure stops the mapping.
  (s = read(row, 0, m.id)) && (s = read(row, 1, m.title)) && (s = read(row, 2, m.started_at)) &&
      (s = read(row, 3, m.ended_at)) && (s = read(row, 4, m.state)) &&
      (s = read(row, 5, m.source)) && (s = read(row, 6, m.human_notes)) &&
      (s = read(row, 7, m.calendar_event_id)) && (s = read(row, 8, m.calendar_source)) &&
      (s = read(row, 9, m.meeting_url)) && (s = read(row, 10, m.mic_locked)) &&
      (s = read(row, 11, m.system_locked)) && (s = read(row, 12, m.detected_app)) &&
      (s = read(row, 13, m.recurring_series_id)) && (s = read(row, 14, m.keep_audio)) &&
      (s = read(row, 15, m.content_kind)) && (s = read(row, 16, m.source_filename)) &&
      (s = read(row, 17, m.source_size_bytes)) && (s = read(row, 18, m.source_sample_rate)) &&
      (s = read(row, 19, m.summary_profile_id)) && (s = read(row, 20, m.summary_prompt_id)) &&
      (s = read(row, 21, m.agent_workspace_id)) && (s = read(row, 22, m.auto_summarize)) &&
      (s = read(row, 23, m.skip_auto_record)) && (s = read(row, 24, m.conferencing_providers)) &&
      (s = read(row, 25, m.recorded_on)) && (s = read(row, 26, m.calendar_description));
  // s holds the first failed read, or the success of the last one. After a failure the half-filled
  // m is dropped.
  VORMA_TRY(s);
  return m;
}

// ordered_json keeps the order of insertion, so the order of these lines is the order of the keys
// in the output. It differs from the column order: skipAutoRecord is column 23 but follows
// keepAudio here. Absent values are passed through optional_json, so their keys are still
// assigned.
void write_meeting_keys(nlohmann::ordered_json& j, const Meeting& m) {
  j["id"] = m.id;
  j["title"] = optional_json(m.title);
  j["startedAt"] = m.started_at;
  j["endedAt"] = optional_json(m.ended_at);
  j["state"] = m.state;
  j["source"] = m.source;
  j["humanNotes"] = optional_json(m.human_notes);
  j["calendarEventId"] = optional_json(m.calendar_event_id);
  j["calendarSource"] = optional_json(m.calendar_source);
  j["meetingUrl"] = optional_json(m.meeting_url);
  j["micLocked"] = m.mic_locked;
  j["systemLocked"] = m.system_locked;
  j["detectedApp"] = optional_json(m.detected_app);
  j["recurringSeriesId"] = optional_json(m.recurring_series_id);
  j["keepAudio"] = m.keep_audio;
  j["skipAutoRecord"] = m.skip_auto_record;
  j["summaryProfileId"] = optional_json(m.summary_profile_id);
  j["summaryPromptId"] = optional_json(m.summary_prompt_id);
  j["agentWorkspaceId"] = optional_json(m.agent_workspace_id);
  j["autoSummarize"] = optional_json(m.auto_summarize);
  j["contentKind"] = m.content_kind;
  j["sourceFilename"] = optional_json(m.source_filename);
  j["sourceSizeBytes"] = optional_json(m.source_size_bytes);
  j["sourceSampleRate"] = optional_json(m.source_sample_rate);
  j["recordedOn"] = optional_json(m.recorded_on);
  j["calendarDescription"] = optional_json(m.calendar_description);
}

void to_json(nlohmann::ordered_json& j, const Meeting& m) {
  // Starts from a new object, so nothing that j held before remains.
  j = nlohmann::ordered_json::object();
  write_meeting_keys(j, m);
}

void to_json(nlohmann::ordered_json& j, const LibraryMeeting& m) {
  j = nlohmann::ordered_json::object();
  write_meeting_keys(j, m.meeting);
  // The one key a library meeting has beyond the plain ones; it comes last, as in the text form.
  j["unassignedMinutes"] = optional_json(m.unassigned_minutes);
}

namespace {

// The text forms are written straight into one buffer rather than through a
// value tree: the library list runs to thousands of rows, and building the
// tree cost several times the read. The keys, their order and every value's
// text are those of the `to_json` forms above. Each member is written with a
// comma after it; an object's last comma becomes its closing brace.

void put_key(std::string& out, std::string_view key) {
  out += '"';
  out += key;
  out += "\":";
}

void put(std::string& out, std::string_view key, const std::string& value) {
  put_key(out, key);
  append_json_string(out, value);
  out += ',';
}

// An absent text is written as null, which keeps it distinct from an empty one, written as "".
void put(std::string& out, std::string_view key, const std::optional<std::string>& value) {
  put_key(out, key);
  if (value)
    append_json_string(out, *value);
  else
    out += "null";
  out += ',';
}

void put(std::string& out, std::string_view key, double value) {
  put_key(out, key);
  append_json_number(out, value);
  out += ',';
}

void put(std::string& out, std::string_view key, const std::optional<double>& value) {
  put_key(out, key);
  if (value)
    append_json_number(out, *value);
  else
    out += "null";
  out += ',';
}

void put(std::string& out, std::string_view key, const std::optional<std::int64_t>& value) {
  put_key(out, key);
  if (value)
    append_json_integer(out, *value);
  else
    out += "null";
  out += ',';
}

// A string literal passed as the value would land here, because a pointer converts to bool in
// preference to std::string. Pass text as std::string.
void put(std::string& out, std::string_view key, bool value) {
  put_key(out, key);
  out += value ? "true," : "false,";
}

void put(std::string& out, std::string_view key, const std::optional<bool>& value) {
  put_key(out, key);
  // Presence is tested first, so a stored false is written as false and only an absent value as
  // null.
  out += value ? (*value ? "true," : "false,") : "null,";
}

// The 26 meeting keys.
void append_meeting_members(std::string& out, const Meeting& m) {
  put(out, "id", m.id);
  put(out, "title", m.title);
  put(out, "startedAt", m.started_at);
  put(out, "endedAt", m.ended_at);
  put(out, "state", m.state);
  put(out, "source", m.source);
  put(out, "humanNotes", m.human_notes);
  put(out, "calendarEventId", m.calendar_event_id);
  put(out, "calendarSource", m.calendar_source);
  put(out, "meetingUrl", m.meeting_url);
  put(out, "micLocked", m.mic_locked);
  put(out, "systemLocked", m.system_locked);
  put(out, "detectedApp", m.detected_app);
  put(out, "recurringSeriesId", m.recurring_series_id);
  put(out, "keepAudio", m.keep_audio);
  put(out, "skipAutoRecord", m.skip_auto_record);
  put(out, "summaryProfileId", m.summary_profile_id);
  put(out, "summaryPromptId", m.summary_prompt_id);
  put(out, "agentWorkspaceId", m.agent_workspace_id);
  put(out, "autoSummarize", m.auto_summarize);
  put(out, "contentKind", m.content_kind);
  put(out, "sourceFilename", m.source_filename);
  put(out, "sourceSizeBytes", m.source_size_bytes);
  put(out, "sourceSampleRate", m.source_sample_rate);
  put(out, "recordedOn", m.recorded_on);
  put(out, "calendarDescription", m.calendar_description);
}

void append_meeting(std::string& out, const Meeting& m) {
  out += '{';
  append_meeting_members(out, m);
  // Overwrites the comma after the last member: `..."calendarDescription":null,` ends as
  // `..."calendarDescription":null}`. This relies on at least one member having been written;
  // otherwise the opening brace would be lost.
  out.back() = '}';
}

void append_meeting(std::string& out, const LibraryMeeting& m) {
  out += '{';
  append_meeting_members(out, m.meeting);
  // Naming std::optional<std::int64_t> selects the integer form of put. Without a value the key is
  // still written, with null.
  put(out, "unassignedMinutes",
      m.unassigned_minutes ? std::optional<std::int64_t>(*m.unassigned_minutes) : std::nullopt);
  out.back() = '}';
}

// The keys, punctuation and numbers of one row are about this many bytes; its
// texts come on top.
constexpr std::size_t kRowBytes = 480;

std::size_t text_bytes(const std::optional<std::string>& text) { return text ? text->size() : 0; }

// Used only to reserve memory. Escaping can make a text longer than its size counted here; the
// string then grows as it is written, which costs time but does not change the result.
std::size_t estimated_bytes(const Meeting& m) {
  return kRowBytes + m.id.size() + m.state.size() + m.source.size() + m.content_kind.size() +
         text_bytes(m.title) + text_bytes(m.human_notes) + text_bytes(m.calendar_event_id) +
         text_bytes(m.calendar_source) + text_bytes(m.meeting_url) + text_bytes(m.detected_app) +
         text_bytes(m.recurring_series_id) + text_bytes(m.summary_profile_id) +
         text_bytes(m.summary_prompt_id) + text_bytes(m.agent_workspace_id) +
         text_bytes(m.source_filename) + text_bytes(m.recorded_on) +
         text_bytes(m.calendar_description);
}

// The extra unassignedMinutes member is left to the allowance in kRowBytes.
std::size_t estimated_bytes(const LibraryMeeting& m) { return estimated_bytes(m.meeting); }

// The element type picks the overloads of estimated_bytes and append_meeting, so another row type
// needs one of each. Adding up the estimates first means the rows are walked twice, but the buffer
// seldom has to move while it fills.
template <class T> std::string array_text(std::span<const T> items) {
  // The two brackets.
  std::size_t estimate = 2;
  for (const auto& item : items)
    estimate += estimated_bytes(item);
  std::string out;
  out.reserve(estimate);
  out += '[';
  for (const auto& item : items) {
    append_meeting(out, item);
    out += ',';
  }
  // With no items the last character is the opening bracket, so the closing one is appended and
  // gives "[]". Otherwise it replaces the last comma: "[{...},{...}," becomes "[{...},{...}]".
  if (items.empty())
    out += ']';
  else
    out.back() = ']';
  return out;
}

} // namespace

std::string to_json_text(const Meeting& meeting) {
  std::string out;
  out.reserve(estimated_bytes(meeting));
  append_meeting(out, meeting);
  return out;
}

std::string to_json_text(std::span<const Meeting> meetings) { return array_text(meetings); }

// Differs from the form above by the unassignedMinutes key at the end of each object.
std::string to_json_text(std::span<const LibraryMeeting> meetings) { return array_text(meetings); }

} // namespace vorma::app::meetings
