#include "app/meetings/meeting_split.h"

namespace vorma::app::meetings {

// Placeholder until the split is built.
Result<SplitMeetings> split_meeting_at_segment(database::DbPool&, std::string_view,
                                               std::string_view) {
  return fail("split_meeting_at_segment is not built yet");
}

} // namespace vorma::app::meetings
