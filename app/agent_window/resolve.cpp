#include "app/agent_window/resolve.h"

// Stand-in bodies until profile resolution is written.
namespace vorma::app::agent_window {

std::optional<settings::AgentProfile>
resolve_agent_workspace(const settings::AgentSettings&, const std::optional<std::string>&) {
  return std::nullopt;
}
std::optional<settings::AgentProfile> resolve_agent_for(const settings::AgentSettings&,
                                                        const std::optional<MeetingPin>&) {
  return std::nullopt;
}
std::optional<MeetingPin> live_meeting_pin(AppState&) { return std::nullopt; }
std::optional<settings::AgentProfile> current_agent(AppState&) { return std::nullopt; }
std::optional<NamedProfile> current_agent_profile(AppState&) { return std::nullopt; }
OrderedJson agent_profile_json(const std::optional<NamedProfile>&) { return nullptr; }
void resolve_agent_profile(AppHandle&) {}
std::optional<settings::AgentProfile> read_meeting_assistant(database::DbPool&, std::string_view,
                                                             const settings::AgentSettings&) {
  return std::nullopt;
}

} // namespace vorma::app::agent_window
