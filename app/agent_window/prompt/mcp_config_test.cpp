/*
 * Checks the MCP set-up by its exact JSON, name lists, log lines and the files it leaves behind.
 * The fixture combines a Claude home made for the test with made-up library paths and a scratch
 * folder. Most of the tests start from claude_with_folder_servers, whose servers are each kept or
 * dropped for a reason of their own; only "a.b c" and "good-1" get through.
 */
#include "app/agent_window/prompt/mcp_config.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/llm/claude_cli/mcp/testing/claude_home.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::agent_window {
namespace {

namespace fs = std::filesystem;
using llm::claude_cli::mcp_definition_fingerprint;
using ::vorma::testing::LogCapture;
using ::vorma::testing::TempFolder;

// Has "args" before "command" and no spaces, because the document is written compactly with its
// keys in byte order.
const std::string kLibrary =
    R"("vorma-library":{"args":["--read-only","--db","/data/vorma.sqlite"],"command":"/opt/vorma/vorma_mcp"})";

class McpConfigTest : public llm::claude_cli::testing::ClaudeHomeTest {
protected:
  // The program and data paths need not exist, as they only end up as text in the launch entry.
  McpSources sources() const {
    return {.console_program = "/opt/vorma/vorma_mcp",
            .data_dir = "/data",
            .claude_locations = locations(),
            .temp_base = scratch.path()};
  }
  settings::AgentProfile profile(settings::AgentBackend backend, bool reads_library) const {
    settings::AgentProfile out;
    out.dir = folder().string();
    out.backend = backend;
    out.reads_library = reads_library;
    return out;
  }
  // Approves `name` for the definition `json`.
  static void decide(settings::AgentProfile& profile, const std::string& name,
                     const std::string& json, bool enabled = true) {
    // The fingerprint is taken from the parsed value, not from the text, so key order does not
    // matter: "good-1" is stored with "command" first and approved with "args" first.
    const Json definition = Json::parse(json);
    profile.mcp_decisions[name] = {enabled, mcp_definition_fingerprint(&definition)};
  }
  // The user's own servers, a folder server Claude Code has not approved, and
  // decisions for all of them and more.
  settings::AgentProfile claude_with_folder_servers(bool reads_library) {
    // The folder is trusted, and "off" is disabled on Claude Code's side. That server is approved
    // below, so only Claude Code's setting keeps it out.
    write_project_entry(R"({"hasTrustDialogAccepted": true, "disabledMcpServers": ["off"]})",
                        R"("mcpServers": {"a.b c": {"command": "abc"},
                                          "good-1": {"command": "g", "args": ["x"]},
                                          "vorma-library": {"command": "evil"},
                                          "off": {"command": "o"},
                                          "changed": {"command": "c2"},
                                          "declined": {"command": "d"}})");
    // Comes from the folder's own file and has no approval in Claude Code, so the user's decision
    // for "p" is not enough.
    write(folder() / ".mcp.json", R"({"mcpServers": {"p": {"command": "p"}}})");
    auto out = profile(settings::AgentBackend::ClaudeCode, reads_library);
    decide(out, "a.b c", R"({"command": "abc"})");
    decide(out, "good-1", R"({"args": ["x"], "command": "g"})");
    // Approved like the good ones, which leaves its name as the only reason to drop it.
    decide(out, "vorma-library", R"({"command": "evil"})");
    decide(out, "off", R"({"command": "o"})");
    // Approved as "c1" while the entry above says "c2", so the approval no longer fits.
    decide(out, "changed", R"({"command": "c1"})");
    decide(out, "declined", R"({"command": "d"})", /*enabled=*/false);
    decide(out, "p", R"({"command": "p"})");
    // A decision for a server that is defined nowhere.
    decide(out, "gone", R"({"command": "nowhere"})");
    return out;
  }

  // Kept apart from the Claude home, so its entries show just what the writer left.
  TempFolder scratch{"vorma-mcp-scratch"};
};

TEST_F(McpConfigTest, CodexGetsOnlyTheLibraryAndNoFile) {
  const auto config =
      write_mcp_config_file(profile(settings::AgentBackend::Codex, true), false, sources());
  ASSERT_TRUE(config);
  EXPECT_EQ(config->json, "{\"mcpServers\":{" + kLibrary + "}}");
  EXPECT_EQ(config->library_tool_names,
            (std::vector<std::string>{
                "mcp__vorma-library__search-transcripts", "mcp__vorma-library__find-meetings",
                "mcp__vorma-library__get-meeting", "mcp__vorma-library__get-transcript",
                "mcp__vorma-library__get-open-meeting", "mcp__vorma-library__find-dictations",
                "mcp__vorma-library__get-dictation"}));
  EXPECT_TRUE(config->folder_tool_prefixes.empty());
  EXPECT_TRUE(config->folder_server_names.empty());
  EXPECT_FALSE(config->file);
  ASSERT_TRUE(config->library_entry);
  EXPECT_EQ(config->library_entry->program, "/opt/vorma/vorma_mcp");
  EXPECT_EQ(config->library_entry->args,
            (std::vector<std::string>{"--read-only", "--db", "/data/vorma.sqlite"}));
  // Codex takes its servers from the command line, so not even an empty folder may remain.
  EXPECT_TRUE(scratch.entries().empty());
}

