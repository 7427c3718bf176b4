// Hands user-interface work to the UI thread, where windows may be touched.
// Posting never waits for the work; posted work runs in order.
//
//   post_to_main_queue(app, [](AppHandle& app) { show_panel(app); });
#pragma once

#include <functional>

#include "app/frame/app_handle.h"

namespace vorma::app {

// Runs `task` on the UI thread: at once when called there, else after the
// tasks posted before it. A refused post is logged and the task dropped.
void post_ui_task(shell::Shell& shell, std::function<void()> task);

// The same for work that needs the application handle.
void post_to_main_queue(AppHandle& app, std::function<void(AppHandle&)> work);

// The same, 150 ms later, on the runtime's timer; dropped once the runtime
// shuts down.
void post_to_main_queue_after_delay(AppHandle& app, std::function<void(AppHandle&)> work);

} // namespace vorma::app
