// The meeting record: one row of table `meeting` in memory, the select list
// every meeting query starts with, the row mapping, and the JSON form the front
// end and the other subsystems see (26 camelCase keys, always present, null
// when absent, in a fixed order).
//
//   auto stmt = conn.prepare_cached(fmt::format("SELECT {} FROM meeting WHERE id = ?1",
//                                               kMeetingColumns));
//   ...
//   auto meeting = meeting_from_row(*stmt);
//   std::string json = to_json_text(*meeting);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "vorma-core/error.h"

namespace vorma::app::database {
class Statement;
}

namespace vorma::app::meetings {

// The states of a meeting row, stored as their lower-case text.
enum class MeetingState { Scheduled, Starting, Recording, Processing, Crashed, Restarting, Ended };

// "scheduled", "starting", "recording", "processing", "crashed", "restarting", "ended".
std::string_view meeting_state_text(MeetingState state);
// The state a stored text names, or nothing for any other text.
std::optional<MeetingState> parse_meeting_state(std::string_view text);

// What a row holds: a meeting, or an imported file not (yet) made one.
enum class ContentKind { Meeting, Import };

// "meeting" or "import".
std::string_view content_kind_text(ContentKind kind);
std::optional<ContentKind> parse_content_kind(std::string_view text);

// The select list of every query that yields meetings; its order is the
// positional contract of `meeting_from_row` (0 is id, 26 is calendarDescription).
inline constexpr std::string_view kMeetingColumns =
    "id, title, startedAt, endedAt, state, source, humanNotes, calendarEventId, "
    "calendarSource, meetingUrl, micLocked, systemLocked, detectedApp, recurringSeriesId, "
    "keepAudio, contentKind, sourceFilename, sourceSizeBytes, sourceSampleRate, "
    "summaryProfileId, summaryPromptId, agentWorkspaceId, autoSummarize, skipAutoRecord, "
    "conferencingProviders, recordedOn, calendarDescription";
inline constexpr int kMeetingColumnCount = 27;

// Fields in the order of their JSON keys. `state`, `source` and `contentKind`
// carry the stored text unchanged, whatever it is.
struct Meeting {
  std::string id;
  std::optional<std::string> title;
  double started_at = 0;
  std::optional<double> ended_at;
  std::string state;
  std::string source;
  std::optional<std::string> human_notes;
  std::optional<std::string> calendar_event_id;
  std::optional<std::string> calendar_source;
  std::optional<std::string> meeting_url;
  bool mic_locked = false;
  bool system_locked = false;
  std::optional<std::string> detected_app;
  std::optional<std::string> recurring_series_id;
  bool keep_audio = false;
  bool skip_auto_record = false;
  std::optional<std::string> summary_profile_id;
  std::optional<std::string> summary_prompt_id;
  std::optional<std::string> agent_workspace_id;
  std::optional<bool> auto_summarize;
  std::string content_kind;
  std::optional<std::string> source_filename;
  std::optional<std::int64_t> source_size_bytes;
  std::optional<std::int64_t> source_sample_rate;
  std::optional<std::string> recorded_on;
  std::optional<std::string> calendar_description;
  // Kept for code that reads it in memory; never part of any JSON form.
  std::optional<std::string> conferencing_providers;

  bool operator==(const Meeting&) const = default;
};

// One row of the library list: a meeting and, when the meeting has enough
// unattributed talk to be worth pointing out, its minutes of it.
struct LibraryMeeting {
  Meeting meeting;
  std::optional<std::uint32_t> unassigned_minutes;

  bool operator==(const LibraryMeeting&) const = default;
};

// Maps the current row of a statement whose select list starts with
// `kMeetingColumns`. Fails with the first column that does not convert (a NULL
// in a required text, flag or startedAt; a storage class the column does not
// take; text that is not UTF-8; fewer than 27 columns). Columns past 26 are not read.
Result<Meeting> meeting_from_row(const database::Statement& row);

// The JSON forms: compact, every key present, absent values as null,
// non-finite numbers as null. Records that extend a meeting write its keys
// first, flat in their own object.
void to_json(nlohmann::ordered_json& json, const Meeting& meeting);
void to_json(nlohmann::ordered_json& json, const LibraryMeeting& meeting);
// Writes the meeting's 26 keys into an existing object, for records that extend it.
void write_meeting_keys(nlohmann::ordered_json& object, const Meeting& meeting);

// The same forms as compact text, written without building the value: byte
// for byte the dump of `to_json`'s value.
std::string to_json_text(const Meeting& meeting);
std::string to_json_text(std::span<const Meeting> meetings);
std::string to_json_text(std::span<const LibraryMeeting> meetings);

} // namespace vorma::app::meetings
