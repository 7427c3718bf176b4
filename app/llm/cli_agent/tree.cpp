#include "app/llm/cli_agent/tree.h"

#include <csignal>

namespace vorma::app::llm::cli_agent {

void end_child_tree(process::ChildInJob& child) {
  // The child first, in case it left the group its job holds.
  ::kill(child.pid(), SIGKILL);
  child.job().end();
  (void)child.wait(); // fails only when the child was reaped already
}

} // namespace vorma::app::llm::cli_agent
