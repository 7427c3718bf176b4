// Ending an agent child together with everything it started.
//
//   if (cancel.cancelled()) { end_child_tree(child); return fail("Cancelled"); }
#pragma once

#include "platform/process/spawn.h"

namespace vorma::app::llm::cli_agent {

// Kills the child and every process of its job (its own children among
// them), then waits for the child; the child is reaped when this returns.
// Only for a child not yet waited for (its process id is still its own).
void end_child_tree(process::ChildInJob& child);

} // namespace vorma::app::llm::cli_agent
