// The front end's view of the excluded-attendee patterns at work: what a
// pattern list would remove from the library, and removing it.
//
//   {"calendar_scan_excluded", 22, CommandMode::Async, calendar_scan_excluded_command},
//   {"calendar_delete_excluded", 22, CommandMode::Async, calendar_delete_excluded_command},
#pragma once

#include "app/commands/command_context.h"

namespace vorma::app::calendar {

// `patterns` (texts): {"speakers", "attendeeRowCount"}; only blanks scan
// nothing. Failures: the scan's texts, "scan_excluded task panicked: {}".
CommandResult calendar_scan_excluded_command(CommandContext& call);

// `patterns` (texts): {"speakersDeleted", "attendeeRowsDeleted"}. The deleted
// speakers leave both live matchers, and `db:invalidated` names meetings,
// upcoming, speakers, meetingChrome, transcript and activity. Failures, after
// which nothing changed: "Refusing to purge with an empty pattern list", the
// purge's texts, "calendar_delete_excluded task panicked: {}".
CommandResult calendar_delete_excluded_command(CommandContext& call);

} // namespace vorma::app::calendar
