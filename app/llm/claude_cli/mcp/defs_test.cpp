/*
 * Pins the rules for finding, reading, merging, fingerprinting and approving MCP server
 * definitions. Functions that need no disk get literal values in plain tests, while the rest run
 * in fixtures built on ClaudeHomeTest, which write files below a root folder and read them back
 * through snapshot() or enablement(). Tables of small cases carry one deviation each, and the
 * failing input is streamed into the message. Where a refusal must be logged, a LogCapture is
 * created before the call under test.
 */
#include "app/llm/claude_cli/mcp/defs.h"

#include <gtest/gtest.h>

#include "app/llm/claude_cli/mcp/testing/claude_home.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::llm::claude_cli {
namespace {

namespace fs = std::filesystem;
using testing::ClaudeHomeTest;
using ::vorma::testing::LogCapture;

TEST(ClaudeLocations, FollowTheConfigVariableElseTheHomeFolder) {
  const auto with_variable = claude_locations(std::string("/cfg"), fs::path("/home/me"));
  EXPECT_EQ(with_variable.config_dir, fs::path("/cfg"));
  EXPECT_EQ(with_variable.user_file, fs::path("/cfg/.claude.json"));

  // Without the variable the user file lies beside ".claude", not inside it, whereas "/cfg" above
  // holds both.
  const auto from_home = claude_locations(std::nullopt, fs::path("/home/me"));
  EXPECT_EQ(from_home.config_dir, fs::path("/home/me/.claude"));
  EXPECT_EQ(from_home.user_file, fs::path("/home/me/.claude.json"));

  const auto neither = claude_locations(std::nullopt, std::nullopt);
  EXPECT_FALSE(neither.config_dir);
  EXPECT_FALSE(neither.user_file);
  // This path depends on neither argument, so it is present even when the other two are absent.
  EXPECT_EQ(neither.managed_settings, fs::path("/etc/claude-code/managed-settings.json"));
}

class McpJsonFileTest : public ClaudeHomeTest {};

TEST_F(McpJsonFileTest, MissingIsSilentAndEveryBadFileIsLoggedUnreadable) {
  LogCapture logs;
  const McpJsonFile missing = read_mcp_json_file(folder() / "none.json");
  EXPECT_FALSE(missing.value);
  EXPECT_FALSE(missing.unreadable);
  // A missing file is an ordinary state, told from a bad one by the flag and by the silence of the
  // log.
  EXPECT_TRUE(logs.lines().empty());

  // In turn: no value at all, an unclosed object, two values, a byte that cannot occur in UTF-8,
  // and a byte order mark before an object with a stray "x". The last is bad whether or not the
  // mark itself is accepted.
  for (const std::string text : {"", "{", "{} {}", "{\"a\": \"caf\xff\"}", "\xef\xbb\xbf{}x"}) {
    write(folder() / "bad.json", text);
    // Every round writes the same file name, so a line left from the previous text would satisfy
    // the log check below.
    logs.clear();
    const McpJsonFile bad = read_mcp_json_file(folder() / "bad.json");
    EXPECT_FALSE(bad.value) << text;
    EXPECT_TRUE(bad.unreadable) << text;
    EXPECT_TRUE(
        logs.contains("agent: mcp file unreadable file=" + (folder() / "bad.json").string()))
        << text;
  }
  // A folder under that name exists but has no text to read, so it counts as unreadable and not as
  // missing.
  fs::create_directories(folder() / "dir.json");
  EXPECT_TRUE(read_mcp_json_file(folder() / "dir.json").unreadable);

  // White space around the single value is allowed, and the dump shows the members in name order.
  write(folder() / "good.json", "  \n{\"b\": 1, \"a\": [true]}\n ");
  const McpJsonFile good = read_mcp_json_file(folder() / "good.json");
  ASSERT_TRUE(good.value);
  EXPECT_EQ(good.value->dump(), R"({"a":[true],"b":1})");
}

TEST(McpPaths, CompareByNamesIgnoringDotsAndRepeatedOrTrailingSlashes) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // The unequal pairs differ in letter case, in being relative, in depth, and in a backslash,
  // which is an ordinary character of a name here and not a separator.
  for (const Case& c : std::initializer_list<Case>{
           {"/home/me/proj", "/home/me/proj/", true},
           {"/home/me//proj", "/home/./me/proj", true},
           {"/home/me/proj", "/home/me/Proj", false},
           {"/home/me/proj", "home/me/proj", false},
           {"/home/me/proj", "/home/me", false},
           {"/home/me/a\\b", "/home/me/a/b", false},
       })
    EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;

