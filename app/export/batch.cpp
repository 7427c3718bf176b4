#include "app/export/batch.h"

namespace vorma::app::exports {

void emit_batch_progress(AppHandle&, const BatchProgress&) {}
CommandResult export_batch_command(CommandContext&) { return fail("not built yet"); }

} // namespace vorma::app::exports
