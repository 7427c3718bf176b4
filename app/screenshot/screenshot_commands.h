// The screenshot commands of the meeting view and the overlay page: region
// capture (begin, finalise, cancel), paste of image bytes, delete, and showing
// the media folder.
//
//   {"screenshot_begin_capture", 16, Async, screenshot::screenshot_begin_capture_command},
//   {"screenshot_cancel_region", 16, Sync, screenshot::screenshot_cancel_region_command},
#pragma once

#include "app/commands/command_result.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::screenshot {

// `meetingId`: the capture id of the new capture (see open_screenshot_overlays).
CommandResult screenshot_begin_capture_command(CommandContext& call);
// `captureId`, `monitorId`, `region` {x, y, width, height}: the screenshot object.
CommandResult screenshot_finalize_region_command(CommandContext& call);
// `captureId`: null, whether or not that capture was in flight.
CommandResult screenshot_cancel_region_command(CommandContext& call);
// `meetingId`, `bytes` (array of 0..255): the screenshot object. Refuses an
// empty payload ("screenshot_paste_empty_payload") and one over 32 MiB.
CommandResult screenshot_persist_from_bytes_command(CommandContext& call);
// `screenshotId` (checked as a UUID): null; db:invalidated when a row went.
CommandResult screenshot_delete_command(CommandContext& call);
// `meetingId`: null once the file browser shows the media folder; fails with
// "No media for meeting {id}" when the meeting has no screenshot.
CommandResult media_open_folder_command(CommandContext& call);

} // namespace vorma::app::screenshot
