#include "app/agent_window/exec/codex_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/agent_window/runner/runner.h"
#include "app/agent_window/runner/testing/stand_in_agent.h"
#include "app/cli_path/search_path.h"

namespace vorma::app::agent_window {
namespace {

namespace step = testing::step;
using settings::AgentBackend;
using testing::StandInAgent;

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines)
    text += line + "\n";
  return text;
}

TEST(CodexFeaturesComplete, NeedsEveryNameAsTheFirstWordOfALine) {
  std::vector<std::string> shuffled = step::feature_lines();
  // The seed is fixed, so a failure can be repeated with the same order.
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  // A feature that is not asked for and an empty last line must not change the verdict.
  shuffled.insert(shuffled.begin() + 3, "web_search_request  experimental  false");
  shuffled.emplace_back("");

  // The four listings from here on lack the regular `view_image` line and get one odd line
  // instead, so each outcome rests on that line alone.
  std::vector<std::string> mid_line = step::feature_lines("view_image");
  mid_line.emplace_back("see view_image  stable  true");
  std::vector<std::string> indented = step::feature_lines("view_image");
  // The last of the leading characters is a no-break space: white space outside ASCII is skipped
  // before the first word too.
  indented.emplace_back(" \t\u00a0view_image  stable  true");
  std::vector<std::string> capital = step::feature_lines("view_image");
  capital.emplace_back("View_image  stable  true");
  std::vector<std::string> glued = step::feature_lines("view_image");
  glued.emplace_back("view_image:stable");

  struct Case {
    const char* name;
    std::string listing;
    bool complete;
  };
  const Case cases[] = {
      {"all names with columns, any order, other lines", joined(shuffled), true},
      {"carriage returns end the words",
       [] {
         std::string text;
         for (const auto& line : step::feature_lines())
           text += line + "\r\n";
         return text;
       }(),
       true},
      {"names alone, no final line feed",
       [] {
         std::string text;
         for (const auto name : llm::codex_cli::kDisabledFeatures)
           text += std::string(name) + "\n";
         // Without its line feed the last name ends where the text ends, which is the branch where
         // no further `\n` is found.
         text.pop_back();
         return text;
       }(),
       true},
      {"lacking view_image", joined(step::feature_lines("view_image")), false},
      {"lacking apps", joined(step::feature_lines("apps")), false},
      {"a name only mid-line", joined(mid_line), false},
      {"a name after leading white space", joined(indented), true},
      {"case counts", joined(capital), false},
      {"a name glued to more", joined(glued), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(codex_features_complete(c.listing), c.complete);
  }
}

class CodexProbeTest : public ::testing::Test {
public:
  // Codex is the default here because the probe returns at once for the other back end.
  CodexProbeTest() { profile.backend = AgentBackend::Codex; }

  Status check(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return probe.check(profile, *agent.finder(), path_value, limit);
  }
  void lists(std::vector<std::string> lines, int code = 0, int delay_ms = 0) {
    agent.scenario("codex", {step::features(std::move(lines), code, delay_ms)});
  }
  std::size_t listings() const { return agent.feature_listings("codex"); }

  StandInAgent agent;
  settings::AgentProfile profile;
  CodexProbe::PathValue path_value = [] { return std::optional<std::string>("/usr/bin:/bin"); };
  CodexProbe probe;
};

// The sentence is spelled out and not taken from `kCodexToolsStayOn`, so that a change to the
// constant is noticed here.
void expect_cannot_switch_off(const Status& status) {
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "this Codex cannot switch its tools off");
}

TEST_F(CodexProbeTest, ClaudeCodeRunsNothingEvenWithABrokenCodex) {
  // Exit code 1 would give a verdict against if the probe ran, so success shows that it did not.
  lists({}, 1);
  profile.backend = AgentBackend::ClaudeCode;
  EXPECT_TRUE(check());
  EXPECT_EQ(listings(), 0u);
}

TEST_F(CodexProbeTest, AMissingCodexIsLeftToTheRun) {
  agent.uninstall("codex");
  EXPECT_TRUE(check());
}

