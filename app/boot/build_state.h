// Building the application state at start-up, phase by phase, with the boot
// marks and timing lines of each.
//
//   auto state = build_app_state(data_dir);  // on the "app-state-init" thread
//   if (!state) return fail("{}", state.error().message);
#pragma once

#include <filesystem>
#include <memory>

#include "app/frame/state.h"
#include "vorma-core/error.h"

namespace vorma::app::boot {

// Builds the state: the data folders, the credential store, the library
// database (opened, migrated, recovered), the settings and the services'
// shared parts, with the boot marks and timing lines of each phase. Errors are
// the sentences start-up stops with.
Result<std::shared_ptr<AppState>> build_app_state(const std::filesystem::path& data_dir);

} // namespace vorma::app::boot
