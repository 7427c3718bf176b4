#include "app/calendar/connect_oauth.h"

namespace vorma::app::calendar {

CommandResult calendar_connect_oauth_command(CommandContext&) { return fail("not built yet"); }

} // namespace vorma::app::calendar
