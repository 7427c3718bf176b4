// Registers the import services on the application handle at start-up: the
// batch, the active-import slot, and the import's answers to the recording
// control and the engine (whether an import runs, blocks or yields to a start).
#pragma once

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::engine {

void register_import_services(AppHandle& app);

} // namespace vorma::app::engine
