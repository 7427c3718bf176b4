/*
 * Works out which MCP servers the command-line tool reports and whether a stored approval of each
 * may stand. read_claude_mcp_defs gathers the configuration files into a snapshot, and
 * read_mcp_enablement reduces that to a server table and the approvals. Separately, the text from
 * run_claude_mcp_list goes through parse_mcp_list_output. review_mcp_servers joins both with the
 * stored decisions, and write_mcp_server_listing turns the outcome into JSON. The steps share no
 * state; each takes the earlier results as arguments.
 */
#include "app/llm/claude_cli/mcp.h"

#include <array>
#include <set>
#include <variant>

#include "app/cli_path/search_path.h"
#include "app/llm/claude_cli/mcp/command_mask.h"
#include "app/llm/claude_cli/mcp/plugins.h"
#include "app/llm/cli_agent/probe.h"
#include "app/text/unicode.h"
#include "vorma-core/log.h"
#include "vorma-core/utf8.h"

namespace vorma::app::llm::claude_cli {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "vorma_app::llm::claude_cli::mcp";

// The marker includes the dash and the sign, so that a word like "Connected" inside a command or
// address is not taken for a status.
struct StatusMarker {
  std::string_view marker;
  McpServerStatus status;
};

// Searched in this order; the first one found wins.
constexpr std::array<StatusMarker, 5> kStatusMarkers{{
    {"- \u2714 Connected", McpServerStatus::Connected},
    {"- ! Needs authentication", McpServerStatus::NeedsAuth},
    {"- \u23F8 Pending approval", McpServerStatus::Pending},
    {"- \u2718 Failed to connect", McpServerStatus::Failed},
    {"- \u2298 Disabled for this project", McpServerStatus::Disabled},
}};

constexpr std::string_view kConflictText = "is defined in multiple scopes";

// Text passes as free of white space only when unicode_words gives back exactly one word as long
// as the text. A shorter word means that something was cut off at an edge.
bool has_white_space(std::string_view text) {
  const auto words = text::unicode_words(text);
  return words.size() != 1 || words.front().size() != text.size();
}

// Lines split at "\n", each without one "\r" before it.
std::vector<std::string_view> output_lines(std::string_view output) {
  // The views point into output, which must outlive them. "a\r\nb" gives "a" and "b"; "a\n" gives
  // "a" and an empty line; empty output gives one empty line.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = output.find('\n', start);
    std::string_view line =
        output.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // A "\r" at the very end of the output, with no "\n" after it, stays.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// "command arg arg…" or the address a definition runs, keys masked; none for
// anything else.
std::optional<std::string> display_command(const McpServerEntry* entry) {
  if (entry == nullptr || !entry->definition.is_object()) return std::nullopt;
  const Json& definition = entry->definition;
  const auto command = definition.find("command");
  if (command != definition.end() && command->is_string()) {
    std::vector<std::string> words;
    const auto args = definition.find("args");
    // Arguments that are not strings are left out, so ["-y", 5] adds only "-y".
    if (args != definition.end() && args->is_array())
      for (const Json& arg : *args)
        if (arg.is_string()) words.push_back(arg.get<std::string>());
    return masked_command(command->get_ref<const std::string&>(), words);
  }
  // Reached only without a command text, so a definition that has both shows its command.
  const auto url = definition.find("url");
  if (url != definition.end() && url->is_string())
    return masked_url(url->get_ref<const std::string&>());
  return std::nullopt;
}

// With both flags false, review_mcp_servers replaces the stored decision by a disabled one. A hold
// such as {McpHold::NotFound} therefore also withdraws an earlier approval.
struct HoldRule {
  std::optional<McpHold> hold;
  bool keep = false;     // a stored approval may stand
  bool row_only = false; // the stored decision is left untouched
};

std::optional<McpHold> hold_for(McpRefusal refusal) {
  switch (refusal) {
  case McpRefusal::Disabled: return McpHold::Disabled;
  case McpRefusal::Rejected: return McpHold::Rejected;
  case McpRefusal::Unapproved: return McpHold::Unapproved;
  }
  // Reached only by a value outside the enumeration, which is then held instead of let through.
  return McpHold::Disabled;
}

HoldRule decide_hold(const McpListLine& line, const McpServerEntry* entry,
                     const McpApprovals& approvals) {
  // Goes first and leaves the stored decision alone, so that a failed read does not wipe an
  // approval. Plugin servers pass, as they are not defined in the user's file.
  if (entry != nullptr && entry->scope != McpScope::Plugin && approvals.user_config_unreadable)
    return {McpHold::Unreadable, false, true};
  if (entry == nullptr) {
    // With either file unread, a missing entry does not prove that the server is undefined, so
    // this must come before NotFound.
    if (approvals.user_config_unreadable || approvals.project_mcp_unreadable)
      return {McpHold::Unreadable, false, true};
    if (line.name.starts_with("plugin:")) return {McpHold::UnsupportedPlugin};
    return {McpHold::NotFound};
  }
  if (entry->scope == McpScope::Plugin && needs_plugin_settings(entry->definition))
    return {McpHold::PluginSettings};
  // These three statuses settle the matter and drop a stored approval. Failed and Unknown go on
  // like Connected, so a server that is merely down for now keeps its approval.
  switch (line.status) {
  case McpServerStatus::NeedsAuth: return {McpHold::NeedsAuth};
  case McpServerStatus::Pending: return {McpHold::Pending};
  case McpServerStatus::Disabled: return {McpHold::Disabled};
  case McpServerStatus::Connected:
  case McpServerStatus::Failed:
  case McpServerStatus::Unknown: break;
  }
  const auto refusal = mcp_enablement(approvals, line.name, entry->scope);
  // keep is true even with a refusal: the row shows the hold, while a matching stored approval
  // survives until the refusal is lifted.
  return {refusal ? hold_for(*refusal) : std::nullopt, true};
}

} // namespace

ClaudeMcpSnapshot read_claude_mcp_defs(const fs::path& folder, const ClaudeLocations& locations) {
  ClaudeMcpSnapshot out;
  if (locations.user_file) {
    McpJsonFile user = read_mcp_json_file(*locations.user_file);
    out.user_config = std::move(user.value);
    out.user_config_unreadable = user.unreadable;
  }
  McpJsonFile project = read_mcp_json_file(folder / ".mcp.json");
  out.project_mcp = std::move(project.value);
  out.project_mcp_unreadable = project.unreadable;
  if (locations.config_dir)
    out.plugin_servers = read_plugin_mcp_servers(*locations.config_dir, folder);

  // One flag is handed to each settings read below, so it tells that some file could not be read
  // but not which.
  bool& unreadable = out.settings_unreadable;
  if (locations.managed_settings)
    out.managed_settings = read_claude_settings_file(*locations.managed_settings, unreadable);
  out.project_settings = read_claude_settings_file(folder / ".claude/settings.json", unreadable);
  out.local_settings =
      read_claude_settings_file(folder / ".claude/settings.local.json", unreadable);

  const auto root = find_repository_root(folder);
  const auto resolved = canonical_path(folder);
  // Skipped when the folder is itself the root, since the same two files would be read twice. For
  // a folder /r/sub in a repository at /r, the files under /r/.claude are added. A folder that
  // does not resolve counts as different from the root.
  if (root && !(resolved && same_path(*root, *resolved))) {
    for (const char* name : {".claude/settings.json", ".claude/settings.local.json"})
      if (auto value = read_claude_settings_file(*root / name, unreadable))
        out.repository_settings.push_back(std::move(*value));
  }
  if (locations.config_dir)
    out.user_settings =
        read_claude_settings_file(*locations.config_dir / "settings.json", unreadable);
  return out;
}

ClaudeMcpSnapshot read_claude_mcp_defs(const fs::path& folder) {
  return read_claude_mcp_defs(folder, claude_locations());
}

std::pair<McpServerTable, McpApprovals> read_mcp_enablement(const ClaudeMcpSnapshot& snapshot,
                                                            const fs::path& folder) {
  // Both results come from the same project entry and snapshot, so the table and the approvals
  // describe the same state of the files.
  const ProjectEntry project = find_project_entry(snapshot.user_config, folder);
  return {merge_mcp_servers(snapshot, project), mcp_approvals(snapshot, project)};
}

// These words go into the JSON listing, so changing one changes what its readers get. The return
// after the switch serves values outside the enumeration.
std::string_view to_string(McpServerStatus status) {
  switch (status) {
  case McpServerStatus::Connected: return "connected";
  case McpServerStatus::NeedsAuth: return "needsAuth";
  case McpServerStatus::Pending: return "pending";
  case McpServerStatus::Failed: return "failed";
  case McpServerStatus::Disabled: return "disabled";
  case McpServerStatus::Unknown: return "unknown";
  }
  return "unknown";
}

std::string_view to_string(McpHold hold) {
  switch (hold) {
  case McpHold::Unreadable: return "unreadable";
  case McpHold::PluginSettings: return "pluginSettings";
  case McpHold::UnsupportedPlugin: return "unsupportedPlugin";
  case McpHold::NotFound: return "notFound";
  case McpHold::Pending: return "pending";
  case McpHold::NeedsAuth: return "needsAuth";
  case McpHold::Disabled: return "disabled";
  case McpHold::Unapproved: return "unapproved";
  case McpHold::Rejected: return "rejected";
  }
  return "unreadable";
}

std::optional<McpListLine> parse_mcp_list_line(std::string_view line,
                                               const std::vector<std::string>& conflict_names) {
  // The name ends at the first colon followed by a space, so "plugin:a:b: npx x" gives
  // "plugin:a:b".
  const std::size_t colon = line.find(": ");
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view name = line.substr(0, colon);
  // Drops headings and sentences that happen to contain a colon, since their first part has
  // several words.
  if (name.empty() || has_white_space(name)) return std::nullopt;
  const std::string_view rest = line.substr(colon + 2);

  McpListLine out{std::string(name), McpServerStatus::Unknown, false};
  // Searches only what follows the name. A line without a known marker is kept with the status
  // Unknown.
  for (const StatusMarker& marker : kStatusMarkers)
    if (rest.find(marker.marker) != std::string_view::npos) {
      out.status = marker.status;
      break;
    }
  for (const std::string& conflict : conflict_names)
    if (conflict == name) out.scope_conflict = true;
  return out;
}

std::optional<std::string> quoted_server_name(std::string_view line) {
  const std::size_t open = line.find('"');
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = line.find('"', open + 1);
  // Without a closing quote the name runs to the end of the line. In 'Server "docs" is' the quotes
  // are at 7 and 12, which gives 4 characters.
  const std::size_t end = close == std::string_view::npos ? line.size() : close;
  return std::string(line.substr(open + 1, end - open - 1));
}

std::vector<McpListLine> parse_mcp_list_output(std::string_view output) {
  const std::vector<std::string_view> lines = output_lines(output);
  // Names in conflict are collected in a pass of their own, because a notice may come after the
  // line of the server it concerns.
  std::vector<std::string> conflicts;
  for (std::string_view line : lines)
    if (line.find(kConflictText) != std::string_view::npos)
      if (auto name = quoted_server_name(line)) conflicts.push_back(std::move(*name));
  std::vector<McpListLine> out;
  for (std::string_view line : lines)
    if (auto parsed = parse_mcp_list_line(line, conflicts)) out.push_back(std::move(*parsed));
  return out;
}

McpServerListing review_mcp_servers(const std::vector<McpListLine>& listed,
                                    const McpServerTable& table, const McpApprovals& approvals,
                                    const std::map<std::string, settings::McpDecision>& stored) {
  // This pass only logs servers that are connected although the approvals read here refuse them.
  // It changes neither rows nor decisions.
  for (const McpListLine& line : listed) {
    if (line.status != McpServerStatus::Connected) continue;
    const McpServerEntry* entry = mcp_server_lookup(table, line.name);
    if (entry != nullptr && mcp_enablement(approvals, line.name, entry->scope))
      log::warn(kTarget, "agent: mcp approval mismatch server={}", line.name);
  }

  McpServerListing out;
  // Starting from the stored decisions keeps those of servers absent from this list, and those of
  // rows that are marked row_only.
  out.decisions = stored;
  std::set<std::string_view> seen;
  for (const McpListLine& line : listed) {
    // The first line of a repeated name wins. The set holds views of the names in listed, which
    // does not change during the loop.
    if (!seen.insert(line.name).second) continue;
    const McpServerEntry* entry = mcp_server_lookup(table, line.name);
    const std::string fingerprint =
        mcp_definition_fingerprint(entry != nullptr ? &entry->definition : nullptr);
    const HoldRule rule = decide_hold(line, entry, approvals);

    McpServerRow row{.name = line.name,
                     .status = line.status,
                     .scope = entry != nullptr ? std::optional(entry->scope) : std::nullopt,
                     .command = display_command(entry),
                     .changed = false,
                     .scope_conflict = line.scope_conflict,
                     .hold = rule.hold};
    if (!rule.row_only) {
      const auto before = stored.find(line.name);
      const bool decided = before != stored.end();
      // A server without an earlier decision is new, not changed.
      row.changed = decided && before->second.definition != fingerprint;
      // Can only carry an approval on, never grant one: a new server starts disabled. If a stored
      // approval has another fingerprint, it becomes false with the new fingerprint, so the next
      // review finds no change but the server stays disabled until someone decides again.
      const bool still_allowed = rule.keep && decided && !row.changed && before->second.enabled;
      out.decisions[line.name] = settings::McpDecision{still_allowed, fingerprint};
    }
    out.servers.push_back(std::move(row));
  }
  return out;
}

OrderedJson write_mcp_hold(const std::optional<McpHold>& hold) {
  return hold ? OrderedJson(to_string(*hold)) : OrderedJson(nullptr);
}

Result<OrderedJson> write_mcp_server_listing(const McpServerListing& listing) {
  OrderedJson servers = OrderedJson::array();
  for (const McpServerRow& row : listing.servers) {
    OrderedJson item = OrderedJson::object();
    item["name"] = row.name;
    item["status"] = to_string(row.status);
    // An absent value is written as null, so the key is present in each row.
    item["scope"] = row.scope ? OrderedJson(to_string(*row.scope)) : OrderedJson(nullptr);
    item["command"] = optional_json(row.command);
    item["changed"] = row.changed;
    item["scopeConflict"] = row.scope_conflict;
    item["decidable"] = row.decidable();
    item["hold"] = write_mcp_hold(row.hold);
    servers.push_back(std::move(item));
  }
  OrderedJson decisions = OrderedJson::object();
  for (const auto& [name, decision] : listing.decisions) {
    OrderedJson item = OrderedJson::object();
    item["enabled"] = decision.enabled;
    item["definition"] = decision.definition;
    decisions[name] = std::move(item);
  }
  OrderedJson out = OrderedJson::object();
  out["servers"] = std::move(servers);
  out["decisions"] = std::move(decisions);
  // Writes once and discards the text, so that bad bytes become a failed Result here and not an
  // exception when the caller writes the listing.
  try {
    (void)out.dump(); // a text that is not UTF-8 only shows when written
  } catch (const OrderedJson::exception& e) {
    return fail(e.what());
  }
  return out;
}

Result<std::string> run_claude_mcp_list(const fs::path& claude, const std::string& dir,
                                        std::chrono::milliseconds limit) {
  process::Command command{.program = claude.string(), .args = {"mcp", "list"}, .working_dir = dir};
  // Adds a PATH only when the search finds one; otherwise this function sets nothing in the
  // environment.
  if (auto path = find_on_path(claude.string(), registry_path()))
    command.env_set.push_back("PATH=" + *path);
  const ProbeOutcome outcome = run_cli_probe(std::move(command), limit);
  if (const auto* failed = std::get_if<ProbeFailed>(&outcome))
    return fail("Claude Code couldn't start: {}", failed->error);
  if (std::holds_alternative<ProbeOutOfTime>(outcome))
    return fail("Claude Code took too long to answer, so there is nothing to show here.");
  // Both other outcomes have returned by now, which std::get relies on, as it throws for an
  // alternative that is not held. The bytes are made valid UTF-8 before the parser sees them.
  return to_valid_utf8(std::get<ProbeFinished>(outcome).stdout_bytes);
}

} // namespace vorma::app::llm::claude_cli
