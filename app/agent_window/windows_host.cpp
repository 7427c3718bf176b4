#include "app/agent_window/windows_host.h"

#include <utility>

#include "app/agent_window/window/host_events.h"
#include "app/frame/app_handle.h"

namespace vorma::app::agent_window {

namespace {

// The parts exist before the core, so that the core's events can reach them.
AssistantCore::Parts with_window_events(std::shared_ptr<WakeSignal> host_tick,
                                        AssistantCore::Parts parts,
                                        const std::shared_ptr<WindowParts>& windows) {
  if (!parts.events)
    parts.events = window_host_events(bubble_events(std::move(host_tick)), windows);
  return parts;
}

} // namespace

AssistantWindows::AssistantWindows(std::shared_ptr<WakeSignal> host_tick, Parts parts)
    : AssistantWindows(host_tick, std::move(parts), std::make_shared<WindowParts>()) {}

AssistantWindows::AssistantWindows(std::shared_ptr<WakeSignal> host_tick, Parts parts,
                                   std::shared_ptr<WindowParts> windows)
    : AssistantCore(host_tick, with_window_events(host_tick, std::move(parts), windows)),
      parts_(std::move(windows)) {
  parts_->core = core();
  core()->voice = parts_->voice;
}

void AssistantWindows::attach(AppHandle& app) {
  AssistantCore::attach(app);
  app.manage<WindowParts>(parts_);
}

} // namespace vorma::app::agent_window
