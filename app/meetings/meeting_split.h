// Cutting an ended meeting in two at the start of one of its lines: the line
// and everything after it become a new meeting titled "New recording", with
// their times re-based, the chapters divided and the people lists copied. One
// transaction on the writer; the audio files follow in the split command.
//
//   auto halves = split_meeting_at_segment(pool, meeting_id, segment_id);
//   if (!halves) return halves.error();           // the library is unchanged
//   split_audio(..., halves->original.id, halves->created.id, cut);
#pragma once

#include <string_view>

#include "app/meetings/meeting.h"
#include "vorma-core/error.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::meetings {

struct SplitMeetings {
  Meeting original; // both re-read inside the transaction
  Meeting created;
};

// Failures (nothing of the split remains): "Meeting {} not found: {}", "Can
// only split ended meetings", "Segment {} not found in meeting {}: {}",
// "Cannot split at the very first segment — there would be nothing before
// it", and one "Failed to …: {}" text per database step.
Result<SplitMeetings> split_meeting_at_segment(database::DbPool& pool, std::string_view meeting_id,
                                               std::string_view segment_id);

} // namespace vorma::app::meetings
