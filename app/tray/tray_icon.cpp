#include "app/tray/tray_icon.h"

#include "app/database/neighbours.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/settings/agent_identity.h"
#include "app/settings/store.h"
#include "app/tray/tray_assistant.h"

namespace vorma::app::tray {

int choose_tray_icon_variant(const TrayIconInputs& in) {
  const int r = in.recording ? 1 : 0;
  if (!in.state_built || !in.assistant_available || !in.agent_window_enabled) return r;
  int badge = 0;
  if ((in.presence == 1 || in.presence == 2) && !in.flag_a)
    badge = in.presence_detail == 2 ? 4 : 3;
  else if (in.flag_u)
    badge = 1;
  else if (in.flag_b || in.recording)
    badge = 2;
  else
    badge = 1;
  switch (badge) {
  case 1: return r + 2;
  case 2: return in.recording ? 4 : 2;
  case 3: return r + 5;
  default: return in.recording ? 6 : 7;
  }
}

TrayIconInputs tray_icon_inputs(AppHandle& app, database::EngineStatus status) {
  TrayIconInputs in;
  in.recording = status == database::EngineStatus::Recording;
  auto state = app.state();
  in.state_built = state != nullptr;
  auto view = tray_assistant_view(app);
  in.assistant_available = view->available();
  if (!in.state_built || !in.assistant_available || !state->settings) return in;
  in.agent_window_enabled = state->settings->snapshot()->agent_window_enabled;
  if (!in.agent_window_enabled) return in;
  const AssistantPresence presence = view->presence();
  in.presence = presence.code;
  in.presence_detail = presence.detail;
  in.flag_a = view->flag_a();
  in.flag_b = view->flag_b();
  const auto assistant = meeting_assistant(app, database::active_meeting_id_of_app(app));
  in.flag_u = assistant ? view->flag_u(*assistant) : true;
  return in;
}

} // namespace vorma::app::tray
