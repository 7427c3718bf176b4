/*
 * Checks the two directions of the server entries: building them from a workspace's servers,
 * decisions and allowed tools, and finding the server behind a full tool name. The Workspace
 * helper holds the three maps that library_server_tools reads, and its result is compared directly
 * or handed to find_server_entry. Many cases sit where names collide, because a wrong match would
 * give one server's permissions to another.
 */
#include "app/agent_window/consent/server_entries.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorma::app::agent_window {
namespace {

using Tools = std::vector<std::string>;

TEST(ServerEntries, PrefixesUseTheSafeNameWithTrailingSeparator) {
  EXPECT_EQ(mcp_tool_prefix("my server.beta"), "mcp__my_server_beta__");
  EXPECT_EQ(mcp_tool_prefix("git-hub_2"), "mcp__git-hub_2__");
  // The two accented or non-Latin characters and the space give three underscores, and the
  // separator adds two, hence five. Counting bytes would give six and two, as the characters take
  // two and three bytes in UTF-8.
  EXPECT_EQ(mcp_tool_prefix("caf\u00E9 \u65E5"), "mcp__caf_____"); // one '_' per character
  EXPECT_EQ(library_tool_prefix(), "mcp__vorma-library__");
}

struct Workspace {
  std::map<std::string, WorkspaceServer> servers;
  std::map<std::string, settings::McpDecision> decisions;
  std::map<std::string, settings::AllowedToolSet> allowed;

  // Records the decision and the tools under the server's own definition, so both count as
  // current. A test of outdated definitions has to fill the maps itself.
  void add(const std::string& name, const std::string& definition, bool enabled, Tools tools = {}) {
    servers[name] = {definition, enabled};
    decisions[name] = {enabled, definition};
    if (!tools.empty()) allowed[name] = {definition, std::move(tools)};
  }
  std::vector<ServerEntry> entries(bool include = true) const {
    return library_server_tools(include, servers, decisions, allowed);
  }
};

TEST(ServerEntries, ListSwitchedOnServersInNameOrderWithTheirAllowedTools) {
  Workspace workspace;
  workspace.add("zeta", "{\"command\":\"z\"}", true, {"read"});
  workspace.add("alpha", "{\"command\":\"a\"}", true);
  workspace.add("off", "{\"command\":\"o\"}", false, {"write"});
  // "alpha" comes first though it was added second, as the map sorts by name. "off" is left out
  // despite its allowed tool.
  const std::vector<ServerEntry> expected = {
      {"alpha", "mcp__alpha__", "{\"command\":\"a\"}", {}},
      {"zeta", "mcp__zeta__", "{\"command\":\"z\"}", {"read"}},
  };
  EXPECT_EQ(workspace.entries(), expected);
  EXPECT_TRUE(workspace.entries(false).empty());
}

TEST(ServerEntries, AllowedToolsCountOnlyForTheCurrentDefinition) {
  struct Case {
    const char* name;
    std::string decided_for;
    std::string tools_for;
    Tools expected;
  };
  const Case cases[] = {
      {"both for the current definition", "v2", "v2", {"search"}},
      {"decision for an earlier definition", "v1", "v2", {}},
      {"tools for an earlier definition", "v2", "v1", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace workspace;
    workspace.servers["docs"] = {"v2", true};
    workspace.decisions["docs"] = {true, c.decided_for};
    workspace.allowed["docs"] = {c.tools_for, {"search"}};
    const auto entries = workspace.entries();
    // An outdated definition empties the allowed tools but does not remove the server, so one
    // entry is expected in all three cases.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].allowed_tools, c.expected);
  }
}

TEST(ServerEntries, NoServerPassesForTheLibrary) {
  Workspace workspace;
  workspace.add("vorma-library", "fake", true, {"write_notes"});
  workspace.add("vorma-library__extra", "fake", true, {"x"});
  // Kept, because its prefix has an "x" where the library's has the first underscore of the
  // separator. "vorma-library__extra" is dropped, since its prefix begins with the whole library
  // prefix.
  workspace.add("vorma-libraryx", "ok", true);
  const auto entries = workspace.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "vorma-libraryx");
}

TEST(ServerEntries, LooksUpTheOneServerWhosePrefixProperlyBeginsTheName) {
  Workspace workspace;
  workspace.add("a", "d", true);
  workspace.add("a__b", "d", true); // its prefix mcp__a__b__ begins some of a's tool names
  workspace.add("github", "d", true);
  workspace.add("my server", "d", true);
  workspace.add("my.server", "d", true); // the same safe name as "my server"
  workspace.add("ab", "d", true);
  workspace.add("vorma", "d", true);
  const auto entries = workspace.entries();

  struct Case {
    const char* name;
    std::string tool_name;
    std::optional<std::string> server;
    std::string tool;
  };
  // For mcp__a__b__c both mcp__a__ and mcp__a__b__ fit, and the longer prefix gets no preference:
  // the result is none. "my server" and "my.server" clash in the same way, as both become
  // my_server.
  const Case cases[] = {
      {"a plain match", "mcp__github__list_issues", "github", "list_issues"},
      {"the rest keeps its separators", "mcp__github__a__b", "github", "a__b"},
      {"a short name never covers a longer one", "mcp__ab__x", "ab", "x"},
      {"a prefix alone is no tool", "mcp__github__", std::nullopt, ""},
      {"two servers claim the name", "mcp__a__b__c", std::nullopt, ""},
      {"two servers share a safe name", "mcp__my_server__t", std::nullopt, ""},
      {"an unknown server", "mcp__gitlab__x", std::nullopt, ""},
      {"not a server tool", "Bash", std::nullopt, ""},
      {"a library tool", "mcp__vorma-library__search", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = find_server_entry(entries, c.tool_name);
    ASSERT_EQ(found.has_value(), c.server.has_value());
    if (!found) continue;
    // The match points into `entries`, so that vector must outlive it and stay unchanged.
    EXPECT_EQ(found->entry->name, *c.server);
    EXPECT_EQ(found->tool, c.tool);
  }
}

TEST(ServerEntries, ALibraryToolFindsNothingEvenWhenAGrantedPrefixMatches) {
  // Entries built by hand, as a run could hold them if a server's prefix
  // covered the library's.
  const std::vector<ServerEntry> entries = {{"vorma", "mcp__vorma", "d", {"-library__search"}}};
  EXPECT_EQ(find_server_entry(entries, "mcp__vorma-library__search"), std::nullopt);
  // Shows that the hand-made entry does match other names, leaving "x" as the tool. The lookup
  // above is thus stopped by the library check, without which it would return the allowed
  // "-library__search".
  EXPECT_TRUE(find_server_entry(entries, "mcp__vormax").has_value());
}

} // namespace
} // namespace vorma::app::agent_window
