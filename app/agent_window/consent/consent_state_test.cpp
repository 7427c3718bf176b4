/*
 * Exercises ConsentState, which holds an agent's permission requests until the user answers them.
 * The builders at the top make asks and grants. The fixture queues an ask together with the sender
 * of a fake child's standard input, and a decision is then checked at both ends: the value that
 * decide returns and the lines that reached the child. Grants set on the state settle which asks
 * need no question, and an "alwaysAllow" answer can add to them. State and child last for a whole
 * test, so the table-driven loops reset the run or replace the grants before each case.
 */
#include "app/agent_window/consent/consent_state.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/llm/claude_cli/agent.h"
#include "app/llm/codex_cli/agent.h"

namespace vorma::app::agent_window {
namespace {

using llm::cli_agent::CliAgent;
using llm::cli_agent::SubjectKind;

const CliAgent& claude() { return llm::claude_cli::claude_code_agent(); }

PermissionAsk shell_ask(std::string id, std::string command,
                        std::optional<std::string> outside = std::nullopt) {
  PermissionAsk ask;
  ask.request_id = std::move(id);
  ask.subject = std::move(command);
  ask.subject_kind = SubjectKind::Command;
  ask.is_shell = true;
  ask.blocked_path = std::move(outside);
  // Built from the stored request_id because `id` has been moved from by now. Id "1" gives
  // "use-1", the key the has_decision checks look up.
  ask.tool_use_id = "use-" + ask.request_id;
  return ask;
}

PermissionAsk tool_ask(std::string id, std::string server, std::string tool,
                       std::optional<std::string> outside = std::nullopt) {
  PermissionAsk ask;
  ask.request_id = std::move(id);
  // Copies both names, so it has to come before they are moved into mcp_tool. "list_issues" on
  // "github" reads "list_issues (github)".
  ask.subject = tool + " (" + server + ")";
  ask.subject_kind = SubjectKind::Tool;
  ask.mcp_tool = std::pair{std::move(server), std::move(tool)};
  ask.blocked_path = std::move(outside);
  ask.tool_use_id = "use-" + ask.request_id;
  return ask;
}

// Leaves mcp_tool unset, which is what marks the tool as belonging to no server; blocked_path and
// tool_use_id keep their defaults too.
PermissionAsk plain_tool_ask(std::string id, std::string tool) {
  PermissionAsk ask;
  ask.request_id = std::move(id);
  ask.subject = std::move(tool);
  ask.subject_kind = SubjectKind::Tool;
  return ask;
}

// Servers a and a__b overlap on purpose. The full name mcp__a__b__c is tool b__c of a and also
// tool c of a__b, and both lists allow their own reading, so when the ask is not allowed the
// double claim is the cause, not a missing permission.
RunGrants workspace_grants(std::string workspace_id = "ws-1") {
  return RunGrants{{"git", "ls"},
                   {{"a", "mcp__a__", "def-a", {"b__c"}},
                    {"a__b", "mcp__a__b__", "def-ab", {"c"}},
                    {"github", "mcp__github__", "def-gh", {"list_issues"}}},
                   std::move(workspace_id)};
}

// The standard input of one agent child.
struct Child {
  // Unbounded, so an answer can be sent while nothing is reading; the tests look at the lines
  // afterwards, on the same thread.
  channel::Pair<std::string> pipe = channel::make_unbounded<std::string>();
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    // Drains without waiting, so a call returns just the lines sent since the previous call. An
    // empty result after a second decision therefore means that nothing more was sent.
    while (auto line = pipe.receiver.try_recv())
      out.push_back(std::move(*line));
    return out;
  }
};

// The expected line comes from the back end itself, so the tests check which answer goes to whom
// and not its wording. The dereference needs a back end that builds an answer line, which Claude's
// does for both values.
std::string answer(std::string_view id, bool allow) { return *claude().answer_consent(id, allow); }

class ConsentStateTest : public ::testing::Test {
protected:
  // Returns the request at the front of the list, which need not be the ask just added: queueing
  // "3" behind "1" and "2" returns "1" with queued 2.
  std::optional<ConsentRequest> queue(PermissionAsk ask, std::string turn = "turn-1") {
    return state.queue_consent_request(turn, std::move(ask), claude(), child.pipe.sender);
  }
  std::string front_json() const { return consent_request_json(state.front()).dump(); }

