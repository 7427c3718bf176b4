/*
 * Creates the bubble and the ear and decides what a request to close them does. start_window_build
 * runs build_agent_windows as a timed step, then posts to the UI thread whether an ear exists.
 * build_agent_windows loads the ear's places and builds the bubble, then the ear, both through
 * build_window. A close request is prevented for both windows: the bubble is hidden, and the ear's
 * request becomes a settings change where settings are available.
 */
#include "app/agent_window/window/build.h"

#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/agent_window/commands_listen.h"
#include "app/agent_window/host/events.h"
#include "app/agent_window/window/bubble.h"
#include "app/agent_window/window/parts.h"
#include "app/agent_window/window/places.h"
#include "app/floating_window/floating_window.h"
#include "app/frame/app_handle.h"
#include "app/frame/data_dir.h"
#include "app/frame/state.h"
#include "app/settings/store.h"
#include "platform/shell/shell.h"
#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kBuildTarget = "agent_window::window::build";
constexpr std::string_view kPresenceTarget = "agent_window::window::presence";

struct WindowShape {
  std::string_view label;
  std::string_view page;
  double width;
  double height;
  // The bubble takes the keyboard focus when shown with it; the ear never does.
  bool accepts_focus;
};

constexpr WindowShape kBubbleShape{kBubbleLabel, "index.html?window=agent", kBubbleWidth,
                                   kBubbleHeight, true};
constexpr WindowShape kEarShape{kEarLabel, "index.html?window=ear", kStripLength, kEarHeight,
                                false};

std::optional<std::filesystem::path> data_dir_of(AppHandle& app) {
  // An empty directory in the state counts as not set and falls back to the application's own.
  if (auto state = app.state(); state && !state->data_dir.empty()) return state->data_dir;
  return app_data_dir();
}

// Rounds to the nearest pixel, halves away from zero: 12.5 becomes 13, where a plain cast would
// give 12.
int whole(double logical) { return static_cast<int>(std::lround(logical)); }

// Creates the window unless it exists; a failure is logged and skipped.
void build_window(AppHandle& app, const WindowShape& shape, shell::WindowEventHandler on_event) {
  // Makes a repeated build harmless: an existing window keeps its place, its options and its
  // handlers.
  if (floating_window::find_window_by_label(app, shape.label)) return;
  const Position at = corner_position(primary_work_area(app), shape.width, shape.height);
  auto builder = floating_window::floating_window_builder(
      app, std::string(shape.label), shape.page, whole(shape.width), whole(shape.height),
      whole(at.x), whole(at.y), agent_windows_on_top(app));
  builder.options.accept_focus = shape.accepts_focus;
  // Each load after the first replaces a page that went away (a reload, or
  // the recovery from a crashed web process), and a browser tab can close with
  // no page after it: a hold the page began ends with it.
  builder.options.on_page_load = [&app, label = std::string(shape.label)](shell::PageLoad load) {
    if (load != shell::PageLoad::Finished) end_hold_of_gone_page(app, label);
  };
  auto created = floating_window::create_floating_window(builder, shape.label);
  if (!created) {
    log::error(kBuildTarget, "Failed to create {} window: {}", shape.label,
               created.error().message);
    return;
  }
  if (auto watched = (*created)->set_event_handler(std::move(on_event)); !watched)
    log::error(kBuildTarget, "Failed to watch the {} window: {}", shape.label,
               watched.error().message);
}

} // namespace

WorkArea primary_work_area(AppHandle& app) { return primary_work_area_of(app.shell().monitors()); }

bool agent_windows_on_top(AppHandle& app) {
  auto state = app.state();
  // Without settings to ask, the windows float on top.
  if (!state || !state->settings) return true;
  return state->settings->snapshot()->agent_window_always_on_top;
}

void build_agent_windows(AppHandle& app, WindowParts& parts) {
  // Loaded before any window is built, so the places are in memory by the time an ear can exist.
  load_ear_places(*parts.ear, data_dir_of(app));
  // The handler outlives this call, so it keeps its own copy of `parts`, which reaches the same
  // bubble state.
  build_window(app, kBubbleShape, [&app, parts = parts](shell::WindowEvent& event) mutable {
    on_bubble_close_requested(app, parts, event);
  });
  build_window(app, kEarShape,
               [&app](shell::WindowEvent& event) { on_ear_close_requested(app, event); });
}

Status start_window_build(AppHandle& app, std::shared_ptr<WindowParts> parts,
                          std::function<void(bool ear_exists)> done) {
  // Taken before the call below, because the lambda moves `parts` away. Arguments are evaluated in
  // no fixed order, so reading parts->ear inside the call could meet an empty pointer.
  auto& timing = parts->ear->timing;
  return start_timed_step(
      app, timing, "agent-window-build", [&app, parts = std::move(parts), done = std::move(done)] {
        build_agent_windows(app, *parts);
        // Looked up instead of taken from the build's outcome, so an ear that already existed
        // counts, and one that failed to build gives false.
        const bool ear_exists = floating_window::find_window_by_label(app, kEarLabel) != nullptr;
        auto posted = app.shell().post_ui_task([done, ear_exists] {
          // The callback is optional; an empty one is skipped, as calling an empty std::function
          // throws.
          if (done) done(ear_exists);
        });
        // Once the task is queued, the build state is left alone here; the reset below is for a
        // failed post, when `done` won't run.
        if (posted) return;
        log::error(kPresenceTarget, "Failed to queue the assistant's show: {}",
                   posted.error().message);
        // Requests that waited for the build would otherwise wait for ever.
        std::lock_guard lock(parts->presence->build_mutex);
        parts->presence->build.building = false;
        parts->presence->build.pending_bubble = PendingBubble::None;
      });
}

void on_bubble_close_requested(AppHandle& app, WindowParts& parts, shell::WindowEvent& event) {
  if (event.kind != shell::WindowEvent::Kind::CloseRequested) return;
  // Keeps the window alive, so it can be shown again without a new build.
  event.prevent_close = true;
  hide_bubble(app, parts);
}

void on_ear_close_requested(AppHandle& app, shell::WindowEvent& event) {
  if (event.kind != shell::WindowEvent::Kind::CloseRequested) return;
  event.prevent_close = true;
  // With settings present, closing the ear is the same as switching it off, so the choice is
  // stored and broadcast.
  if (auto state = app.state(); state && state->settings) {
    // The setting's listeners take the ear away.
    if (auto changed = settings::update_and_broadcast(app, *state->settings,
                                                      Json{{"agentWindowEnabled", false}});
        !changed)
      log::error(kBuildTarget, "Failed to turn the assistant's ear off on close: {}",
                 changed.error().message);
    // Returns even when the update failed, which is logged; hiding the window directly is for the
    // case without settings.
    return;
  }
  if (auto ear = floating_window::find_window_by_label(app, kEarLabel))
    if (auto hidden = ear->hide(); !hidden)
      log::error(kBuildTarget, "Failed to hide the assistant's ear on close: {}",
                 hidden.error().message);
}

} // namespace vorma::app::agent_window
