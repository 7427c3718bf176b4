/*
 * Connects the tray and the notification cards to the assistant's windows. Showing and hiding are
 * queued as jobs on the presence worker, so the caller does not wait and the conditions are looked
 * at when the job runs. The tray's view, by contrast, answers straight away from the window parts
 * and the assistant host. It looks both up on each call, and reports nothing shown or running
 * while they are absent.
 */
#include "app/agent_window/ear_presence.h"

#include <utility>

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/look.h"
#include "app/agent_window/presence_worker.h"
#include "app/agent_window/stay/live_host.h"
#include "app/agent_window/window/parts.h"
#include "app/agent_window/window/presence.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/settings/agent_identity.h"
#include "app/settings/store.h"
#include "app/tray/tray_assistant.h"

namespace vorma::app::agent_window {

namespace {

// The tray's badge: the presence code is the turn state (1 working, 2
// queued), its detail the running turn's kind (2: the write-up after a
// meeting); flag a: that turn is quiet; flag b: the post-meeting latch
// listens; flag u: the meeting's assistant does not answer to its name.
class WindowsTrayView final : public tray::TrayAssistantView {
public:
  WindowsTrayView(AppHandle& app, std::weak_ptr<WindowParts> parts)
      : app_(app), parts_(std::move(parts)) {}

  bool ear_shown() override {
    auto parts = parts_.lock();
    return parts && parts->presence->ear_shown;
  }
  bool flag_a() override {
    auto parts = parts_.lock();
    if (!parts || !parts->core) return false;
    const auto turn = running_turn_record(*parts->core);
    return turn && turn->quiet;
  }
  tray::AssistantPresence presence() override {
    auto host = this->host();
    if (!host) return {};
    const TurnState state = host->turn_state();
    if (!state.busy()) return {};
    return {static_cast<std::uint8_t>(state.kind == TurnState::Kind::Working ? 1 : 2),
            static_cast<std::uint8_t>(state.turn)};
  }
  bool available() override {
    auto host = this->host();
    return host && host->enabled();
  }
  bool flag_b() override {
    auto host = this->host();
    return host && host->latch_reading().has_value();
  }
  bool flag_u(const settings::AgentProfile& assistant) override {
    return assistant.mode != settings::AgentMode::OnAddress;
  }
  void presence_show(AppHandle& app, bool focus) override {
    // The qualification is needed: inside the class the bare name finds this member, which would
    // call itself without end.
    agent_window::presence_show(app, focus);
  }
  void presence_hide(AppHandle& app) override { agent_window::presence_hide(app); }

private:
  std::shared_ptr<AssistantHost> host() {
    auto state = app_.state();
    return state ? state->assistant : nullptr;
  }

  AppHandle& app_;
  // Weak, so that the view registered on the handle does not keep the windows' parts alive.
  std::weak_ptr<WindowParts> parts_;
};

} // namespace

void presence_show(AppHandle& app, bool focus) {
  if (!app.state()) return;
  send_presence_job(app, "show", [focus](AppHandle& a) {
    // Runs before the settings are read, so the ear is looked at again even when the agent window
    // is switched off and no bubble follows.
    run_reason_job(a, PresenceReason::Asked);
    const auto state = a.state();
    auto parts = window_parts(a);
    // Checked again although the caller saw a state, because the job runs later and the state or
    // the parts may be missing by then.
    if (!state || !state->settings || !parts) return;
    if (!state->settings->snapshot()->agent_window_enabled) return;
    open_bubble(a, std::move(parts), focus);
  });
}

void presence_hide(AppHandle& app) {
  send_presence_job(app, "hide", [](AppHandle& a) {
    if (auto parts = window_parts(a)) hide_until_next_meeting(a, std::move(parts));
  });
}

void register_tray_assistant_view(AppHandle& app, std::shared_ptr<WindowParts> parts) {
  app.manage<tray::TrayAssistantView>(std::make_shared<WindowsTrayView>(app, std::move(parts)));
}

} // namespace vorma::app::agent_window