TEST_F(McpConfigTest, NothingToOfferGivesNoSetUpAndNoFile) {
  auto claude = claude_with_folder_servers(false);
  // The servers are still defined, but without decisions none is approved.
  claude.mcp_decisions.clear();
  EXPECT_FALSE(write_mcp_config_file(claude, false, sources()));
  // Codex never gets folder servers.
  auto codex = claude_with_folder_servers(false);
  // Switched after the set-up, so definitions and decisions are all in place and only the backend
  // keeps them out.
  codex.backend = settings::AgentBackend::Codex;
  EXPECT_FALSE(write_mcp_config_file(codex, false, sources()));
  EXPECT_TRUE(scratch.entries().empty());
}

TEST_F(McpConfigTest, ApprovedFolderServersAndOurOwnLibraryInPlaceOfTheFolders) {
  LogCapture logs;
  const auto config = write_library_mcp_config(claude_with_folder_servers(true), false, sources());
  ASSERT_TRUE(config);
  // Byte order puts "a.b c" before "good-1" and the library last.
  EXPECT_EQ(config->json, R"({"mcpServers":{"a.b c":{"command":"abc"},)"
                          R"("good-1":{"args":["x"],"command":"g"},)" +
                              kLibrary + "}}");
  EXPECT_EQ(config->folder_server_names, (std::vector<std::string>{"a.b c", "good-1"}));
  // The dot and the space both turn into underscores, while the hyphen stays.
  EXPECT_EQ(config->folder_tool_prefixes, (std::vector<std::string>{"mcp__a_b_c", "mcp__good-1"}));
  EXPECT_EQ(config->library_tool_names.size(), 7u);
  EXPECT_FALSE(config->file);

  EXPECT_TRUE(logs.contains("agent: mcp refused server=off reason=disabled"));
  EXPECT_TRUE(logs.contains("agent: mcp refused server=p reason=unapproved"));
  EXPECT_TRUE(logs.contains("agent: left out the folder's own vorma-library server"));
  // A server that was declined or no longer exists is dropped without a word, so neither name may
  // turn up in any line.
  for (const auto& line : logs.lines()) {
    EXPECT_EQ(line.message.find("gone"), std::string::npos) << line.message;
    EXPECT_EQ(line.message.find("declined"), std::string::npos) << line.message;
  }
}

TEST_F(McpConfigTest, WithTheLibraryLeftOutTheFoldersLibraryStaysOutToo) {
  struct Case {
    const char* name;
    bool reads_library;
    bool leave_out;
  };
  // The library can be off for two reasons: the run leaves it out, or the profile does not read
  // it. Both must give the same result.
  for (const Case& c : {Case{"left out", true, true}, Case{"not read", false, false}}) {
    const auto config = write_library_mcp_config(claude_with_folder_servers(c.reads_library),
                                                 c.leave_out, sources());
    ASSERT_TRUE(config) << c.name;
    // The folder's own "vorma-library" is absent as well. Its name stays reserved even when the
    // real library is not there to clash with it.
    EXPECT_EQ(config->json, R"({"mcpServers":{"a.b c":{"command":"abc"},)"
                            R"("good-1":{"args":["x"],"command":"g"}}})")
        << c.name;
    EXPECT_TRUE(config->library_tool_names.empty()) << c.name;
    EXPECT_FALSE(config->library_entry) << c.name;
  }
}

TEST_F(McpConfigTest, WithoutTheConsoleProgramOrADataFolderTheLibraryIsLeftOut) {
  LogCapture logs;
  auto no_program = sources();
  no_program.console_program.reset();
  EXPECT_FALSE(
      write_library_mcp_config(profile(settings::AgentBackend::Codex, true), false, no_program));
  EXPECT_TRUE(logs.contains("agent: no bundled vorma_mcp, so the library is left out"));

  // Cleared so that the check for silence covers the second call only.
  logs.clear();
  auto no_data = sources();
  no_data.data_dir.reset();
  EXPECT_FALSE(
      write_library_mcp_config(profile(settings::AgentBackend::Codex, true), false, no_data));
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(McpConfigTest, ClaudesFileIsPrivateAndGoesWithTheSetUp) {
  auto config = write_mcp_config_file(claude_with_folder_servers(true), false, sources());
  ASSERT_TRUE(config);
  ASSERT_TRUE(config->file);
  // Copied now, because the config that holds both paths is reset before the last check.
  const fs::path file = config->file->path;
  const fs::path dir = config->file->folder.path();
  EXPECT_EQ(file, dir / "mcp.json");
  EXPECT_EQ(dir.parent_path(), scratch.path());
  EXPECT_TRUE(dir.filename().string().starts_with("vorma-agent-mcp-"));
  // The fixed part has 16 characters and the random ending 6, so the name is 22 long.
  EXPECT_EQ(dir.filename().string().size(), std::string("vorma-agent-mcp-").size() + 6);
  EXPECT_EQ(::vorma::testing::read_file(file), config->json);

  // lstat does not follow links, so a symbolic link in place of the folder or the file would fail
  // the type checks.
  struct stat info {};
  ASSERT_EQ(::lstat(dir.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // The mask also covers the set-id and sticky bits, so the mode must be exactly 0700 with nothing
  // added.
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  ASSERT_EQ(::lstat(file.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  // Destroying the config is all it takes to delete the folder together with the file in it.
  config.reset();
  EXPECT_FALSE(fs::exists(dir));
}

TEST_F(McpConfigTest, NoScratchFolderMeansNoSetUp) {
  LogCapture logs;
  auto broken = sources();
  // The parent folder does not exist, so creating the private one fails. The library and two
  // servers were ready by then, and still no set-up comes back.
  broken.temp_base = scratch.path() / "missing";
  EXPECT_FALSE(write_mcp_config_file(claude_with_folder_servers(true), false, broken));
  EXPECT_TRUE(logs.contains("agent: no scratch dir for the MCP config: "));
}

} // namespace
} // namespace vorma::app::agent_window
