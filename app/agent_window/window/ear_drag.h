// Following a drag of the ear: the command starts the drag and, unless one
// runs, the watcher thread "agent-ear-drag", which every 20 ms asks the UI
// thread to look at the ear. The drag ends once the primary button is up and
// the window has not moved for 120 ms; the ear then takes the side its
// visible part sits on (the page hears of a side change first and has 400 ms
// to move its pill), and its place on that display is remembered and saved.
//
//   ear_drag_watch(app, parts->ear);     // UI thread, for `agent_ear_drag`
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "app/agent_window/window/places.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

struct EarState;

inline constexpr std::chrono::milliseconds kDragTick{20};
inline constexpr std::chrono::milliseconds kDragSettle{120};
inline constexpr std::chrono::milliseconds kSideChangeWait{400};

// What one look tells the watcher: whether to go on, and the places to save.
struct DragTickReply {
  bool keep_watching = false;
  std::optional<PlacesSave> save;
};

// UI thread: marks the drag started and starts the watcher unless it runs.
void ear_drag_watch(AppHandle& app, const std::shared_ptr<EarState>& state);
// UI thread: one look at the ear during a drag or a side change; none when
// the ear window is gone, which ends the watcher.
std::optional<DragTickReply> ear_drag_tick(AppHandle& app, EarState& state);
// The watcher thread's body.
void ear_places_watcher(AppHandle& app, const std::shared_ptr<EarState>& state);

} // namespace vorma::app::agent_window