  EXPECT_TRUE(path_within("/p/root/sub/file.json", "/p/root"));
  EXPECT_TRUE(path_within("/p/root", "/p/root/"));
  // "/p/rootless" starts with the text "/p/root" yet is a different folder, so a comparison of
  // plain string prefixes would fail here; whole path parts have to match.
  EXPECT_FALSE(path_within("/p/rootless/file.json", "/p/root"));
  EXPECT_FALSE(path_within("/p/file.json", "/p/root"));
}

class RepositoryRootTest : public ClaudeHomeTest {};

TEST_F(RepositoryRootTest, IsTheNearestFolderWithAGitEntryFileOrFolder) {
  // The search climbs beyond the test's own root, so this holds only while no folder above it has
  // a ".git" entry.
  EXPECT_FALSE(find_repository_root(folder()));
  // Git worktrees and submodules have a file here instead of a folder. Its content plays no part
  // in the result.
  write(root.path() / "work/.git", "gitdir: elsewhere");
  EXPECT_EQ(find_repository_root(folder()), root.path() / "work");
  // Both "work" and the folder now have an entry, and the search must stop at the nearer one.
  fs::create_directories(folder() / ".git");
  EXPECT_EQ(find_repository_root(folder()), folder());
}

TEST(ProjectLookup, ExactThenTheOnlyKeyMatchingWithoutLetterCase) {
  // This path is not expected to exist, so the cases test matching by the path as given.
  const fs::path folder = "/nowhere/Me/Proj";
  struct Case {
    Json projects;
    std::optional<int> found; // the value under the key found
  };
  // Each value tells which key was hit. A trailing "/" is ignored (1), a lone key in other letter
  // case matches (2), two such keys are ambiguous and give none (3, 4), an exact key beats one in
  // other case (6 over 5), and a parent folder does not match (7).
  for (const Case& c : std::initializer_list<Case>{
           {{{"/nowhere/Me/Proj/", 1}}, 1},
           {{{"/nowhere/me/proj", 2}}, 2},
           {{{"/nowhere/me/proj", 3}, {"/nowhere/ME/PROJ", 4}}, std::nullopt},
           {{{"/nowhere/me/proj", 5}, {"/nowhere/Me/Proj", 6}}, 6},
           {{{"/nowhere/Me", 7}}, std::nullopt},
       }) {
    const Json* hit = lookup_project_path(c.projects, folder);
    if (!c.found) {
      EXPECT_EQ(hit, nullptr) << c.projects.dump();
    } else {
      ASSERT_NE(hit, nullptr) << c.projects.dump();
      EXPECT_EQ(hit->get<int>(), *c.found);
    }
  }
}

TEST_F(RepositoryRootTest, ProjectKeysMatchTheResolvedFolder) {
  // The only key is the real folder, so asking by the link can succeed only if the link is
  // followed first.
  fs::create_directory_symlink(folder(), root.path() / "link");
  const Json projects = {{folder().string(), 1}};
  const Json* hit = lookup_project_path(projects, root.path() / "link");
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(*hit, 1);
}

class McpMergeTest : public ClaudeHomeTest {};

