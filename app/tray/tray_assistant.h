// What the tray asks of the assistant's windows: whether the assistant can be
// offered at all, whether its ear is shown, the presence report and the flags
// that choose the icon's badge, and the requests to show or hide the ear. The
// windows register their answer on the application handle; until they do, the
// null form says "not available", so the tray shows no assistant items and no
// badge.
//
//   app.manage<TrayAssistantView>(view);        // by the assistant's windows
//   if (tray_assistant_view(app)->available()) add_assistant_items();
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::settings {
struct AgentProfile;
}

namespace vorma::app::tray {

// The presence code and its detail code, as the assistant's windows report them.
struct AssistantPresence {
  std::uint8_t code = 0;
  std::uint8_t detail = 0;
};

class TrayAssistantView {
public:
  virtual ~TrayAssistantView() = default;
  virtual bool ear_shown() = 0;
  virtual bool flag_a() = 0;
  virtual AssistantPresence presence() = 0;
  // False when the assistant feature is off: no assistant items, no badge.
  virtual bool available() = 0;
  virtual bool flag_b() = 0;
  // The flag the resolved assistant set-up contributes to the badge.
  virtual bool flag_u(const settings::AgentProfile& assistant) = 0;
  // Asks the ear's presence worker to show the ear (`flag` passed on) or to
  // hide it until the next meeting.
  virtual void presence_show(AppHandle& app, bool flag) = 0;
  virtual void presence_hide(AppHandle& app) = 0;
};

// The registered view, else the null form.
std::shared_ptr<TrayAssistantView> tray_assistant_view(const AppHandle& app);

// The assistant that serves a meeting: the meeting's pinned workspace, else
// the active one, resolved against the current settings; the reserved
// workspace "none" and an unset-up assistant resolve to nothing. Without a
// meeting id only the active workspace counts. Nothing before the state exists.
// Reads the meeting row (blocking).
std::optional<settings::AgentProfile>
meeting_assistant(AppHandle& app, const std::optional<std::string>& meeting_id);

} // namespace vorma::app::tray
