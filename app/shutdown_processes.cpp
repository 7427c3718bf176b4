/*
 * The definition is empty: a call returns at once, leaving the state untouched.
 */
#include "app/shutdown_processes.h"

#include "app/state.h"

namespace vorma::app {

void shutdown_processes(AppState&) {}

} // namespace vorma::app
