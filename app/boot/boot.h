// The start-up hook: runs once on the UI thread when the event loop starts.
// It creates the hidden main window while the application state is built on
// a thread of its own, registers the state, decides the boot mode and starts
// every service in a fixed order without waiting for any.
//
//   if (auto started = setup_app(app, data_dir); !started)
//     fatal_start(fmt::format("Failed to setup app: {}", started.error().message));
#pragma once

#include <filesystem>

#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::boot {

Status setup_app(AppHandle& app, const std::filesystem::path& data_dir);

} // namespace vorma::app::boot