TEST_F(McpMergeTest, LocalBeatsUserBeatsProjectBeatsPlugin) {
  // The first argument becomes the folder's project entry, and the second is spliced in as further
  // members of the user file itself, hence its missing braces.
  write_project_entry(R"({"mcpServers": {"shared": {"command": "local"}}})",
                      R"("mcpServers": {"shared": {"command": "user"}, "mine": {"url": "u"}})");
  write(folder() / ".mcp.json",
        R"({"mcpServers": {"shared": {"command": "project"}, "proj": {"command": "p"}}})");
  auto [table, approvals] = enablement();
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table.at("shared").scope, McpScope::Local);
  EXPECT_EQ(table.at("shared").definition, Json({{"command", "local"}}));
  EXPECT_EQ(table.at("mine").scope, McpScope::User);
  EXPECT_EQ(table.at("proj").scope, McpScope::Project);
  EXPECT_TRUE(approvals.approvals_known);

  // Plugin servers are set by hand because names read from real plugins start with "plugin:" and
  // so could not collide with "proj".
  ClaudeMcpSnapshot with_plugin = snapshot();
  with_plugin.plugin_servers["proj"] = Json{{"command", "plugin"}};
  with_plugin.plugin_servers["plugin:p:s"] = Json{{"command", "plugin"}};
  const auto merged = read_mcp_enablement(with_plugin, folder()).first;
  EXPECT_EQ(merged.at("proj").scope, McpScope::Project);
  EXPECT_EQ(merged.at("plugin:p:s").scope, McpScope::Plugin);
}

TEST_F(McpMergeTest, AFolderInsideARepositoryTakesTheRootsEntryOnly) {
  // This makes "work", above the folder, the repository root. The entry written next belongs to
  // the folder itself, so its servers and its disabled list are both passed over.
  fs::create_directories(root.path() / "work/.git");
  write_project_entry(
      R"({"mcpServers": {"own": {"command": "x"}}, "disabledMcpServers": ["own"]})");
  auto [table, approvals] = enablement();
  EXPECT_FALSE(table.contains("own"));
  EXPECT_TRUE(approvals.disabled_mcp_servers.empty());
  EXPECT_TRUE(approvals.approvals_known); // the folder's own entry still counts as known
}

TEST_F(McpMergeTest, ServersOfTheWrongTypeAreSkipped) {
  // An array and a string stand where an object of servers is expected. Both sources add nothing,
  // and the valid .mcp.json still counts.
  write_project_entry(R"({"mcpServers": ["x"]})", R"("mcpServers": "none")");
  write(folder() / ".mcp.json", R"({"mcpServers": {"kept": 3}})");
  auto [table, approvals] = enablement();
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table.at("kept").definition, 3); // a definition is never interpreted
}

TEST_F(McpMergeTest, UnreadableFilesAreFlaggedAndCountAsAbsent) {
  // Both files exist but are cut short. The value is absent just as for a missing file, so only
  // the flags tell the two apart.
  write(user_file(), "{");
  write(folder() / ".mcp.json", "[");
  const ClaudeMcpSnapshot read = snapshot();
  EXPECT_TRUE(read.user_config_unreadable);
  EXPECT_TRUE(read.project_mcp_unreadable);
  EXPECT_FALSE(read.user_config);
  EXPECT_FALSE(read.project_mcp);
}

