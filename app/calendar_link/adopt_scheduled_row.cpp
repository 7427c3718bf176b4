// A recording taking over what the user prepared on an event's scheduled row.
#include <string>
#include <string_view>

#include "app/calendar_link/meetings_calendar_link.h"
#include "app/database/connection.h"
#include "app/text/unicode.h"

namespace vorma::app::calendar_link {
using database::Connection;

namespace {

bool is_blank(std::string_view text) { return text::unicode_trim(text).empty(); }

// The statements run in this order, each with ?1 = the recording and ?2 = the
// scheduled row. The OR IGNORE forms leave a duplicate on the scheduled row,
// where the caller's delete of that row cascades it away.
struct AdoptStep {
  std::string_view sql;
  std::string_view failure;
};
constexpr AdoptStep kAdoptSteps[] = {
    {"UPDATE note SET meetingId = ?1 WHERE meetingId = ?2",
     "Failed to adopt scheduled row's notes"},
    {"UPDATE OR IGNORE meeting_tag SET meetingId = ?1 WHERE meetingId = ?2",
     "Failed to adopt scheduled row's tags"},
    {"UPDATE action_point SET sourceMeetingId = ?1 WHERE sourceMeetingId = ?2",
     "Failed to adopt scheduled row's action points"},
    {"UPDATE OR IGNORE action_point_meeting SET meetingId = ?1 WHERE meetingId = ?2",
     "Failed to adopt scheduled row's action point links"},
    // The recording's own invitees, if it has any, are the better list.
    {"UPDATE meeting_attendee SET meetingId = ?1 WHERE meetingId = ?2 AND NOT EXISTS "
     "(SELECT 1 FROM meeting_attendee WHERE meetingId = ?1)",
     "Failed to adopt scheduled row's attendees"},
    {"UPDATE OR IGNORE meeting_participant SET meetingId = ?1 WHERE meetingId = ?2",
     "Failed to adopt scheduled row's participants"},
    // A choice the recording already made wins over the scheduled row's.
    {"UPDATE meeting SET "
     "autoSummarize = COALESCE(autoSummarize, (SELECT autoSummarize FROM meeting WHERE id = ?2)), "
     "summaryProfileId = COALESCE(summaryProfileId, "
     "(SELECT summaryProfileId FROM meeting WHERE id = ?2)), "
     "summaryPromptId = COALESCE(summaryPromptId, "
     "(SELECT summaryPromptId FROM meeting WHERE id = ?2)), "
     "agentWorkspaceId = COALESCE(agentWorkspaceId, "
     "(SELECT agentWorkspaceId FROM meeting WHERE id = ?2)) WHERE id = ?1",
     "Failed to adopt scheduled row's summary choices"},
};

constexpr std::string_view kReadNotes = "SELECT humanNotes FROM meeting WHERE id = ?1";

// A meeting's free-form notes; a missing row is a failure.
Result<std::optional<std::string>> read_freeform_notes(Connection& conn,
                                                       std::string_view meeting_id) {
  VORMA_ASSIGN_OR_RETURN(auto notes,
                         query_value<std::optional<std::string>>(conn, kReadNotes, meeting_id));
  if (!notes) return fail("Query returned no rows");
  return std::move(*notes);
}

} // namespace

std::string merge_freeform_notes(std::string_view first, std::string_view second) {
  const bool keep_first = !is_blank(first);
  const bool keep_second = !is_blank(second);
  if (keep_first && keep_second) {
    const std::string_view trimmed = text::unicode_trim(second);
    const std::string_view second_start = second.substr(trimmed.data() - second.data());
    std::string merged(text::unicode_trim_end(first));
    merged += "\n\n";
    merged += second_start;
    return merged;
  }
  if (keep_first) return std::string(first);
  if (keep_second) return std::string(second);
  return {};
}

Status adopt_scheduled_row(Connection& conn, std::string_view recording_id,
                           std::string_view scheduled_id) {
  for (const AdoptStep& step : kAdoptSteps) {
    if (auto done = run_statement(conn, step.sql, recording_id, scheduled_id); !done)
      return fail("{}: {}", step.failure, done.error().message);
  }

  auto scheduled_notes = read_freeform_notes(conn, scheduled_id);
  if (!scheduled_notes)
    return fail("Failed to read scheduled row's freeform notes: {}",
                scheduled_notes.error().message);
  if (!*scheduled_notes || is_blank(**scheduled_notes)) return {};

  auto own_notes = read_freeform_notes(conn, recording_id);
  if (!own_notes)
    return fail("Failed to read meeting freeform notes: {}", own_notes.error().message);
  const std::string merged =
      merge_freeform_notes(own_notes->value_or(std::string()), **scheduled_notes);
  if (auto written = run_statement(conn, "UPDATE meeting SET humanNotes = ?2 WHERE id = ?1",
                                   recording_id, merged);
      !written)
    return fail("Failed to adopt scheduled row's freeform notes: {}", written.error().message);
  return {};
}

} // namespace vorma::app::calendar_link
