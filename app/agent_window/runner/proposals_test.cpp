#include "app/agent_window/runner/proposals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/agent_window/runner/testing/recording_sink.h"
#include "app/agent_window/runner/testing/stand_in_agent.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::agent_window {
namespace {

namespace step = testing::step;
using settings::AgentBackend;
using testing::RecordingSink;
using testing::StandInAgent;

constexpr std::string_view kReply =
    R"({"proposals": [{"title": "Send it", "detail": "At 00:01:00."}]})";

// Splits at each newline and keeps empty lines. For "a\nb" (size 3) the first piece ends at 1, the
// next starts at 2 and, with no newline left, ends at 3; start becomes 4 and the loop stops. The
// `<=` gives text that ends in a newline a last, empty line.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST(ProposalSystemPrompt, FillsTheToolsLineBeforeTheName) {
  struct Case {
    AgentBackend backend;
    std::string name;
    std::string first;
    std::string tools;
  };
  for (const Case& c : {
           Case{AgentBackend::ClaudeCode, "Ada", "You are Ada, an agent", "3. You have no tools."},
           Case{AgentBackend::Codex, "Ada", "You are Ada, an agent", "3. Do not call any tool."},
           Case{AgentBackend::ClaudeCode, "<tools> Bot", "You are <tools> Bot, an agent",
                "3. You have no tools."},
       }) {
    settings::AgentProfile profile;
    profile.backend = c.backend;
    profile.name = c.name;
    const auto lines = lines_of(proposal_system_prompt(profile));
    ASSERT_EQ(lines.size(), 6u) << c.name;
    EXPECT_TRUE(lines[0].starts_with(c.first)) << lines[0];
    EXPECT_EQ(lines[1], "Rules that are not negotiable:");
    EXPECT_EQ(lines[4], c.tools);
    EXPECT_EQ(lines[5], "4. Reply with the JSON you are asked for and nothing else.");
  }
}

// A write-up's scratch folder apart from the assistant's workspace, the
// stand-in installed, and a proposal run's inputs around them.
class ProposalRunTest : public ::testing::Test {
public:
  // The profile points at the workspace and allows Bash, so a run that took its folder or its
  // tools from the profile would show up in the checks.
  ProposalRunTest() {
    profile.name = "Ada";
    profile.dir = workspace.path().string();
    profile.tools = {settings::WorkspaceTool::Bash};
  }

  TurnOutcome run(std::string prompt = "The meeting has ended.") {
    ProposalInputs inputs;
    inputs.profile = profile;
    inputs.folder = folder.path();
    inputs.prompt = std::move(prompt);
    inputs.host = host;
    inputs.sink = &sink;
    inputs.environment = agent.environment(scratch.path());
    // Short limits let a run that hangs on the child's exit or on a permit fail quickly instead of
    // after the default seconds.
    inputs.environment.exit_limit = std::chrono::milliseconds(300);
    inputs.environment.permit_wait = std::chrono::milliseconds(50);
    // A run that waited for a warm spawn would sit here for good.
    inputs.environment.warm_wait = std::chrono::hours(1);
    return run_agent_proposals(inputs);
  }

  StandInAgent agent;
  vorma::testing::TempFolder workspace{"vorma-proposals-ws"};
  vorma::testing::TempFolder folder{"vorma-wrap-test"};
  vorma::testing::TempFolder scratch{"vorma-proposals-tmp"};
  settings::AgentProfile profile;
  // Kept across runs, so the probe's verdict, the warm slot and the waiting asks can be checked
  // after `run` returns.
  std::shared_ptr<HostRunState> host = std::make_shared<HostRunState>();
  RecordingSink sink;
};

TEST_F(ProposalRunTest, ClaudeRunsWithoutToolsInTheScratchFolderAndGivesTheRawAnswer) {
  // The reply sits in a code fence, so getting it back unchanged shows that the run neither strips
  // nor parses the answer.
  const std::string fenced = "```json\n" + std::string(kReply) + "\n```";
  agent.scenario("claude", {step::system(), step::message(), step::tool("t1", "Read"),
                            step::tool_result("t1"), step::text(fenced), step::result(fenced)});

  const TurnOutcome outcome = run("Proposals, please.");

  ASSERT_EQ(outcome.kind, OutcomeKind::Answered) << outcome.text;
  EXPECT_EQ(outcome.text, fenced);
  const auto started = agent.last_run("claude");
  // The child works in the write-up's folder, not in the profile's workspace.
  EXPECT_EQ(std::filesystem::path(started.cwd()), folder.path());
  ASSERT_TRUE(started.system_prompt());
  EXPECT_EQ(*started.system_prompt(), proposal_system_prompt(profile));
  const auto args = started.args();
  const auto tools = std::find(args.begin(), args.end(), "--tools");
  ASSERT_NE(tools, args.end());
  ASSERT_NE(tools + 1, args.end());
  EXPECT_EQ(*(tools + 1), "");
  EXPECT_EQ(std::find(args.begin(), args.end(), "--mcp-config"), args.end());
  // Claude gets the system prompt apart from its standard input, which holds the user prompt
  // alone; the Codex test below finds both on standard input.
  EXPECT_EQ(started.stdin_text(), "Proposals, please.");
  // Marks and tool steps reach the turn; nothing of the answer streams to it.
  EXPECT_TRUE(sink.saw("mark resolved"));
  EXPECT_TRUE(sink.saw("mark spawning"));
  EXPECT_TRUE(sink.saw("tool"));
  EXPECT_TRUE(sink.saw("finished t1"));
  // A list of what is allowed, so a `begin` or voice call that slipped through the filter fails
  // the test whatever its name.
  for (const std::string& call : sink.calls())
    EXPECT_TRUE(call.starts_with("mark ") || call == "tool" || call.starts_with("finished "))
        << call;
}

