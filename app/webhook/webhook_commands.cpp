#include "app/webhook/webhook_commands.h"

namespace vorma::app::webhook {

CommandResult webhook_test_command(CommandContext&) { return fail("not built yet"); }

} // namespace vorma::app::webhook
