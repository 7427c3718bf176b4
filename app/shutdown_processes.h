// Ends the spawned work of the application: the speech engine's workers, the
// dictation worker and every child-process job, in that order, blocking until
// each has returned. Runs once at exit and in the last stage of a restart.
//
//   shutdown_processes(*state);
#pragma once

namespace vorma::app {

struct AppState;

void shutdown_processes(AppState& state);

} // namespace vorma::app
