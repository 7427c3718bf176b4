// Recognising a spoken request to move the assistant to another workspace:
// the assistant addressed by name, then "switch to", "work in" or "use", then
// the name of exactly one workspace. Pure: the callers act on the answer.
//
//   auto heard = spoken_switch_target("Nova, switch to research notes.", asker, profile,
//                                     settings.agents.workspaces);
//   if (heard && !heard->grant_sentence) switch_workspace(heard->workspace_id);
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/settings_agents.h"

namespace vorma::app::agent_window {

// Who asked: a line heard on the call channel (the other participants'
// audio) is never the user's own request.
struct SwitchAsker {
  std::string speaker_label = "Microphone";
  bool heard_on_call = false;
};

// The assistant set-up the request is heard under.
struct SwitchProfile {
  std::string workspace_id; // the workspace the assistant works in now
  std::string name;
  std::vector<std::string> aliases;
};

struct SpokenSwitch {
  std::string workspace_id;
  std::string display_name;
  // What working in the target adds to the current workspace's permissions;
  // absent when it adds nothing.
  std::optional<std::string> grant_sentence;
  bool operator==(const SpokenSwitch&) const = default;
};

// The one workspace the request names, or nothing for anything that is not
// a recognised switch (no asker, an asker on the call channel, no workspace,
// a name that fits none or several). The current workspace may be the target.
std::optional<SpokenSwitch>
spoken_switch_target(std::string_view text, const std::optional<SwitchAsker>& asker,
                     const SwitchProfile& profile,
                     std::span<const settings::AgentWorkspace> workspaces);

// Whether `spoken` is exactly the words of the workspace's display name, in
// order, byte for byte; a name without words matches only an empty list.
bool words_name_workspace(std::span<const std::string> spoken,
                          const settings::AgentWorkspace& workspace);

} // namespace vorma::app::agent_window
