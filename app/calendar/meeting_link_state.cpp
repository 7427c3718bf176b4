#include "app/calendar/meeting_link_state.h"

namespace vorma::app::calendar {

Result<std::optional<MeetingLinkState>> read_meeting_link_state(database::Connection&,
                                                                std::string_view) {
  return fail("not built yet");
}

Result<std::optional<MeetingLinkState>> read_meeting_link_state(database::DbPool&,
                                                                std::string_view) {
  return fail("not built yet");
}

} // namespace vorma::app::calendar
