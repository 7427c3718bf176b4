/*
 * Runs read_plugin_mcp_servers against real files in a temporary Claude home. The fixture writes
 * the install registry and the settings, each test adds the plugin's own files, and servers() then
 * reads everything anew. The tests cover the on/off switches, the choice of install record, the
 * filling in of the root, name clashes and references that lead outside the plugin.
 */
#include "app/llm/claude_cli/mcp/plugins.h"

#include <gtest/gtest.h>

#include "app/llm/claude_cli/mcp/testing/claude_home.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::llm::claude_cli {
namespace {

namespace fs = std::filesystem;
using ::vorma::testing::LogCapture;

class PluginServersTest : public testing::ClaudeHomeTest {
protected:
  fs::path plugin_root(const std::string& name) const { return root.path() / "plugins" / name; }

  // Installs plugin `id` with the given install records (JSON array text).
  void install(const std::string& id, const std::string& records) {
    installs_[id] = Json::parse(records);
    // The whole registry is rewritten from installs_, so a second install keeps the first.
    write(config() / "plugins/installed_plugins.json",
          Json{{"version", 2}, {"plugins", installs_}}.dump());
  }
  // The path is pasted into JSON text unescaped, so it must contain no quotes or backslashes.
  void install_for_user(const std::string& id, const fs::path& at) {
    install(id, R"([{"scope": "user", "installPath": ")" + at.string() + "\"}]");
  }
  // `enabled` is JSON object text and replaces the whole settings file.
  void enable_in(const fs::path& settings_file, const std::string& enabled) {
    write(settings_file, R"({"enabledPlugins": )" + enabled + "}");
  }
  std::map<std::string, Json> servers() const {
    return read_plugin_mcp_servers(config(), folder());
  }

  // GoogleTest builds a new fixture for every test, so no installs carry over.
  Json installs_ = Json::object();
};

TEST_F(PluginServersTest, ProjectAndLocalSettingsSwitchUserPluginsOff) {
  install_for_user("tools@market", plugin_root("tools"));
  install_for_user("other@market", plugin_root("other"));
  // The two plugins use the two accepted layouts, a bare table of servers and one wrapped in
  // "mcpServers".
  write(plugin_root("tools") / ".mcp.json", R"({"search": {"command": "s"}})");
  write(plugin_root("other") / ".mcp.json", R"({"mcpServers": {"lint": {"command": "l"}}})");
  // "odd@market" has a string as its flag and no install record, so it adds nothing to the count
  // of 2.
  enable_in(config() / "settings.json",
            R"({"tools@market": true, "other@market": true, "odd@market": "yes"})");
  EXPECT_EQ(servers().size(), 2u);
  EXPECT_TRUE(servers().contains("plugin:tools:search"));
  EXPECT_TRUE(servers().contains("plugin:other:lint"));

  // The local file names only one plugin. The other keeps its true from the user settings, as the
  // files are merged id by id.
  enable_in(folder() / ".claude/settings.local.json", R"({"tools@market": false})");
  const auto left = servers();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left.contains("plugin:other:lint"));
}

TEST_F(PluginServersTest, AnInstallForThisProjectWinsOverALaterUserInstall) {
  // The project record stands first, so taking simply the last record would pick the user's. Its
  // path ends in "/" and it has no "scope", which shows that the path comparison alone decides.
  install("tools@m", "[{\"projectPath\": \"" + folder().string() + "/\", \"installPath\": \"" +
                         plugin_root("project").string() + "\"}, {\"scope\": \"user\", " +
                         "\"installPath\": \"" + plugin_root("user").string() + "\"}]");
  write(plugin_root("project") / ".mcp.json", R"({"s": {"command": "from-project"}})");
  write(plugin_root("user") / ".mcp.json", R"({"s": {"command": "from-user"}})");
  enable_in(config() / "settings.json", R"({"tools@m": true})");
  EXPECT_EQ(servers().at("plugin:tools:s"), Json({{"command", "from-project"}}));
}

