// The application's own short-lived threads (a stopped recording's finishing
// work, one-shot start steps, delayed notices): each belongs to one group on
// the application handle, which the exit joins before the process ends, so
// none is cut off mid-write and none outlives what it uses.
//
//   if (auto started = spawn_background(app, "post-stop", [&app] { finish(app); }); !started)
//     log::error(kTarget, "Failed to start: {}", started.error().message);
//   finish_background_threads(app); // at exit
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "vorma-core/error.h"

namespace vorma {
class ThreadGroup;
}

namespace vorma::app {

class AppHandle;

// How long the exit waits for the application's threads before it ends the process anyway.
inline constexpr std::chrono::seconds kBackgroundJoinLimit{10};

// The group; made on first use.
ThreadGroup& background_threads(AppHandle& app);

// Starts `body` on a thread of the group; refused once the exit has begun.
Status spawn_background(AppHandle& app, std::string name, std::function<void()> body);

// Sleeps `duration` on a thread of the group; false, early, once the exit has begun.
bool background_wait(AppHandle& app, std::chrono::steady_clock::duration duration);

// Refuses new threads, wakes the sleeping ones and joins those that end within
// `limit`; returns how many still run.
std::size_t join_background_threads(AppHandle& app, std::chrono::steady_clock::duration limit);

// The exit's and the restart's step: joins the group within `kBackgroundJoinLimit`,
// while everything the threads use still runs, and logs those left running.
void finish_background_threads(AppHandle& app);

} // namespace vorma::app
