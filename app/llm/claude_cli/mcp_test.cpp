/*
 * Follows Claude Code's MCP server listing from raw text to finished reply: one status line, a
 * whole listing, the review of parsed lines against definitions, approvals and stored decisions,
 * the JSON that is written, and the run of the program itself. The review tests share a fixture
 * whose table and approvals must be set before each call to review, and they hand in parsed lines
 * directly, so no process starts there. The run tests put a small shell script in the program's
 * place, so they need a POSIX shell but no installed Claude Code.
 */
#include "app/llm/claude_cli/mcp.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/llm/claude_cli/mcp/testing/claude_home.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::llm::claude_cli {
namespace {

namespace fs = std::filesystem;
using settings::McpDecision;
using ::vorma::testing::LogCapture;

constexpr const char* kConnected = "- \u2714 Connected";
constexpr const char* kFailed = "- \u2718 Failed to connect";
constexpr const char* kPending = "- \u23F8 Pending approval";
constexpr const char* kDisabled = "- \u2298 Disabled for this project";
constexpr const char* kNeedsAuth = "- ! Needs authentication";

// With "alpha" and kConnected this gives "alpha: npx thing - ✔ Connected". The marker constants
// bring their own dash, so none is added here.
std::string line(const std::string& name, const std::string& marker) {
  return name + ": npx thing " + marker;
}

TEST(McpListLine, NameBeforeTheFirstColonAndStatusAfterIt) {
  struct Case {
    std::string text;
    std::optional<std::string> name;
    // Rows without an expected name leave this at its default; it is not compared for them,
    // because the loop moves on first.
    McpServerStatus status = McpServerStatus::Unknown;
  };
  // The row "two" carries both the Failed and the Connected marker and must come out Connected,
  // although Failed stands first in the text. The "eta" row has its marker before the colon and
  // gives nothing. A tab or a no-break space inside the name also makes the line unreadable.
  const std::vector<Case> cases = {
      {line("alpha", kConnected), "alpha", McpServerStatus::Connected},
      {line("beta", kNeedsAuth), "beta", McpServerStatus::NeedsAuth},
      {line("gamma", kPending), "gamma", McpServerStatus::Pending},
      {line("delta", kFailed), "delta", McpServerStatus::Failed},
      {line("eps", kDisabled), "eps", McpServerStatus::Disabled},
      {"plugin:tools:s: http://x (HTTP) " + std::string(kFailed), "plugin:tools:s",
       McpServerStatus::Failed}, // only the first ": " separates
      {"zeta: something else", "zeta", McpServerStatus::Unknown},
      {std::string("eta ") + kConnected + ": x", std::nullopt},
      {"two: " + std::string(kFailed) + " " + kConnected, "two", McpServerStatus::Connected},
      {"no colon here " + std::string(kConnected), std::nullopt},
      {": " + std::string(kConnected), std::nullopt},
      {"tab\tname: " + std::string(kConnected), std::nullopt},
      {"nb\u00A0sp: " + std::string(kConnected), std::nullopt},
      {"Checking MCP server health...", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_mcp_list_line(c.text, {});
    // This has to be an ASSERT: once both sides agree and the line did parse, c.name is known to
    // hold a value and can be dereferenced below.
    ASSERT_EQ(parsed.has_value(), c.name.has_value()) << c.text;
    if (!parsed) continue;
    EXPECT_EQ(parsed->name, *c.name) << c.text;
    EXPECT_EQ(parsed->status, c.status) << c.text;
    EXPECT_FALSE(parsed->scope_conflict);
  }
  // The second argument lists the names known to be in conflict. A match at a later position
  // counts too, and the comparison is by exact case, so "Alpha" does not mark "alpha".
  EXPECT_TRUE(parse_mcp_list_line(line("alpha", kConnected), {"beta", "alpha"})->scope_conflict);
  EXPECT_FALSE(parse_mcp_list_line(line("alpha", kConnected), {"Alpha"})->scope_conflict);
}

// A closing quote is optional. When the text ends right after the opening quote the result is an
// empty name, which differs from the nullopt given for text without a quote.
TEST(McpListLine, QuotedNameRunsToTheNextQuoteOrTheEnd) {
  EXPECT_EQ(quoted_server_name(R"(Server "db" is defined in multiple scopes)"), "db");
  EXPECT_EQ(quoted_server_name(R"(Server "db is defined)"), "db is defined");
  EXPECT_EQ(quoted_server_name(R"(ends with ")"), "");
  EXPECT_EQ(quoted_server_name("no quotes"), std::nullopt);
}

TEST(McpListOutput, LinesLoseTheirCarriageReturnAndConflictsMarkTheirRows) {
  // The warning about "db" comes after the first "db" row, yet that row must be marked as well.
  // Conflicts therefore have to be gathered from the whole output, not just from the lines read so
  // far.
  const std::string output = "Checking MCP server health...\r\n\r\n" + line("db", kConnected) +
                             "\r\n" + line("web", kFailed) + "\r\n" +
                             "warning: \"db\" is defined in multiple scopes\r\n" +
                             line("db", kFailed) + "\n";
  const auto lines = parse_mcp_list_output(output);
  // The heading and the blank line give no rows, which leaves db, web, warning and db. Stopping
  // here on a wrong count keeps the indexing below in bounds.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].name, "db");
  EXPECT_EQ(lines[0].status, McpServerStatus::Connected);
  EXPECT_TRUE(lines[0].scope_conflict);
  EXPECT_EQ(lines[1].name, "web");
  EXPECT_FALSE(lines[1].scope_conflict);
  EXPECT_EQ(lines[2].name, "warning"); // a conflict line can be a row of its own
  EXPECT_EQ(lines[3].status, McpServerStatus::Failed);
}

// One stored decision, the listing's status for the server and where its
// definition comes from, against the row and the reply's decision.
class McpReviewTest : public ::testing::Test {
protected:
  // The number among the arguments is deliberate test data: it is part of the fingerprinted
  // definition, but the command text shown for it leaves the number out.
  const Json definition = {{"command", "npx"}, {"args", {"-y", 3, "pkg"}}};
  // Must stay below `definition`, since members are initialised in the order of their declaration
  // and this one reads the other.
  const std::string fingerprint = mcp_definition_fingerprint(&definition);

  // Uses the fixture's table and approvals as they stand at the moment of the call, so a test can
  // change them between two calls and review the same lines again.
  McpServerListing review(const std::vector<McpListLine>& listed,
                          const std::map<std::string, McpDecision>& stored) {
    return review_mcp_servers(listed, table, approvals, stored);
  }

  // GoogleTest builds a new fixture object for each test, so the table and the approvals start out
  // empty every time.
  McpServerTable table;
  McpApprovals approvals;
};

TEST_F(McpReviewTest, HoldsFollowTheFirstRuleThatApplies) {
  const Json plugin_needs = {{"command", "${CLAUDE_PLUGIN_DATA}/x"}};
  table = {{"user", {definition, McpScope::User}},
           {"proj", {definition, McpScope::Project}},
           {"plugin:p:ok", {definition, McpScope::Plugin}},
           {"plugin:p:needs", {plugin_needs, McpScope::Plugin}},
           {"plain", {definition, McpScope::Local}}};
  struct Case {
    std::string name;
    McpServerStatus status;
    bool user_unreadable = false;
    bool project_unreadable = false;
    bool known = false;
    std::optional<McpHold> hold;
  };
  using S = McpServerStatus;
  // Several rows would fit more than one rule, and the expected hold shows which goes first.
  // "missing" is NotFound when the files were read, but Unreadable when the project file was not,
  // since the server may be defined there. An unreadable user file holds "user" but not the
  // plugin's server. "proj" is Unapproved only when approvals are known; "plain", of local scope,
  // is not held for lack of one.
  const std::vector<Case> cases = {
      {"user", S::Connected, true, false, false, McpHold::Unreadable},
      {"plugin:p:ok", S::Connected, true, false, false, std::nullopt},
      {"missing", S::Connected, false, true, false, McpHold::Unreadable},
      {"plugin:gone:x", S::Connected, false, false, false, McpHold::UnsupportedPlugin},
      {"missing", S::Failed, false, false, false, McpHold::NotFound},
      {"plugin:p:needs", S::Connected, false, false, false, McpHold::PluginSettings},
      {"plain", S::NeedsAuth, false, false, false, McpHold::NeedsAuth},
      {"plain", S::Pending, false, false, false, McpHold::Pending},
      {"plain", S::Disabled, false, false, false, McpHold::Disabled},
      {"plain", S::Unknown, false, false, true, std::nullopt},
      {"proj", S::Failed, false, false, true, McpHold::Unapproved},
      {"proj", S::Failed, false, false, false, std::nullopt},
  };
  // Each of the three flags is overwritten in every round, so nothing carries over from the case
  // before.
  for (const Case& c : cases) {
    approvals.user_config_unreadable = c.user_unreadable;
    approvals.project_mcp_unreadable = c.project_unreadable;
    approvals.approvals_known = c.known;
    const auto listing = review({{c.name, c.status, false}}, {});
    ASSERT_EQ(listing.servers.size(), 1u);
    const McpServerRow& row = listing.servers[0];
    EXPECT_EQ(row.hold, c.hold) << c.name << " " << to_string(c.status);
    EXPECT_EQ(row.decidable(), !c.hold) << c.name;
  }
  // Clears the flags left by the last case, so that the two deny lists act alone. Both outrank a
  // Connected status, but they give different holds: Disabled from the general list, Rejected from
  // the one for project servers.
  approvals = {};
  approvals.disabled_mcp_servers = {"plain"};
  approvals.disabled_mcpjson_servers = {"proj"};
  EXPECT_EQ(review({{"plain", S::Connected, false}}, {}).servers[0].hold, McpHold::Disabled);
  EXPECT_EQ(review({{"proj", S::Connected, false}}, {}).servers[0].hold, McpHold::Rejected);
}

TEST_F(McpReviewTest, AnApprovalStandsOnlyForAnUnchangedDefinitionThatNothingHolds) {
  table = {{"srv", {definition, McpScope::Project}}};
  struct Case {
    const char* what;
    McpServerStatus status;
    std::optional<McpDecision> stored;
    bool known;
    bool changed;
    bool enabled;
  };
  using S = McpServerStatus;
  // A stored fingerprint of "old" counts as a change and turns the approval off. A pending server
  // also comes back as not enabled, but without being called changed. With approvals known, a
  // Connected project server keeps its approval, whereas the holds test expects Unapproved for the
  // same scope with status Failed.
  const std::vector<Case> cases = {
      {"matching approval, connected", S::Connected, McpDecision{true, fingerprint}, false, false,
       true},
      {"matching approval, failed", S::Failed, McpDecision{true, fingerprint}, false, false, true},
      {"stale approval", S::Connected, McpDecision{true, "old"}, false, true, false},
      {"matching approval, pending", S::Pending, McpDecision{true, fingerprint}, false, false,
       false},
      {"matching approval, unapproved in Claude Code", S::Connected, McpDecision{true, fingerprint},
       true, false, true},
      {"refusal kept", S::Connected, McpDecision{false, fingerprint}, false, false, false},
      {"never decided", S::Connected, std::nullopt, false, false, false},
  };
  for (const Case& c : cases) {
    approvals.approvals_known = c.known;
    std::map<std::string, McpDecision> stored;
    // Left out for "never decided", so that the review sees no entry at all instead of a refusal.
    if (c.stored) stored["srv"] = *c.stored;
    const auto listing = review({{"srv", c.status, false}}, stored);
    EXPECT_EQ(listing.servers[0].changed, c.changed) << c.what;
    // Even a server nobody decided on gets an entry, switched off and with the current
    // fingerprint. The check comes first because at() throws when the key is missing.
    ASSERT_TRUE(listing.decisions.contains("srv")) << c.what;
    EXPECT_EQ(listing.decisions.at("srv"), (McpDecision{c.enabled, fingerprint})) << c.what;
  }
}

TEST_F(McpReviewTest, UnreadableRowsAndUnlistedServersKeepTheirDecisions) {
  table = {{"srv", {definition, McpScope::User}}};
  // Without this flag the stored "old" would differ from the definition's fingerprint and count as
  // a change. With it the row is not compared, and the stored decision comes back untouched, old
  // fingerprint included.
  approvals.user_config_unreadable = true;
  const std::map<std::string, McpDecision> stored = {{"srv", {true, "old"}},
                                                     {"unlisted", {true, "x"}}};
  const auto listing = review({{"srv", McpServerStatus::Connected, false}}, stored);
  EXPECT_FALSE(listing.servers[0].changed);
  EXPECT_EQ(listing.decisions, stored);
}

TEST_F(McpReviewTest, ANameListedTwiceGivesOneRowButBothLinesAreChecked) {
  table = {{"srv", {definition, McpScope::Project}}};
  approvals.approvals_known = true;
  // Has to exist before the review runs in order to catch what it logs.
  LogCapture logs;
  // The first line supplies the row, so Failed and no conflict are expected below. The second says
  // Connected for a project server without a known approval, and the log entry proves that it was
  // looked at too.
  const auto listing = review(
      {{"srv", McpServerStatus::Failed, false}, {"srv", McpServerStatus::Connected, true}}, {});
  ASSERT_EQ(listing.servers.size(), 1u);
  EXPECT_EQ(listing.servers[0].status, McpServerStatus::Failed);
  EXPECT_FALSE(listing.servers[0].scope_conflict);
  EXPECT_TRUE(logs.contains("agent: mcp approval mismatch server=srv"));
}

TEST_F(McpReviewTest, TheCommandShowsTheProgramWithItsTextArgumentsOrTheAddress) {
  // Arguments that are not text are skipped, an "args" that is no list is ignored, and a command
  // that is not text gives way to the address. The long key and the three-letter token are both
  // replaced by the same run of bullets, so the text does not reveal their length.
  const std::vector<std::pair<Json, std::optional<std::string>>> cases = {
      {definition, "npx -y pkg"},
      {{{"command", "node"}, {"args", Json::array()}}, "node"},
      {{{"command", "node"}, {"args", "not-a-list"}}, "node"},
      {{{"url", "https://mcp.example/x"}}, "https://mcp.example/x"},
      {{{"command", 5}, {"url", "u"}}, "u"},
      {{{"type", "stdio"}}, std::nullopt},
      {"just text", std::nullopt},
      // Keys written into the definition never reach the settings row.
      {{{"command", "npx"}, {"args", {"srv", "--api-key", "sk-abc0123456789"}}},
       "npx srv --api-key \u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"},
      {{{"url", "https://mcp.example/x?token=abc"}},
       "https://mcp.example/x?token=\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"},
  };
  for (const auto& [def, shown] : cases) {
    table = {{"srv", {def, McpScope::User}}};
    EXPECT_EQ(review({{"srv", McpServerStatus::Connected, false}}, {}).servers[0].command, shown)
        << def.dump();
  }
  // Without a definition there is nothing to show, even though the server itself is listed as
  // connected.
  table.clear();
  EXPECT_EQ(review({{"srv", McpServerStatus::Connected, false}}, {}).servers[0].command,
            std::nullopt);
}

TEST(McpServerListingJson, MembersInTheirOrderWithNullsForNone) {
  McpServerListing listing;
  listing.servers.push_back({.name = "a",
                             .status = McpServerStatus::NeedsAuth,
                             .scope = McpScope::Plugin,
                             .command = "x y",
                             .changed = true,
                             .scope_conflict = true,
                             .hold = McpHold::NeedsAuth});
  McpServerRow bare;
  bare.name = "b";
  listing.servers.push_back(bare);
  // Entered with "b" first but expected with "a" first: decisions are written in key order, while
  // servers keep the order of the list.
  listing.decisions = {{"b", {false, ""}}, {"a", {true, "f"}}};
  const auto written = write_mcp_server_listing(listing);
  ASSERT_TRUE(written);
  // "decidable" is not set on either row; it follows from the hold, so it is false for "a" and
  // true for "b".
  EXPECT_EQ(written->dump(),
            R"({"servers":[{"name":"a","status":"needsAuth","scope":"plugin","command":"x y",)"
            R"("changed":true,"scopeConflict":true,"decidable":false,"hold":"needsAuth"},)"
            R"({"name":"b","status":"unknown","scope":null,"command":null,"changed":false,)"
            R"("scopeConflict":false,"decidable":true,"hold":null}],)"
            R"("decisions":{"a":{"enabled":true,"definition":"f"},)"
            R"("b":{"enabled":false,"definition":""}}})");

  // The byte 0xFF cannot occur in UTF-8, so the listing cannot be written as JSON text. The writer
  // must report that as an error value with a message.
  listing.servers[0].command = "bad \xff";
  const auto refused = write_mcp_server_listing(listing);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().message.empty());
}

class McpListRunTest : public ::testing::Test {
protected:
  // The file is called "claude" and gets its execute bits set, because a freshly written file
  // could not be started as a program. A second call within a test would replace the first script.
  fs::path script(const std::string& body) {
    const fs::path path = bin.path() / "claude";
    ::vorma::testing::write_file(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
  }
  ::vorma::testing::TempFolder bin{"vorma-mcp-bin"};
  ::vorma::testing::TempFolder work{"vorma-mcp-work"};
};

TEST_F(McpListRunTest, RunsInTheFolderWithTheToolOnItsPathAndKeepsOnlyStandardOutput) {
  // Each command reveals one thing: the arguments passed, the working folder, the search path, a
  // byte that is not valid UTF-8 (octal 377), and text on standard error. The exit code 3 shows
  // that a failing program still has its output returned.
  const fs::path claude = script("echo \"$1 $2\"; pwd; echo \"$PATH\"; printf 'x\\377y\\n';"
                                 " echo noise >&2; exit 3\n");
  const auto output = run_claude_mcp_list(claude, work.path().string());
  ASSERT_TRUE(output) << output.error().message;
  const auto lines = parse_mcp_list_output(*output); // none of them is a status line
  EXPECT_TRUE(lines.empty());
  // The canonical form is compared because a temporary folder may be reached through a symbolic
  // link, in which case pwd can print the resolved path.
  EXPECT_TRUE(output->starts_with("mcp list\n" + fs::canonical(work.path()).string() + "\n"));
  EXPECT_NE(output->find(bin.path().string()), std::string::npos);
  // The invalid byte between x and y must arrive as the replacement character U+FFFD, with its
  // neighbours intact.
  EXPECT_NE(output->find("x\uFFFDy\n"), std::string::npos);
  EXPECT_EQ(output->find("noise"), std::string::npos);
}

TEST_F(McpListRunTest, AFolderThatCannotBeEnteredIsAStartFailure) {
  const fs::path claude = script("echo never\n");
  // The folder "gone" is never created, so the change of folder fails before the script could
  // print anything. Just the start of the message is compared, as the rest depends on the system's
  // error.
  const auto output = run_claude_mcp_list(claude, (work.path() / "gone").string());
  ASSERT_FALSE(output);
  EXPECT_TRUE(output.error().message.starts_with("Claude Code couldn't start: "))
      << output.error().message;
}

TEST_F(McpListRunTest, AListingThatNeverEndsRunsOutOfTime) {
  // Sleeps far longer than the 200 milliseconds allowed below, so the limit and not the script
  // ends the run, and the test stays short.
  const fs::path claude = script("sleep 30\n");
  const auto output =
      run_claude_mcp_list(claude, work.path().string(), std::chrono::milliseconds(200));
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().message,
            "Claude Code took too long to answer, so there is nothing to show here.");
}

} // namespace
} // namespace vorma::app::llm::claude_cli