TEST_F(PluginServersTest, InstallsWithoutAUsableRecordAreSkipped) {
  // Three dead ends: no records, a record for another project that is not user-wide, and a user
  // record whose path is a number.
  install("a@m", "[]");
  install("b@m", R"([{"scope": "project", "projectPath": "/elsewhere", "installPath": "/x"}])");
  install("c@m", R"([{"scope": "user", "installPath": 5}])");
  enable_in(config() / "settings.json", R"({"a@m": true, "b@m": true, "c@m": true})");
  EXPECT_TRUE(servers().empty());
}

TEST_F(PluginServersTest, TheRootIsFilledInAndTheFirstDefinitionOfANameWins) {
  install_for_user("tools", plugin_root("tools"));
  enable_in(config() / "settings.json", R"({"tools": true})");
  // Three uses of "${...}" are told apart: the root in a string is replaced, the data placeholder
  // stays, and the root used as a member name stays.
  write(plugin_root("tools") / ".mcp.json",
        R"({"mcpServers": {"s": {"command": "${CLAUDE_PLUGIN_ROOT}/bin/s",)"
        R"( "args": ["--data", "${CLAUDE_PLUGIN_DATA}"], "${CLAUDE_PLUGIN_ROOT}": 1}}})");
  // One array mixes a table, a relative reference and one that becomes absolute once the root is
  // filled in. The "dup" definition of "s" loses because .mcp.json is read earlier.
  write(
      plugin_root("tools") / ".claude-plugin/plugin.json",
      R"({"mcpServers": [{"s": {"command": "dup"}}, "./more.json", "${CLAUDE_PLUGIN_ROOT}/nested/x.json"]})");
  write(plugin_root("tools") / "more.json",
        R"({"mcpServers": {"m": {"url": "http://127.0.0.1"}}})");
  write(plugin_root("tools") / "nested/x.json", R"({"x": {"command": "x"}})");
  LogCapture logs;
  const auto found = servers();
  // One server each from .mcp.json, more.json and nested/x.json; the duplicate adds none.
  ASSERT_EQ(found.size(), 3u);
  const std::string root_text = plugin_root("tools").string();
  EXPECT_EQ(
      found.at("plugin:tools:s"),
      Json::parse(
          R"({"command": ")" + root_text +
          R"(/bin/s", "args": ["--data", "${CLAUDE_PLUGIN_DATA}"], "${CLAUDE_PLUGIN_ROOT}": 1})"));
  EXPECT_TRUE(found.contains("plugin:tools:m"));
  EXPECT_TRUE(found.contains("plugin:tools:x"));
  EXPECT_TRUE(logs.contains("tools declares s, already provided; skipped"));
}

TEST_F(PluginServersTest, ReferencesOutsideThePluginOrToMissingFilesGiveNothing) {
  install_for_user("tools", plugin_root("tools"));
  enable_in(config() / "settings.json", R"({"tools": true})");
  write(root.path() / "plugins/outside.json", R"({"evil": {"command": "e"}})");
  // The plugin folder must exist before a link can be created in it.
  fs::create_directories(plugin_root("tools"));
  // The link's name lies inside the plugin but its target does not, so a check of the unresolved
  // path would let it through.
  fs::create_symlink(root.path() / "plugins/outside.json", plugin_root("tools") / "link.json");
  // The 4 is neither table, reference nor list and is dropped without a log line, so only three
  // warnings are expected below.
  write(plugin_root("tools") / ".claude-plugin/plugin.json",
        R"({"mcpServers": ["../outside.json", "link.json", "missing.json", 4]})");
  LogCapture logs;
  EXPECT_TRUE(servers().empty());
  for (const char* reference : {"../outside.json", "link.json", "missing.json"})
    EXPECT_TRUE(logs.contains(std::string("plugin MCP file ") + reference +
                              " is outside its plugin or unreadable; skipped"))
        << reference;
}

TEST_F(PluginServersTest, NoRegistryMeansNoPluginServers) {
  enable_in(config() / "settings.json", R"({"tools": true})");
  EXPECT_TRUE(servers().empty());
  // The registry now exists, but its "plugins" is an array where an object keyed by plugin id is
  // needed, which also ends in an empty result.
  write(config() / "plugins/installed_plugins.json", R"({"plugins": []})");
  EXPECT_TRUE(servers().empty());
}

} // namespace
} // namespace vorma::app::llm::claude_cli
