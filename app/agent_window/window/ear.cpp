/*
 * Carries work on the ear window over to the UI thread, where the window and its state are changed
 * under the state's mutex. Fit reports and re-placing share one helper that looks the window up
 * when the task runs, while a drag is handed to the watcher. Showing and hiding act directly on
 * the calling thread.
 */
#include "app/agent_window/window/ear.h"

#include <memory>
#include <mutex>
#include <utility>

#include "app/agent_window/window/bubble.h"
#include "app/agent_window/window/ear_drag.h"
#include "app/agent_window/window/ear_layout.h"
#include "app/agent_window/window/parts.h"
#include "app/floating_window/floating_window.h"
#include "app/frame/app_handle.h"
#include "platform/shell/shell.h"
#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kEarTarget = "agent_window::window::ear";
constexpr std::string_view kGlueTarget = "agent_window::window::ear::glue";

// Runs `step` on the UI thread with the ear window and its state locked;
// nothing happens when the ear window does not exist then.
template <class Step> void queue_ear_step(AppHandle& app, WindowParts& parts, Step step) {
  // The task holds its own share of the ear state, so that state lives until the task has run; app
  // is held by reference and must outlive the queue.
  auto posted =
      app.shell().post_ui_task([&app, state = parts.ear, step = std::move(step)]() mutable {
        auto ear = floating_window::find_window_by_label(app, kEarLabel);
        if (!ear) return;
        std::lock_guard lock(state->mutex);
        step(*state, *ear);
      });
  if (!posted)
    log::error(kGlueTarget, "Failed to queue a change to the assistant's ear: {}",
               posted.error().message);
}

} // namespace

void queue_ear_report(AppHandle& app, WindowParts& parts, floating_window::EarReport report) {
  queue_ear_step(app, parts,
                 [&app, report = std::move(report)](EarState& state, shell::Window& ear) {
                   apply_ear_report(app, state, ear, report);
                 });
}

void start_ear_drag(AppHandle& app, WindowParts& parts) {
  hide_bubble(app, parts);
  // Queued before the drag begins. If this fails, the window can still be dragged, but this call
  // starts no watcher to settle it.
  auto posted = app.shell().post_ui_task([&app, state = parts.ear] { ear_drag_watch(app, state); });
  if (!posted)
    log::error(kGlueTarget, "Failed to queue a change to the assistant's ear: {}",
               posted.error().message);
  if (auto ear = floating_window::find_window_by_label(app, kEarLabel))
    if (auto dragging = ear->start_dragging(); !dragging)
      log::error(kEarTarget, "Failed to start dragging the assistant's ear: {}",
                 dragging.error().message);
}

void queue_replace_ear(AppHandle& app, WindowParts& parts) {
  queue_ear_step(app, parts,
                 [&app](EarState& state, shell::Window& ear) { replace_ear(app, state, ear); });
}

Status show_ear_window(AppHandle& app) {
  auto ear = floating_window::find_window_by_label(app, kEarLabel);
  // No window counts as success, so the caller cannot tell it from a window that was shown.
  if (!ear) return {};
  return ear->show();
}

void hide_ear(AppHandle& app) {
  if (auto ear = floating_window::find_window_by_label(app, kEarLabel))
    floating_window::hide_floating_window(*ear);
}

void save_ear_places(WindowParts& parts) {
  std::optional<PlacesSave> save;
  {
    // The lock covers taking the copy, not the file write, so a slow disk does not hold up UI
    // steps that need the mutex.
    std::lock_guard lock(parts.ear->mutex);
    save = places_to_save(*parts.ear);
  }
  if (save) write_places(*parts.ear, *save);
}

} // namespace vorma::app::agent_window
