#include "app/tray/tray_assistant.h"

#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_reads.h"
#include "app/settings/agent_identity.h"
#include "app/settings/store.h"

namespace vorma::app::tray {

namespace {

// The id a meeting uses to say it wants no assistant.
constexpr std::string_view kNoAssistantWorkspace = "none";

class NullAssistantView final : public TrayAssistantView {
public:
  bool ear_shown() override { return false; }
  bool flag_a() override { return false; }
  AssistantPresence presence() override { return {}; }
  bool available() override { return false; }
  bool flag_b() override { return false; }
  bool flag_u(const settings::AgentProfile&) override { return true; }
  void presence_show(AppHandle&, bool) override {}
  void presence_hide(AppHandle&) override {}
};

} // namespace

std::shared_ptr<TrayAssistantView> tray_assistant_view(const AppHandle& app) {
  if (auto view = app.managed<TrayAssistantView>()) return view;
  static const auto null_view = std::make_shared<NullAssistantView>();
  return null_view;
}

std::optional<settings::AgentProfile>
meeting_assistant(AppHandle& app, const std::optional<std::string>& meeting_id) {
  auto state = app.state();
  if (!state || !state->settings) return std::nullopt;
  const auto settings = state->settings->snapshot();
  std::optional<std::string> workspace;
  if (meeting_id && state->db)
    if (auto row = meetings::fetch_meeting(*state->db, *meeting_id); row && *row)
      workspace = (*row)->agent_workspace_id;
  if (!workspace) workspace = settings->agents.active_id;
  if (!workspace || *workspace == kNoAssistantWorkspace) return std::nullopt;
  return settings::resolve_active_agent(settings->agents, *workspace);
}

} // namespace vorma::app::tray
