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

#include "app/calendar/attendees.h"
#include "app/content/notes.h"
#include "app/meetings/meeting.h"
#include "app/speaker/store/speakers.h"
#include "app/transcript/segments.h"
#include "app/transcript/transcript_commands.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::transcript {

struct MeetingDetail {
  meetings::Meeting meeting;
  std::vector<Segment> segments; // in start order
  std::vector<calendar::MeetingAttendee> attendees;
  std::string meeting_id;
  std::uint64_t segment_count = 0;
  std::uint64_t speaker_count = 0; // distinct speakers of the lines; participants not counted
  std::uint64_t word_count = 0;    // runs of characters between Unicode white space
  std::vector<speaker::store::Speaker> speakers; // of the lines and the participant list, as found
  std::vector<content::NoteRecord> notes;
};

// Nothing when no meeting has the id. The reads are not one snapshot: a write
// between them may show in one part only. A speaker row that does not map is
// logged ("Skipping malformed speaker row: {}") and left out. Failures: each
// read's own text, "Failed to prepare speaker lookup: {}", "Failed to query
// speakers for meeting: {}". Blocking.
Result<std::optional<MeetingDetail>> get_meeting_detail(database::DbPool& pool,
                                                        std::string_view meeting_id);

// [{"id":..,"label":..,"notes":..,"color":..},...]; "[]" when empty.
OrderedJson serialize_speaker_list(std::span<const speaker::store::Speaker> speakers);

} // namespace vorma::app::transcript
