// Which assistant answers: the identity in the workspace that the live
// meeting pins (its `agentWorkspaceId`; "none": no assistant for that
// meeting), else the active workspace; and the bubble's "agent:profile".
//
//   std::optional<settings::AgentProfile> who = current_agent(*app.state());
//   resolve_agent_profile(app);   // tells the bubble which assistant runs
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/settings/agent_identity.h"
#include "vorma-core/json.h"

namespace vorma::app {
class AppHandle;
struct AppState;
namespace database {
class DbPool;
}
} // namespace vorma::app

namespace vorma::app::agent_window {

inline constexpr std::string_view kNeedsAssistant =
    "Give the assistant a name and a folder before asking it anything.";

// "none" gives none; an id that workspace (none when gone); no id the active one.
std::optional<settings::AgentProfile>
resolve_agent_workspace(const settings::AgentSettings& agents,
                        const std::optional<std::string>& workspace_id);

// The live meeting's pin (present while a meeting is live): its meeting and
// optional workspace id.
struct MeetingPin {
  std::string meeting_id;
  std::optional<std::string> workspace_id;
};

std::optional<settings::AgentProfile> resolve_agent_for(const settings::AgentSettings& agents,
                                                        const std::optional<MeetingPin>& pin);

std::optional<MeetingPin> live_meeting_pin(AppState& state);
std::optional<settings::AgentProfile> current_agent(AppState& state);

// The current profile with its workspace's name (none when the workspace is gone).
struct NamedProfile {
  settings::AgentProfile profile;
  std::string workspace_name;
};
std::optional<NamedProfile> current_agent_profile(AppState& state);

// null, or {"id","name","aliases","dir","backend","mode","speaks","tools",
// "spokenCommands","heardFrom","readsLibrary","mcpDecisions","workspaceName"}.
OrderedJson agent_profile_json(const std::optional<NamedProfile>& profile);

// Emits "agent:profile" to the bubble, then pokes the host's tick and
// refreshes the ear's look.
void resolve_agent_profile(AppHandle& app);

// The assistant of a stored meeting (run it on the blocking pool).
std::optional<settings::AgentProfile> read_meeting_assistant(database::DbPool& pool,
                                                             std::string_view meeting_id,
                                                             const settings::AgentSettings& agents);

} // namespace vorma::app::agent_window
