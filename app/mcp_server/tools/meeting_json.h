// The JSON shapes every MCP tool, resource and prompt of the bridge host
// shares: the meeting metadata object, the compact meeting entry of lists, the
// action point object, the chapter list, tag names, the three time texts
// (time stamp, duration, offset inside a recording), and the whole meeting as
// get-meeting answers it. Every object writes its keys in ascending byte order.
//
//   Json entry = meeting_entry_json(meeting, tags_for_meeting(tags, meeting.id));
//   std::string at = recording_offset_text(3725.9);                  // "1:02:05"
//   auto meeting = get_meeting_tool(db, McpSurface::Owner, id);      // nothing: no such meeting
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/content/action_points.h"
#include "app/content/chapters.h"
#include "app/content/summaries.h"
#include "app/content/tags.h"
#include "app/mcp_server/tools/tool_context.h"
#include "app/meetings/meeting.h"
#include "app/transcript/meeting_detail.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::mcp_server {

// --- Time texts (all take floating-point seconds) ---------------------------

struct CivilDate {
  std::int64_t year = 1970;
  unsigned month = 1; // 1..12
  unsigned day = 1;   // 1..31
  bool operator==(const CivilDate&) const = default;
};

// The proleptic Gregorian date of a day number (day 0 is 1970-01-01).
CivilDate civil_from_days(std::int64_t days);

// Seconds since the epoch as "YYYY-MM-DDTHH:MM:SS.mmmZ" (UTC; milliseconds
// truncated, never rounded; NaN reads as 0).
std::string iso_from_unix_secs(double seconds);

// "{m}m" below an hour, else "{h}h {m}m"; seconds never shown; negative or
// NaN reads as 0.
std::string duration_text(double seconds);

// "MM:SS" below an hour, else "H:MM:SS"; negative or NaN reads as 0.
std::string recording_offset_text(double seconds);

// --- Shapes ------------------------------------------------------------------

// The tags' names, in the given order.
Json tag_names(std::span<const content::Tag> tags);

// The meeting's tags in a map from `list_tags_for_meetings`; empty when the
// meeting is not in it.
std::span<const content::Tag> tags_for_meeting(const content::MeetingTags& tags,
                                               std::string_view meeting_id);

// The compact form of lists: contentKind, duration, endedAt, id, source,
// startedAt, state, tags, title.
Json meeting_entry_json(const meetings::Meeting& meeting, std::span<const content::Tag> tags);

// The metadata object: the entry's keys plus attendeeCount, attendees (the
// first 50), notes, speakers and stats. Any surface but the owner's sees no
// attendee e-mail address and no attendee name that contains '@'.
Json meeting_metadata_json(const transcript::MeetingDetail& detail,
                           std::span<const content::Tag> tags, McpSurface surface);

// The action point with its assignee's label, looked up on the writer only
// when the point has an assignee; a failed look-up reads as no label. The
// caller must not hold the writer.
Json action_point_json(database::DbPool& db, const content::ActionPoint& point);

// [{"timestamp", "title"}, ...] in stored order.
Json chapters_json(std::span<const content::ChapterRecord> chapters);

// --- Reads -------------------------------------------------------------------

// The newest "notes" summary of a meeting, told apart from a meeting that is
// not there at all.
struct LatestNotesSummary {
  bool meeting_found = false;
  std::optional<content::Summary> summary; // only when meeting_found
};

// Failures: the meeting read's or the summary read's text.
Result<LatestNotesSummary> latest_notes_summary(database::DbPool& db, std::string_view meeting_id);

// Everything about one meeting as get-meeting answers it: the metadata object
// with actionPoints, chapters, lineNotes, summary and, for an external
// reference "{calendar}:{id}", calendar and externalId. Nothing when no
// meeting has the id. The surface only shapes the attendees: whether the
// caller may see the meeting at all is the caller's check. A failure is the
// failing read's text (the caller answers it as an internal error); no
// partial object is given. Blocking.
Result<std::optional<Json>> get_meeting_tool(database::DbPool& db, McpSurface surface,
                                             std::string_view meeting_id);

} // namespace vorma::app::mcp_server
