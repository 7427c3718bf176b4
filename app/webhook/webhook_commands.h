// The settings screen's test of a web hook: one attempt, five seconds.
#pragma once

#include "app/commands/command_context.h"

namespace vorma::app::webhook {

CommandResult webhook_test_command(CommandContext& call);

} // namespace vorma::app::webhook
