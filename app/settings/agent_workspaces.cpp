/*
 * Edits the agents section of the settings inside callbacks given to `update_settings_with`: a
 * callback copies the current record, changes the copy and returns it as partial JSON, or returns
 * an empty object to leave everything as it is. A callback returns JSON and not an error, so a
 * refusal found inside a pass goes into a captured local, which the outer function turns into its
 * result afterwards. Adding and selecting share `with_active_workspace` for the choice and its
 * time stamp. Folders are compared by their resolved paths, while the stored text stays as the
 * caller spelled it.
 */
#include "app/settings/agent_workspaces.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <utility>

#include <fmt/core.h>

#include "app/text/unicode.h"
#include "app/text/words.h"

namespace vorma::app::settings {

namespace {

constexpr std::string_view kReservedNoAssistantId = "none";

// The stored decisions with every approval switched off that was enabled with
// the same definition when the listing began and that the listing withdrew.
McpDecisions reconciled_decisions(const McpDecisions& stored, const McpDecisions& baseline,
                                  const McpDecisions& listed) {
  McpDecisions out = stored;
  for (auto& [name, decision] : out) {
    // A disabled decision stays disabled, even when the listing holds that server as enabled.
    if (!decision.enabled) continue;
    const auto before = baseline.find(name);
    // A stored {true, "d1"} against a baseline of {true, "d0"} counts as changed since the listing
    // began, as does a name the baseline lacks or holds disabled. Such an approval is kept
    // whatever the listing says.
    const bool untouched_since_listing = before != baseline.end() && before->second.enabled &&
                                         before->second.definition == decision.definition;
    if (!untouched_since_listing) continue;
    const auto verdict = listed.find(name);
    // The entry is enabled at this point, so this either keeps it or switches it off. Its
    // definition stays as stored, even when the verdict carries another one.
    decision.enabled = verdict == listed.end() || verdict->second.enabled;
  }
  return out;
}

// A path holding a NUL byte would reach the file system cut short at it and
// name another folder; it names no folder at all.
bool holds_nul(std::string_view dir) { return dir.find('\0') != std::string_view::npos; }

bool is_existing_directory(std::string_view dir) {
  if (holds_nul(dir)) return false;
  std::error_code error;
  // The overload with an error code gives false instead of throwing when the path cannot be
  // examined. Links are followed, so a link to a folder passes and a link to a file does not.
  return std::filesystem::is_directory(std::filesystem::path(dir), error);
}

AgentWorkspace new_workspace(std::string_view id, std::string_view dir) {
  AgentWorkspace w;
  w.id = std::string(id);
  w.dir = std::string(dir);
  return w;
}

// The id of the first workspace (with an id) whose folder is `key`.
std::optional<std::string> workspace_of_folder(const std::vector<AgentWorkspace>& workspaces,
                                               const std::filesystem::path& key) {
  for (const AgentWorkspace& w : workspaces) {
    if (w.id.empty()) continue;
    // Both sides must go through the same resolution, so `key` has to come from
    // `canonical_or_given_path` too.
    if (canonical_or_given_path(w.dir) == key) return w.id;
  }
  return std::nullopt;
}

} // namespace

const AgentWorkspace* find_workspace(const std::vector<AgentWorkspace>& workspaces,
                                     std::string_view id) {
  if (id.empty()) return nullptr;
  const auto found =
      std::ranges::find_if(workspaces, [id](const AgentWorkspace& w) { return w.id == id; });
  // The pointer leads into the caller's vector and is good only until that vector is changed or
  // destroyed.
  return found == workspaces.end() ? nullptr : &*found;
}

std::string no_workspace_with_id(std::string_view id) {
  return fmt::format("no workspace with id {}", id);
}

AgentWorkspace with_mcp_decisions(AgentWorkspace workspace, McpDecisions decisions) {
  // The pruning has to come before the move below, because the predicate reads `decisions` by
  // reference.
  std::erase_if(workspace.always_allow_tools, [&decisions](const auto& entry) {
    const auto decision = decisions.find(entry.first);
    return decision == decisions.end() || !decision->second.enabled ||
           decision->second.definition != entry.second.definition;
  });
  workspace.mcp_decisions = std::move(decisions);
  return workspace;
}

std::filesystem::path canonical_or_given_path(std::string_view dir) {
  const std::string text(dir);
  if (holds_nul(dir)) return std::filesystem::path(text);
  // Given no buffer, realpath allocates its result with malloc, hence `free` as the deleter.
  // `text` is a copy because a string_view need not end in the NUL byte that realpath relies on.
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(text.c_str(), nullptr),
                                                             &std::free);
  if (!resolved) return std::filesystem::path(text);
  return std::filesystem::path(resolved.get());
}

Result<AgentSettings> with_active_workspace(AgentSettings agents,
                                            const std::optional<std::string>& id,
                                            std::uint64_t now_ms) {
  if (!id) {
    agents.active_id.reset();
    return agents;
  }
  // An empty id fails here as well, since `find_workspace` matches none.
  if (find_workspace(agents.workspaces, *id) == nullptr) return fail(no_workspace_with_id(*id));
  agents.active_id = *id;
  for (AgentWorkspace& w : agents.workspaces)
    if (w.id == *id) w.used_at = now_ms;
  return agents;
}

