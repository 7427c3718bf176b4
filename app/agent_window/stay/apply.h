// Carrying out one reason on the presence worker: read the snapshot, decide,
// store what the next decision reads back, then show the ear, switch the
// windows off or let the ear leave, and keep the tray's menu in step. The
// host is the table of what a reason job reads and does, so tests give
// their own.
//
//   apply_presence_reason(live_host, PresenceReason::Tick, std::chrono::system_clock::now());
#pragma once

#include <optional>

#include "app/agent_window/stay/decide.h"

namespace vorma::app::agent_window {

class PresenceHost {
public:
  virtual ~PresenceHost() = default;
  virtual PresenceSnapshot snapshot() = 0;
  virtual void clear_put_away() = 0;
  virtual void store_last_activity(std::optional<WallTime> at) = 0;
  virtual void set_held_only_by_upcoming(bool held) = 0;
  // Shows the ear, building the windows first when they do not exist yet.
  virtual void show_ear() = 0;
  // The switch-off: the running turn stopped, the ear and the bubble hidden.
  virtual void switch_off() = 0;
  // Hides the ear unless something still holds it; whether it left.
  virtual bool let_ear_leave() = 0;
  // Warms the current assistant's agent program unless the ear is up only
  // for a meeting about to start.
  virtual void warm_current_assistant() = 0;
  virtual void refresh_tray_menu() = 0;
  // `agentLeftNoticeShown`.
  virtual bool left_notice_shown() = 0;
  // Starts the one-time "agent.left" notice without waiting for it.
  virtual void notify_ear_left() = 0;
};

void apply_presence_reason(PresenceHost& host, PresenceReason reason, WallTime now);

} // namespace vorma::app::agent_window
