// The assistant's workspaces as settings: finding one by its id, adding a
// folder, making one active, the words by which their names are compared, and
// the reconciliation that withdraws MCP server approvals a listing showed to
// be stale, without overriding a decision the user took while the listing ran.
// Every change is one pass of the collection update path; none of these
// sends settings:changed, the caller does.
//
//   auto added = add_agent_workspace(store, "/home/me/acme", new_uuid_v4(), now, true);
//   if (added) emit_settings_after(app, added->outcome);
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/collection_update.h"
#include "app/settings/settings_agents.h"
#include "app/settings/store.h"
#include "vorma-core/error.h"

namespace vorma::app::settings {

using McpDecisions = std::map<std::string, McpDecision>; // by MCP server name

// The first workspace whose id equals `id` byte for byte; none for an empty id.
const AgentWorkspace* find_workspace(const std::vector<AgentWorkspace>& workspaces,
                                     std::string_view id);

// "no workspace with id <id>", the id exactly as passed.
std::string no_workspace_with_id(std::string_view id);

// `workspace` with `decisions` as its MCP decisions; its always-allowed MCP
// tools keep only the servers whose decision is enabled for the very
// definition the tools were allowed under.
AgentWorkspace with_mcp_decisions(AgentWorkspace workspace, McpDecisions decisions);

// The folder with its links resolved and made absolute (realpath), or the
// text itself when that fails (missing, unreadable). Two folders are one
// workspace when these compare equal as paths.
std::filesystem::path canonical_or_given_path(std::string_view dir);

// `agents` with workspace `id` active and stamped `used_at` = `now_ms` (every
// workspace with that id); with no id, none active and nothing stamped.
// Fails with "no workspace with id <id>".
Result<AgentSettings> with_active_workspace(AgentSettings agents,
                                            const std::optional<std::string>& id,
                                            std::uint64_t now_ms);

// The words by which two workspace names are judged the same (text_words); a
// text without any word gives itself, trimmed and lower-cased, as its one entry.
std::vector<std::string> name_words(std::string_view text);

struct AddedWorkspace {
  SettingsUpdateOutcome outcome;
  std::string id;        // of the workspace added, or of the one that had the folder
  bool existing = false; // the folder already had a workspace
};

// Adds the folder `dir` as workspace `id`, or finds the workspace (with an id)
// whose folder is the same folder. It becomes active when `activate` is set or
// no workspace is validly active. Fails, before any pass, with
// "a workspace id must not be empty", "a workspace id must not be the
// reserved no-assistant id", "Choose the folder using its full path." or
// "That folder doesn't exist.".
Result<AddedWorkspace> add_agent_workspace(SettingsStore& store, std::string_view dir,
                                           std::string_view id, std::uint64_t now_ms,
                                           bool activate);

// Makes workspace `id` active (stamping its `used_at`), or none active without
// an id. Fails with "no workspace with id <id>" (the pass then changes nothing).
Result<SettingsUpdateOutcome> select_agent_workspace(SettingsStore& store,
                                                     const std::optional<std::string>& id,
                                                     std::uint64_t now_ms);

// One workspace's change inside a pass: given the current record and one
// workspace with the id, the workspace to store in its place, or none to stop
// the pass with nothing changed (the change records why).
using WorkspaceChange = std::function<std::optional<AgentWorkspace>(
    const AgentSettings& current, const AgentWorkspace& workspace)>;

struct WorkspaceUpdate {
  SettingsUpdateOutcome outcome;
  // "no workspace with id <id>" when none had the id; nothing changed then.
  std::optional<std::string> not_found;
};

// One pass that applies `change` to every workspace whose id is `id`, keeping
// the other workspaces, the identity and the active id.
WorkspaceUpdate update_workspace(SettingsStore& store, std::string_view id,
                                 const WorkspaceChange& change);

// Switches off, in the stored decisions of workspace `id`, every approval that
// was enabled with the same definition in `baseline` (the decisions when the
// caller's listing began) and that `listed` holds as disabled; a server the
// listing has no verdict for keeps its approval. Adds, removes and
// re-fingerprints nothing; a decision changed since `baseline` wins.
// Gives the pass's outcome, none when there was nothing to switch off, or
// "no workspace with id <id>" when the workspace is gone.
Result<std::optional<SettingsUpdateOutcome>>
update_workspace_mcp_decisions(SettingsStore& store, std::string_view id,
                               const McpDecisions& baseline, const McpDecisions& listed);

} // namespace vorma::app::settings
