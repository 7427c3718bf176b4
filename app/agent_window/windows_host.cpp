/*
 * Fills whatever the caller left empty in the core's parts with versions backed by the windows,
 * then ties the core and the window parts to each other. The parts are filled while the base class
 * is being built, so the callbacks hold the shared window parts rather than the controller. The
 * links back, the core in the parts and the voice in the core, can be made only in the
 * constructor's body, once the base exists.
 */
#include "app/agent_window/windows_host.h"

#include <utility>

#include "app/agent_window/ears/reply_turns.h"
#include "app/agent_window/host/question_kind.h"
#include "app/agent_window/trigger.h"
#include "app/agent_window/window/host_events.h"
#include "app/frame/app_handle.h"

namespace vorma::app::agent_window {

namespace {

// The latch listens through the windows' live ear and hears whether their
// voice spoke; spoken questions open the windows' reply window.
AssistantCore::Parts with_window_ears(AssistantCore::Parts parts,
                                      const std::shared_ptr<WindowParts>& windows) {
  // A part the caller has set is kept, so a test can bring its own events or question kind.
  if (!parts.latch.ears) parts.latch.ears = windows->listening->latch_ears;
  if (!parts.latch.spoke_within)
    parts.latch.spoke_within = [windows](std::chrono::milliseconds limit) {
      return spoke_within(*windows, limit);
    };
  // The core is read from the parts when a question kind is made, not here, as the constructor's
  // body stores it later.
  if (!parts.make_kind)
    parts.make_kind = [windows](AppHandle& app, const settings::AgentProfile& profile,
                                std::optional<ReplyTicket> ticket) {
      return with_reply_window(app, make_question_kind(app, windows->core, profile, ticket),
                               windows->listening->reply);
    };
  return parts;
}

// The parts exist before the core, so that the core's events can reach them.
AssistantCore::Parts with_window_events(std::shared_ptr<WakeSignal> host_tick,
                                        AssistantCore::Parts parts,
                                        const std::shared_ptr<WindowParts>& windows) {
  if (!parts.events)
    parts.events = window_host_events(bubble_events(std::move(host_tick)), windows);
  return with_window_ears(std::move(parts), windows);
}

} // namespace

AssistantWindows::AssistantWindows(std::shared_ptr<WakeSignal> host_tick, Parts parts)
    : AssistantWindows(host_tick, std::move(parts), std::make_shared<WindowParts>()) {}

// The base is built before parts_, so the window parts may be moved only in the second
// initializer.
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