TEST_F(CodexProbeTest, ACompleteListingIsKept) {
  lists(step::feature_lines());
  EXPECT_TRUE(check());
  EXPECT_TRUE(check());
  EXPECT_EQ(listings(), 1u);
  const auto run = agent.last_run("codex");
  EXPECT_EQ(run.args(), (std::vector<std::string>{"features", "list"}));
  // The child's PATH is what `find_on_path` makes of the search path for this program, not simply
  // the path handed in.
  EXPECT_EQ(run.env("PATH"),
            find_on_path((agent.bin() / "codex").string(), std::string("/usr/bin:/bin")));
}

TEST_F(CodexProbeTest, AVerdictAgainstIsKeptToo) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    int code;
  };
  // The second case lists every feature and still fails: the exit code outweighs the listing.
  for (const Case& c : {
           Case{"lacking view_image", step::feature_lines("view_image"), 0},
           Case{"exit 1 after listing all", step::feature_lines(), 1},
       }) {
    SCOPED_TRACE(c.name);
    StandInAgent fresh;
    fresh.scenario("codex", {step::features(c.lines, c.code)});
    CodexProbe once;
    expect_cannot_switch_off(once.check(profile, *fresh.finder(), path_value));
    // A fixed Codex is not asked again: the verdict holds for the process.
    fresh.scenario("codex", {step::features(step::feature_lines())});
    expect_cannot_switch_off(once.check(profile, *fresh.finder(), path_value));
    EXPECT_EQ(fresh.feature_listings("codex"), 1u);
  }
}

TEST_F(CodexProbeTest, NoVerdictAfterATimeOutSoTheNextCallProbesAgain) {
  // A delay of 60 seconds is far beyond the 200 ms limit below, so the first probe is cut off
  // before it can give a verdict.
  lists(step::feature_lines(), 0, /*delay_ms=*/60000);
  expect_cannot_switch_off(check(std::chrono::milliseconds(200)));
  lists(step::feature_lines());
  EXPECT_TRUE(check());
  // The probe that was cut off counts as a listing too, hence two.
  EXPECT_EQ(listings(), 2u);
}

TEST_F(CodexProbeTest, ConcurrentCallsShareOneChild) {
  // The 300 ms give both threads time to meet while the child runs. If one comes later it finds
  // the kept verdict, and the count is still one.
  lists(step::feature_lines(), 0, /*delay_ms=*/300);
  Status first, second;
  std::thread one([&] { first = check(); });
  std::thread two([&] { second = check(); });
  // Both results are read only after the joins, so the plain variables need no lock.
  one.join();
  two.join();
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  EXPECT_EQ(listings(), 1u);
}

TEST_F(CodexProbeTest, BackendCheckGivesTheRunnersSentenceForAMissingProgram) {
  RunEnvironment environment;
  environment.tools = agent.finder();
  environment.path_value = path_value;
  profile.backend = AgentBackend::ClaudeCode;
  agent.uninstall("claude");

  // The same profile and environment go through the readiness check and through a whole turn, and
  // the two sentences must be equal. Neither is spelled out, so the wording may change as long as
  // both change together.
  const Status missing = check_assistant_backend(profile, environment, probe);
  RunInputs inputs;
  inputs.profile = profile;
  inputs.environment = environment;
  StreamedAnswer answer(false, false);
  const TurnOutcome outcome = run_agent_turn(inputs, answer);
  ASSERT_FALSE(missing);
  EXPECT_EQ(outcome.kind, OutcomeKind::Unready);
  EXPECT_EQ(missing.error().message, outcome.text);
}

TEST_F(CodexProbeTest, BackendCheckAsksTheProbeForCodexOnly) {
  RunEnvironment environment;
  environment.tools = agent.finder();
  environment.path_value = path_value;
  lists(step::feature_lines("view_image"));

  expect_cannot_switch_off(check_assistant_backend(profile, environment, probe));
  profile.backend = AgentBackend::ClaudeCode;
  // Passes although the probe now holds a verdict against, because that verdict concerns Codex
  // only.
  EXPECT_TRUE(check_assistant_backend(profile, environment, probe));
  EXPECT_EQ(listings(), 1u);
}

} // namespace
} // namespace vorma::app::agent_window
