#include "app/meetings/meeting_merge.h"

namespace vorma::app::meetings {

// Placeholder until the merge is built.
Status absorb_meeting(database::DbPool&, std::string_view, std::string_view) {
  return fail("absorb_meeting is not built yet");
}

} // namespace vorma::app::meetings
