#include "app/engine/import/runner.h"

// Placeholder bodies until the runner is built.
namespace vorma::app::engine {

void start_import_runner(AppHandle&) {}
bool is_import_cancelled(AppHandle&, std::uint64_t) { return false; }

} // namespace vorma::app::engine
