// Hands user-interface work to the UI thread, where windows may be touched.
// Posting never waits for the work; posted work runs in order.
//
//   post_to_main_queue(app, [](AppHandle& app) { show_panel(app); });
#pragma once

#include <functional>

#include "app/frame/app_handle.h"
#include "vorma-core/clock.h"

namespace vorma::app {

// Runs `task` on the UI thread: at once when called there, else after the
// tasks posted before it. A refused post is logged and the task dropped.
void post_ui_task(shell::Shell& shell, std::function<void()> task);

// The same for work that needs the application handle.
void post_to_main_queue(AppHandle& app, std::function<void(AppHandle&)> work);

// The same, 150 ms later, waited for on a thread of its own.
void post_to_main_queue_after_delay(AppHandle& app, std::function<void(AppHandle&)> work,
                                    Sleeper& sleeper = real_sleeper());

} // namespace vorma::app