std::vector<std::string> name_words(std::string_view text) {
  std::vector<std::string> words = text::text_words(text);
  // The result thus has at least one entry, and names without words still differ: "2024" gives
  // {"2024"}, a blank text gives {""}.
  if (words.empty()) words.push_back(text::unicode_lower(text::unicode_trim(text)));
  return words;
}

Result<AddedWorkspace> add_agent_workspace(SettingsStore& store, std::string_view dir,
                                           std::string_view id, std::uint64_t now_ms,
                                           bool activate) {
  // Trimming serves this test only; the id is stored as passed. The checks on the text run before
  // the one that touches the file system.
  if (text::unicode_trim(id).empty()) return fail("a workspace id must not be empty");
  if (id == kReservedNoAssistantId)
    return fail("a workspace id must not be the reserved no-assistant id");
  if (!dir.starts_with('/')) return fail("Choose the folder using its full path.");
  if (!is_existing_directory(dir)) return fail("That folder doesn't exist.");

  AddedWorkspace added{.outcome = {}, .id = std::string(id), .existing = false};
  // The folders are compared under the writer lock, so two adds of one folder
  // cannot both append it.
  added.outcome = update_settings_with(store, [&](const Settings& current) -> Json {
    const AgentSettings& before = current.agents;
    AgentSettings agents = before;
    if (auto found = workspace_of_folder(before.workspaces, canonical_or_given_path(dir))) {
      // Both branches set both fields, so `added` describes the latest run of the callback.
      added.id = std::move(*found);
      added.existing = true;
    } else {
      added.id = std::string(id);
      added.existing = false;
      agents.workspaces.push_back(new_workspace(id, dir));
    }
    // An active id that names no workspace counts as no choice, so the next add replaces it.
    const bool validly_active =
        before.active_id && find_workspace(before.workspaces, *before.active_id) != nullptr;
    if (activate || !validly_active) {
      // Always found: the chosen id is in the new list.
      if (auto activated = with_active_workspace(agents, added.id, now_ms))
        agents = std::move(*activated);
    }
    return agents_partial_json(agents);
  });
  return added;
}

Result<SettingsUpdateOutcome> select_agent_workspace(SettingsStore& store,
                                                     const std::optional<std::string>& id,
                                                     std::uint64_t now_ms) {
  // Carries the refusal out of the callback, whose empty object only tells the pass to change
  // nothing.
  std::optional<std::string> verdict;
  auto outcome = update_settings_with(store, [&](const Settings& current) -> Json {
    auto selected = with_active_workspace(current.agents, id, now_ms);
    if (!selected) {
      verdict = selected.error().message;
      return Json::object();
    }
    return agents_partial_json(*selected);
  });
  if (verdict) return fail(*verdict);
  return outcome;
}

WorkspaceUpdate update_workspace(SettingsStore& store, std::string_view id,
                                 const WorkspaceChange& change) {
  WorkspaceUpdate update;
  update.outcome = update_settings_with(store, [&](const Settings& current) -> Json {
    if (find_workspace(current.agents.workspaces, id) == nullptr) {
      update.not_found = no_workspace_with_id(id);
      return Json::object();
    }
    AgentSettings agents = current.agents;
    for (AgentWorkspace& w : agents.workspaces) {
      if (w.id != id) continue;
      auto changed = change(current.agents, w);
      // Leaves the copy behind, including replacements already made in it for earlier workspaces
      // with the same id.
      if (!changed) return Json::object();
      w = std::move(*changed);
    }
    return agents_partial_json(agents);
  });
  return update;
}

Result<std::optional<SettingsUpdateOutcome>>
update_workspace_mcp_decisions(SettingsStore& store, std::string_view id,
                               const McpDecisions& baseline, const McpDecisions& listed) {
  // Reconciled from the first workspace with the id, then given to each.
  std::optional<McpDecisions> decisions;
  bool unchanged = false;
  auto update = update_workspace(
      store, id,
      [&](const AgentSettings&, const AgentWorkspace& w) -> std::optional<AgentWorkspace> {
        // Later workspaces with the id reuse the first one's decisions, but each has its own
        // allowed tools pruned against them.
        if (!decisions) {
          decisions = reconciled_decisions(w.mcp_decisions, baseline, listed);
          if (*decisions == w.mcp_decisions) {
            unchanged = true;
            return std::nullopt;
          }
        }
        return with_mcp_decisions(w, *decisions);
      });
  // A missing id means the change never ran, so `unchanged` says nothing in that case and is read
  // second.
  if (update.not_found) return fail(*update.not_found);
  if (unchanged) return std::optional<SettingsUpdateOutcome>();
  return std::optional<SettingsUpdateOutcome>(std::move(update.outcome));
}

} // namespace vorma::app::settings
