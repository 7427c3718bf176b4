// The call-app list the settings page shows (what the system knows about each
// call app, the user's own apps, the ignored entries and the programs seen on
// the microphone), and the program picker that tells what a chosen program is.
//
//   {"call_apps_list", 10, Async, &call_apps_list_command},
//   {"call_apps_pick", 10, Async, &call_apps_pick_command},
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "app/commands/command_context.h"
#include "app/commands/command_reply.h"
#include "app/commands/command_result.h"
#include "app/recording/known_call_apps.h"
#include "app/settings/settings_call_apps.h"
#include "vorma-core/json.h"

namespace vorma::app::recording {

// A program the microphone monitor has seen holding the microphone.
struct SeenApp {
  std::string id;
  double last_seen = 0; // Unix milliseconds of the last change of `live`
  bool live = false;    // holds the microphone now
};

// The list: "seen", "apps", "builtIn", "ignored" and "overall".
OrderedJson call_apps_list_json(std::span<const SeenApp> seen, const KnownAppsView& view,
                                const settings::CallAppsSettings& call_apps);

// What the program at `chosen` is: {"kind":"new"|"known"|"ignored"|"unreadable", ...}.
// Fails when its file name is not text that JSON can carry.
Result<OrderedJson> picked_program_json(const KnownAppsView& view,
                                        const std::filesystem::path& chosen);

// The call-app list, built on the blocking pool.
CommandResult call_apps_list_command(CommandContext& call);

// Opens "Add a meeting app" over the main window; the picked program's kind,
// or null when cancelled. Stores nothing. Answers when the dialog closes.
void call_apps_pick_command(CommandContext& call, CommandReply reply);

} // namespace vorma::app::recording
