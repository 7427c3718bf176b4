// Whether the installed Codex can switch all its tools off: `codex features
// list` is run once (at most one child at a time, 10 seconds at most) and
// every feature a run without tools disables must be listed. A verdict is
// kept for the life of the host; a probe that gave none is tried again by the
// next caller. And the readiness check the after-meeting turn makes first.
//
//   if (auto ok = host.codex_probe.check(profile, finder, path_value); !ok) return ok;
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/cli_path/find_cli_tool.h"
#include "app/settings/agent_identity.h"
#include "vorma-core/error.h"

namespace vorma::app::agent_window {

struct RunEnvironment;

inline constexpr std::string_view kCodexToolsStayOn = "this Codex cannot switch its tools off";

// Whether every feature a run without tools disables is the first word of a
// line of the listing.
bool codex_features_complete(std::string_view listing);

class CodexProbe {
public:
  using PathValue = std::function<std::optional<std::string>()>;

  // Claude Code, or no Codex installed: success without a probe. Otherwise
  // the kept verdict, probing first when there is none; `kCodexToolsStayOn`
  // unless this Codex can switch its tools off. `path_value` gives the search
  // path the child's PATH is built from (empty: the user's registry PATH).
  Status check(const settings::AgentProfile& profile, CliToolFinder& tools,
               const PathValue& path_value,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
  std::mutex probing_; // one probe child at a time
  std::mutex verdict_mutex_;
  std::optional<bool> verdict_;
};

// Whether the profile's back end can run now: its program installed, and for
// Codex able to switch its tools off; the user's sentence when not. Never
// logs or shows anything itself. Blocks.
Status check_assistant_backend(const settings::AgentProfile& profile,
                               const RunEnvironment& environment, CodexProbe& probe);

} // namespace vorma::app::agent_window
