/*
 * Answers the conferencing provider command with a fixed list, ignoring its context.
 */
#include "app/calendar/calendar_commands.h"

namespace vorma::app::calendar {

CommandResult calendar_list_conferencing_providers_command(CommandContext&) {
  return Json::array({"meet", "zoom", "teams"});
}

} // namespace vorma::app::calendar
