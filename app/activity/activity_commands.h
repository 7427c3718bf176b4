// The settings screen's activity log commands: list a page of one kind's rows
// and clear every row of a kind.
//
//   {"activity_list", 17, Async, &activity::activity_list_command},
//   {"activity_clear", 17, Async, &activity::activity_clear_command},
#pragma once

#include "app/activity/activity_entry.h"
#include "app/commands/command_result.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::activity {

// The `kind` argument: "llm" or "mcp", also in the one-key object form
// {"llm": null}. Errors are the decoder's: "unknown variant `x`, expected
// `llm` or `mcp`", "invalid type: integer `3`, expected enum ActivityKind".
Result<ActivityKind> activity_kind_from_json(const Json& value);

// `kind`, `cursorStartedAt` (number or null), `cursorId` (integer or null):
// answers up to 100 rows, newest first; the cursor counts only when both
// halves are given. Emits nothing.
CommandResult activity_list_command(CommandContext& call);

// `kind`: deletes that kind's rows and answers null; `db:invalidated` with
// "activity" follows a successful delete only.
CommandResult activity_clear_command(CommandContext& call);

} // namespace vorma::app::activity