TEST_F(ProposalRunTest, APermissionAskIsNeitherAnsweredNorShown) {
  agent.scenario("claude", {step::message(), step::ask("r1", "rm -rf notes"),
                            step::text("${decision}"), step::result()});

  const TurnOutcome outcome = run();

  ASSERT_EQ(outcome.kind, OutcomeKind::Answered) << outcome.text;
  EXPECT_EQ(outcome.text, "unanswered");
  const auto decisions = agent.last_run("claude").decisions();
  ASSERT_EQ(decisions.size(), 1u);
  EXPECT_EQ(decisions[0]["decision"], "unanswered");
  // Nothing waits in the shared consent state either, so the bubble has no ask to show.
  EXPECT_FALSE(host->consent.front());
}

TEST_F(ProposalRunTest, AWarmSpawnUnderWayIsNotWaitedFor) {
  agent.scenario("claude", {step::text(std::string(kReply))});
  // Puts the slot in Spawning, and nothing in this test ever finishes that spawn.
  host->warm.begin_warm_up();
  EXPECT_EQ(run().kind, OutcomeKind::Answered);
  // The run left the slot as it found it: it neither waited for the spawn nor gave it up.
  EXPECT_EQ(host->warm.state(), WarmSlot::State::Spawning);
}

TEST_F(ProposalRunTest, CodexIsProbedFirstAndRunsWithItsFeaturesOff) {
  profile.backend = AgentBackend::Codex;
  // One scenario serves both starts of the program: the feature list answers the probe, the other
  // steps answer the run itself.
  agent.scenario("codex", {step::features(step::feature_lines()), step::system(),
                           step::text(std::string(kReply))});

  const TurnOutcome outcome = run();

  ASSERT_EQ(outcome.kind, OutcomeKind::Answered) << outcome.text;
  EXPECT_EQ(outcome.text, kReply);
  const auto runs = agent.runs("codex");
  // Two starts in order: the probe, then the proposal run.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].args(), (std::vector<std::string>{"features", "list"}));
  const auto args = runs[1].args();
  std::vector<std::string> disabled;
  // Collects the argument after each "--disable"; `i + 1 < size` keeps that look-ahead in range.
  // The comparison below also fixes the order and catches a feature that is missing or extra.
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--disable") disabled.push_back(args[i + 1]);
  EXPECT_EQ(disabled, std::vector<std::string>(llm::codex_cli::kDisabledFeatures.begin(),
                                               llm::codex_cli::kDisabledFeatures.end()));
  EXPECT_EQ(std::filesystem::path(runs[1].cwd()), folder.path());
  // Only the start is compared, since the user prompt shares this input with the system prompt.
  EXPECT_TRUE(runs[1].stdin_text().starts_with(proposal_system_prompt(profile)));
}

// The feature list made with "view_image" is one the probe refuses, so the run must fail with the
// probe's sentence and give no answer.
TEST_F(ProposalRunTest, ACodexThatCannotSwitchItsToolsOffIsNotRun) {
  profile.backend = AgentBackend::Codex;
  agent.scenario("codex", {step::features(step::feature_lines("view_image")),
                           step::text(std::string(kReply))});

  for (int i = 0; i < 2; ++i) {
    const TurnOutcome outcome = run();
    EXPECT_EQ(outcome.kind, OutcomeKind::Failed);
    EXPECT_EQ(outcome.text, "this Codex cannot switch its tools off");
  }
  // Two failed runs but a single start: the probe asked once, its refusal was remembered on the
  // shared host, and the proposal run itself was never started.
  EXPECT_EQ(agent.runs("codex").size(), 1u);
}

} // namespace
} // namespace vorma::app::agent_window