TEST(McpFingerprint, FollowsTheValueNotItsLayout) {
  const Json a =
      Json::parse(R"({"command": "npx", "args": ["-y", "pkg"], "env": {"B": "1", "A": "2"}})");
  // The same value with its members in another order, at the top and inside "env".
  const Json reordered =
      Json::parse(R"({"env":{"A":"2","B":"1"},"args":["-y","pkg"],"command":"npx"})");
  const std::string fp = mcp_definition_fingerprint(&a);
  EXPECT_EQ(fp.size(), 64u);
  EXPECT_EQ(fp.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(fp, mcp_definition_fingerprint(&reordered));

  // One change each: an argument's text, the order of the arguments, and a member's name. Only the
  // order of members may be ignored, since the order of array elements is part of the value.
  for (const char* other :
       {R"({"command": "npx", "args": ["-y", "pkg2"], "env": {"B": "1", "A": "2"}})",
        R"({"command": "npx", "args": ["pkg", "-y"], "env": {"B": "1", "A": "2"}})",
        R"({"command": "npx", "argv": ["-y", "pkg"], "env": {"B": "1", "A": "2"}})"}) {
    const Json changed = Json::parse(other);
    EXPECT_NE(mcp_definition_fingerprint(&changed), fp) << other;
  }
  // No definition gives "", which cannot equal the 64 digits of a real one, not even those of an
  // empty object.
  EXPECT_EQ(mcp_definition_fingerprint(nullptr), "");
  const Json empty = Json::object();
  EXPECT_EQ(mcp_definition_fingerprint(&empty),
            "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a"); // SHA-256 of "{}"
  // Members are sorted and white space goes, while array order stays and the quote, backslash and
  // newline remain escaped.
  EXPECT_EQ(canonical_json_text(Json::parse(R"({"b": "q\"\\\n", "a": [1, 2.5, null]})")),
            R"({"a":[1,2.5,null],"b":"q\"\\\n"})");
}

TEST(McpPluginSettings, AreNeededForPlaceholdersInStringsNotNames) {
  // The placeholder sits two arrays deep, so the search has to descend through nested values.
  EXPECT_TRUE(needs_plugin_settings(Json::parse(R"({"args": [["${CLAUDE_PLUGIN_DATA}/x"]]})")));
  EXPECT_TRUE(needs_plugin_settings(Json::parse(R"({"env": {"K": "${user_config.key}"}})")));
  EXPECT_FALSE(needs_plugin_settings(Json::parse(R"({"${user_config.key}": "plain"})")));
  EXPECT_FALSE(needs_plugin_settings(Json::parse(R"({"command": "${HOME}/bin/x"})")));
}

TEST(ApprovedMcpServers, PassOnlyAllowedServersForTheirCurrentDefinition) {
  const Json def_a = {{"command", "a"}};
  const Json def_b = {{"command", "b"}};
  // Used for a plugin server and for a user server, so that their different outcomes can come only
  // from the scope.
  const Json def_p = {{"command", "${CLAUDE_PLUGIN_DATA}/p"}};
  const McpServerTable table = {{"a", {def_a, McpScope::User}},
                                {"b", {def_b, McpScope::Project}},
                                {"c", {def_a, McpScope::Local}},
                                {"plugin:p:s", {def_p, McpScope::Plugin}},
                                {"u", {def_p, McpScope::User}}};
  // "a" passes. "b" was allowed for another definition, "c" was decided with false, and
  // "plugin:p:s" still needs plugin settings. "u" has that same text but passes, because the
  // settings check concerns plugin servers alone.
  const McpAllowed decisions = {{"a", {mcp_definition_fingerprint(&def_a), true}},
                                {"b", {mcp_definition_fingerprint(&def_a), true}}, // stale
                                {"c", {mcp_definition_fingerprint(&def_a), false}},
                                {"plugin:p:s", {mcp_definition_fingerprint(&def_p), true}},
                                {"u", {mcp_definition_fingerprint(&def_p), true}}};
  LogCapture logs;
  const auto approved = approved_mcp_servers(table, decisions);
  ASSERT_EQ(approved.size(), 2u);
  EXPECT_EQ(approved[0].first, "a");
  EXPECT_EQ(approved[0].second, def_a);
  EXPECT_EQ(approved[1].first, "u");
  EXPECT_TRUE(logs.contains("agent: mcp refused server=plugin:p:s reason=plugin_settings"));
}

} // namespace
} // namespace vorma::app::llm::claude_cli
