// Backfilling a folder: one folder action over every ended meeting of the
// library, one after another, with `export:batch-progress` events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/commands/command_context.h"
#include "app/frame/app_handle.h"

namespace vorma::app::exports {

struct BatchProgress {
  std::string action_id;
  std::uint32_t completed = 0;
  std::uint32_t total = 0;
  std::optional<std::string> last_meeting_id;
};

// Sends one `export:batch-progress`; a failed send is ignored.
void emit_batch_progress(AppHandle& app, const BatchProgress& progress);

CommandResult export_batch_command(CommandContext& call);

} // namespace vorma::app::exports