  ConsentState state;
  Child child;
};

TEST_F(ConsentStateTest, AllowsAtOnceOnlyWhatTheGrantsCover) {
  struct Case {
    const char* name;
    PermissionAsk ask;
    bool allowed;
  };
  // A command passes when all its programs are granted by exact name and it writes no file: "2>&1"
  // merely joins two streams, while "> out.txt" is a redirection to a file. An outside path turns
  // a granted program or tool back into a question.
  const Case cases[] = {
      {"every program allowed", shell_ask("1", "git status && ls -la 2>&1"), true},
      {"one program missing", shell_ask("1", "git status; rm -rf x"), false},
      {"a program in capitals", shell_ask("1", "Git status"), false},
      {"an outside path", shell_ask("1", "ls", "/etc"), false},
      {"a redirection to a file", shell_ask("1", "git log > out.txt"), false},
      {"an allowed tool", tool_ask("1", "github", "list_issues"), true},
      {"a tool not allowed", tool_ask("1", "github", "create_issue"), false},
      {"an allowed tool reaching outside", tool_ask("1", "github", "list_issues", "/etc"), false},
      {"a library tool", tool_ask("1", "vorma-library", "search"), false},
      {"a tool of an unknown server", tool_ask("1", "gitlab", "list_issues"), false},
      {"a tool two servers claim", tool_ask("1", "a__b", "c"), false},
      {"a tool of no server", plain_tool_ask("1", "Edit"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state.set_grants(workspace_grants());
    EXPECT_EQ(state.auto_allows_ask(c.ask), c.allowed);
    // The same ask is tried again with no grants, so the covered cases show that their approval
    // came from the grants alone.
    state.set_grants(std::nullopt);
    EXPECT_FALSE(state.auto_allows_ask(c.ask)) << "without grants";
  }
}

TEST_F(ConsentStateTest, QueuedAsksShowWhatTheyAskFor) {
  struct Case {
    const char* name;
    PermissionAsk ask;
    bool grants;
    std::string json;
  };
  // `programs` is a list only when grants exist and the command could be split into programs. A
  // refused command carries a reason instead, and without grants both stay null. `tool` is filled
  // only for a server found in the grants, so gitlab and the library show null there although the
  // subject still names them.
  const Case cases[] = {
      {"an uncovered command", shell_ask("1", "git status; rm -rf x"), true,
       R"j({"turn":"turn-1","id":"1","command":"git status; rm -rf x","kind":"command",)j"
       R"j("programs":["git","rm"],"tool":null,"refusal":null,"outside":null,"queued":0})j"},
      {"a refused command", shell_ask("1", "git log > out.txt"), true,
       R"j({"turn":"turn-1","id":"1","command":"git log > out.txt","kind":"command",)j"
       R"j("programs":null,"tool":null,"refusal":"redirect","outside":null,"queued":0})j"},
      {"a command without grants", shell_ask("1", "git status", "/etc/hosts"), false,
       R"j({"turn":"turn-1","id":"1","command":"git status","kind":"command",)j"
       R"j("programs":null,"tool":null,"refusal":null,"outside":"/etc/hosts","queued":0})j"},
      {"a covered command reaching outside", shell_ask("1", "ls", "/etc"), true,
       R"j({"turn":"turn-1","id":"1","command":"ls","kind":"command",)j"
       R"j("programs":["ls"],"tool":null,"refusal":null,"outside":"/etc","queued":0})j"},
      {"a tool of a switched-on server", tool_ask("1", "github", "create_issue"), true,
       R"j({"turn":"turn-1","id":"1","command":"create_issue (github)","kind":"tool",)j"
       R"j("programs":null,"tool":{"server":"github","tool":"create_issue"},"refusal":null,)j"
       R"j("outside":null,"queued":0})j"},
      {"a tool of an unknown server", tool_ask("1", "gitlab", "x"), true,
       R"j({"turn":"turn-1","id":"1","command":"x (gitlab)","kind":"tool",)j"
       R"j("programs":null,"tool":null,"refusal":null,"outside":null,"queued":0})j"},
      {"a library tool", tool_ask("1", "vorma-library", "search"), true,
       R"j({"turn":"turn-1","id":"1","command":"search (vorma-library)","kind":"tool",)j"
       R"j("programs":null,"tool":null,"refusal":null,"outside":null,"queued":0})j"},
      {"a tool of no server", plain_tool_ask("1", "Edit"), true,
       R"j({"turn":"turn-1","id":"1","command":"Edit","kind":"tool",)j"
       R"j("programs":null,"tool":null,"refusal":null,"outside":null,"queued":0})j"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case reuses id "1". Without the reset the previous ask would remain at the front, and
    // a case that wants no grants would inherit the earlier ones.
    state.clear_run();
    if (c.grants) state.set_grants(workspace_grants());
    const auto shown = queue(c.ask);
    EXPECT_EQ(consent_request_json(shown).dump(), c.json);
    EXPECT_EQ(front_json(), c.json);
  }
}

TEST_F(ConsentStateTest, TheWaitingListKeepsTheRunningTurnsLiveAsks) {
  EXPECT_EQ(front_json(), "null");
  state.set_grants(workspace_grants());
  queue(shell_ask("1", "rm a"));
  queue(shell_ask("2", "rm b"));
  const auto third = queue(shell_ask("3", "rm c"));
  ASSERT_TRUE(third);
  EXPECT_EQ(third->id, "1");
  // `queued` counts the entries behind the front one, so three waiting asks give 2.
  EXPECT_EQ(third->queued, 2u);

  // A new turn's ask drops every entry of the turn before.
  const auto next_turn = queue(shell_ask("4", "rm d"), "turn-2");
  EXPECT_EQ(next_turn->id, "4");
  EXPECT_EQ(next_turn->queued, 0u);

  // An entry whose child has gone leaves at the next ask.
  Child gone;
  // Uses a child of its own, so that destroying this receiver leaves open the pipe into which "4"
  // is answered.
  state.queue_consent_request("turn-2", shell_ask("5", "rm e"), claude(), gone.pipe.sender);
  { auto closing = std::move(gone.pipe.receiver); }
  const auto after = queue(shell_ask("6", "rm f"), "turn-2");
  EXPECT_EQ(after->id, "4");
  // "4" is at the front with "6" behind it. Had "5" stayed, the count would be 2.
  EXPECT_EQ(after->queued, 1u);
  EXPECT_EQ(state.decide("5", "allow").error().message, kNoLongerWaiting);
}

TEST_F(ConsentStateTest, ADecisionAnswersTheAskerOnce) {
  struct Case {
    const char* answer;
    bool allowed;
  };
  // Just the two allowing words allow. An unknown or empty answer is sent to the agent as a
  // refusal, so a garbled reply cannot grant anything.
  const Case cases[] = {
      {"allow", true}, {"alwaysAllow", true}, {"decline", false}, {"maybe", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    state.clear_run();
    queue(shell_ask("1", "rm a"));
    queue(shell_ask("2", "rm b"));
    auto decided = state.decide("1", c.answer);
    ASSERT_TRUE(decided) << decided.error().message;
    // Reading the lines here also empties the pipe, which the check after the repeated decision
    // depends on.
    EXPECT_EQ(child.lines(), std::vector{answer("1", c.allowed)});
    ASSERT_TRUE(decided->front);
    EXPECT_EQ(decided->front->id, "2");
    EXPECT_EQ(decided->front->queued, 0u);
    EXPECT_FALSE(decided->grant) << "no workspace grants, no grant";
    // Only a decline is kept, so the agent's report of it is not news.
    EXPECT_EQ(state.has_decision("use-1"), !c.allowed);
    EXPECT_FALSE(state.has_decision("use-2"));

    auto twice = state.decide("1", c.answer);
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().message, kNoLongerWaiting);
    EXPECT_TRUE(child.lines().empty());
  }
}

TEST_F(ConsentStateTest, AnAskerThatCannotBeAnsweredLeavesTheList) {
  // The child stopped reading.
  Child gone;
  // Both asks use the same turn; a different turn on the second would drop the first for that
  // reason and hide what is tested here.
  state.queue_consent_request("turn-1", shell_ask("1", "rm a"), claude(), gone.pipe.sender);
  { auto closing = std::move(gone.pipe.receiver); }
  // A back end that builds no answer line.
  state.queue_consent_request("turn-1", shell_ask("2", "rm b"), llm::codex_cli::codex_agent(),
                              child.pipe.sender);
  // "2" has a child that still reads, yet it ends with the same error as "1", because its back end
  // gives no line to send.
  for (const char* id : {"1", "2"}) {
    auto decided = state.decide(id, "allow");
    ASSERT_FALSE(decided);
    EXPECT_EQ(decided.error().message, kNoLongerWaiting);
  }
  EXPECT_EQ(front_json(), "null");
  EXPECT_TRUE(child.lines().empty());
}

TEST_F(ConsentStateTest, AnAlwaysAllowOfProgramsWidensTheRunAndReleasesCoveredAsks) {
  // Grants that allow nothing still matter: they name the workspace an always-allow is granted to.
  // With no grants at all the same answer would yield no grant.
  state.set_grants(RunGrants{{}, {}, "ws-1"});
  queue(shell_ask("1", "make && cargo build"));
  queue(shell_ask("2", "make -j4"));             // covered afterwards
  queue(shell_ask("3", "make; ctest"));          // ctest stays unknown
  queue(shell_ask("4", "make", "/etc/passwd"));  // reaches outside
  queue(shell_ask("5", "cargo test > out.txt")); // refused: no programs
  queue(shell_ask("6", "Make"));                 // capitals are another program

  auto decided = state.decide("1", "alwaysAllow");
  ASSERT_TRUE(decided) << decided.error().message;
  // The decided ask is answered first, then the one its grant now covers. "2" needs only make,
  // while the others each keep a reason to wait.
  EXPECT_EQ(child.lines(), (std::vector{answer("1", true), answer("2", true)}));
  ASSERT_TRUE(decided->grant);
  EXPECT_EQ(decided->grant->workspace_id, "ws-1");
  EXPECT_EQ(decided->grant->programs, (std::vector<std::string>{"make", "cargo"}));
  EXPECT_FALSE(decided->grant->tool);
  ASSERT_TRUE(decided->front);
  EXPECT_EQ(decided->front->id, "3");
  // "3" is at the front, with "4", "5" and "6" behind it.
  EXPECT_EQ(decided->front->queued, 3u);

  EXPECT_EQ(state.grants()->programs, (std::vector<std::string>{"make", "cargo"}));
  EXPECT_TRUE(state.auto_allows_ask(shell_ask("7", "cargo fmt && make")));
  EXPECT_FALSE(state.auto_allows_ask(shell_ask("8", "make", "/etc")));

  // Granting what is already allowed adds nothing.
  queue(shell_ask("9", "make"));
  // "9" waits behind "3" to "6", so this also shows that a decision goes by id and need not
  // concern the front ask. Queueing itself does not check the grants: make was already allowed,
  // yet the ask had to be decided.
  ASSERT_TRUE(state.decide("9", "alwaysAllow"));
  EXPECT_EQ(state.grants()->programs, (std::vector<std::string>{"make", "cargo"}));
}

TEST_F(ConsentStateTest, AnAlwaysAllowOfAToolWidensItsServerAsDefined) {
  RunGrants grants = workspace_grants();
  // Appended last, because the checks below reach this server through servers.back(). Its empty
  // tool list makes "search" a new permission.
  grants.servers.push_back({"docs", "mcp__docs__", "def-docs", {}});
  state.set_grants(grants);
  queue(tool_ask("1", "docs", "search"));
  queue(tool_ask("2", "docs", "search"));         // the same tool: released
  queue(tool_ask("3", "docs", "write"));          // another tool
  queue(tool_ask("4", "docs", "search", "/etc")); // reaches outside

  auto decided = state.decide("1", "alwaysAllow");
  ASSERT_TRUE(decided) << decided.error().message;
  EXPECT_EQ(child.lines(), (std::vector{answer("1", true), answer("2", true)}));
  // Tests both optionals before the lines below dereference them.
  ASSERT_TRUE(decided->grant && decided->grant->tool);
  EXPECT_EQ(decided->grant->tool->server, "docs");
  // The grant carries the definition it was made under, as allowed_for counts stored tools only
  // while the server's definition is unchanged.
  EXPECT_EQ(decided->grant->tool->fingerprint, "def-docs");
  EXPECT_EQ(decided->grant->tool->tool, "search");
  EXPECT_TRUE(decided->grant->programs.empty());
  EXPECT_EQ(decided->front->id, "3");
  EXPECT_EQ(decided->front->queued, 1u);
  EXPECT_EQ(state.grants()->servers.back().allowed_tools, std::vector<std::string>{"search"});
  EXPECT_TRUE(state.auto_allows_ask(tool_ask("5", "docs", "search")));

  // Granting a tool already allowed adds nothing.
  queue(tool_ask("6", "docs", "search"));
  ASSERT_TRUE(state.decide("6", "alwaysAllow"));
  EXPECT_EQ(state.grants()->servers.back().allowed_tools, std::vector<std::string>{"search"});
}

TEST_F(ConsentStateTest, AnAlwaysAllowWithoutAGrantIsAnAllow) {
  struct Case {
    const char* name;
    std::optional<RunGrants> grants;
    PermissionAsk ask;
  };
  // Each case lacks something to grant: "rm $HOME" is refused and so has no program list, the
  // second has no workspace, and gitlab matches no server entry. The ask at hand is still allowed.
  const Case cases[] = {
      {"a refused command", workspace_grants(), shell_ask("1", "rm $HOME")},
      {"no workspace grants", std::nullopt, shell_ask("1", "rm a")},
      {"an unmatched tool", workspace_grants(), tool_ask("1", "gitlab", "x")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state.clear_run();
    state.set_grants(c.grants);
    queue(c.ask);
    auto decided = state.decide("1", "alwaysAllow");
    ASSERT_TRUE(decided);
    EXPECT_FALSE(decided->grant);
    EXPECT_EQ(child.lines(), std::vector{answer("1", true)});
    // Compares the whole optional, so the case without grants must also end without them.
    EXPECT_EQ(state.grants(), c.grants);
  }
}

TEST_F(ConsentStateTest, AnotherWorkspacesRunGainsNothing) {
  state.set_grants(RunGrants{{}, {}, "ws-1"});
  queue(shell_ask("1", "make"));
  queue(shell_ask("2", "make"));
  // The grants change while both asks wait. An ask keeps the workspace it was queued under, so the
  // grant below is for ws-1 although ws-2 is now running.
  state.set_grants(RunGrants{{}, {}, "ws-2"});
  auto decided = state.decide("1", "alwaysAllow");
  ASSERT_TRUE(decided);
  EXPECT_EQ(decided->grant->workspace_id, "ws-1");
  EXPECT_TRUE(state.grants()->programs.empty());
  // "2" wants the same program but is not released, since the run's own grants were not widened.
  EXPECT_EQ(decided->front->id, "2");
}

TEST_F(ConsentStateTest, TheEndOfARunForgetsItsAsksDecisionsAndGrants) {
  state.set_grants(workspace_grants());
  queue(shell_ask("1", "rm a"));
  queue(shell_ask("2", "rm b"));
  // Has to be a decline: an allow leaves no recorded decision, and the has_decision check below
  // would then prove nothing.
  ASSERT_TRUE(state.decide("1", "decline"));
  state.clear_run();
  EXPECT_EQ(front_json(), "null");
  EXPECT_FALSE(state.has_decision("use-1"));
  EXPECT_FALSE(state.grants());
  EXPECT_FALSE(state.decide("2", "allow"));
}

} // namespace
} // namespace vorma::app::agent_window
