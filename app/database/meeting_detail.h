// One meeting gathered for the outside readers (the MCP meeting read, the
// document export): its row, every line, the speakers heard or listed as
// participants, its notes and calendar attendees, and three counts. Also the
// JSON form of a list of speakers.
//
//   auto detail = get_meeting_detail(pool, meeting_id);   // blocking
//   if (detail && *detail) use((*detail)->word_count);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/database/attendees.h"
#include "app/database/meeting.h"
#include "app/database/notes.h"
#include "app/database/segments.h"
#include "app/database/transcript_commands.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::database {

class DbPool;

struct MeetingDetail {
  Meeting meeting;
  std::vector<Segment> segments; // in start order
  std::vector<MeetingAttendee> attendees;
  std::string meeting_id;
  std::uint64_t segment_count = 0;
  std::uint64_t speaker_count = 0; // distinct speakers of the lines; participants not counted
  std::uint64_t word_count = 0;    // runs of characters between Unicode white space
  std::vector<Speaker> speakers;   // of the lines and the participant list, as found
  std::vector<NoteRecord> notes;
};

// Nothing when no meeting has the id. The reads are not one snapshot: a write
// between them may show in one part only. A speaker row that does not map is
// logged ("Skipping malformed speaker row: {}") and left out. Failures: each
// read's own text, "Failed to prepare speaker lookup: {}", "Failed to query
// speakers for meeting: {}", "Failed to list participants of meeting {id}: {}".
// Blocking.
Result<std::optional<MeetingDetail>> get_meeting_detail(DbPool& pool, std::string_view meeting_id);

// The speaker ids listed as the meeting's participants, in no set order.
Result<std::vector<std::string>> meeting_participant_ids(DbPool& pool, std::string_view meeting_id);

// [{"id":..,"label":..,"notes":..,"color":..},...]; "[]" when empty.
OrderedJson serialize_speaker_list(std::span<const Speaker> speakers);

} // namespace vorma::app::database
