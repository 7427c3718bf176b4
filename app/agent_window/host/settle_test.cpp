/*
 * Settles one crowded working record in three ways: with outcomes that are not answers, with an
 * answer, and with a declined line. Every test builds the record with `working_turn`, hands a copy
 * to `settle_turn` and keeps the original. `expect_carried_over` then compares the two for the
 * fields that do not depend on the answer. The tests themselves check only what the answer
 * decides: status, body, cause, spoken part and next steps.
 */
#include "app/agent_window/host/settle.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vorma-core/testing/log_capture.h"

namespace vorma::app::agent_window {
namespace {

// A working record in the middle of its turn: progress fields set, counters
// and commands gathered, and leftovers an outcome must not keep.
AgentTurn working_turn() {
  // The body starts as "partial" so that text left over from the run would show up: the stopped
  // outcome, for one, must settle with an empty body.
  AgentTurn turn = new_turn({.id = "turn-4",
                             .question = "q",
                             .kind = TurnKind::Addressed,
                             .asker = TurnAsker{"spk", "Ana", -5},
                             .follow_up = true,
                             .cued = true},
                            TurnStatus::Working, "partial", "codex");
  turn.quiet = true;
  turn.work.read = 2;
  turn.work.millis = 900;
  turn.commands = {{"ls", false}};
  turn.refusal = TurnRefusal{1, ToolCategory::Read, "outside", "/etc"};
  turn.said = "It";
  turn.speech = SpeechHold::VoiceOff;
  // `stamp_turn_elapsed` already clears these four progress fields in a live turn. They are set
  // here so that the tests show `settle_turn` clearing them by itself.
  turn.voicing = TurnVoicing{1, 2};
  turn.phase = TurnPhase::Writing;
  turn.tool = ToolCategory::Read;
  turn.doing = TurnDoing::ReadingFiles;
  // From here on the values belong to an answer. They must give way to what the `TurnAnswer`
  // brings, even when it brings nothing.
  turn.spoken = "stale";
  turn.written_is_spoken = true;
  turn.next_steps = {{"s", "t", "d", NextStepStatus::Open, std::nullopt, NextStepCommands::Ask}};
  return turn;
}

// Leaves every other field of the answer at its default, so the outcome alone decides how the turn
// settles.
TurnAnswer failure(TurnOutcome outcome) {
  TurnAnswer answer;
  answer.outcome = std::move(outcome);
  return answer;
}

// `working` must be the very record that was settled. `quiet` is expected unchanged, because
// ending quietness is the tap's job when it stamps the turn, not a part of settling.
void expect_carried_over(const AgentTurn& settled, const AgentTurn& working) {
  EXPECT_EQ(settled.id, working.id);
  EXPECT_EQ(settled.question, working.question);
  EXPECT_EQ(settled.asker, working.asker);
  EXPECT_EQ(settled.follow_up, working.follow_up);
  EXPECT_EQ(settled.backend, working.backend);
  EXPECT_EQ(settled.kind, working.kind);
  EXPECT_EQ(settled.cued, working.cued);
  EXPECT_EQ(settled.quiet, working.quiet);
  EXPECT_EQ(settled.work, working.work);
  EXPECT_EQ(settled.commands, working.commands);
  EXPECT_EQ(settled.refusal, working.refusal);
  EXPECT_EQ(settled.said, working.said);
  EXPECT_EQ(settled.speech, working.speech);
  // Expected empty whatever `working` holds: a settled turn has no progress left to show.
  EXPECT_EQ(settled.voicing, std::nullopt);
  EXPECT_EQ(settled.phase, std::nullopt);
  EXPECT_EQ(settled.tool, std::nullopt);
  EXPECT_EQ(settled.doing, std::nullopt);
}

TEST(SettleTurn, EachOutcomeGetsItsStatusAndBody) {
  // The same value goes into the outcome and into the expected row, so the test shows that the
  // settled turn keeps the back end's status whole.
  const BackendStatus cause{"notInstalled", "Claude Code", "How to install", "claude",
                            llm::CliSignInStatus::NotInstalled};
  TurnOutcome unready{OutcomeKind::Unready, "Claude Code's command-line tool is not installed.",
                      cause};
  struct Case {
    const char* name;
    TurnOutcome outcome;
    TurnStatus status;
    std::string body;
    std::optional<BackendStatus> cause;
  };
  // Failure text is trimmed before it becomes the body: "  boom\n" gives "boom", while " \n\t"
  // trims to nothing and falls back to a fixed sentence. A notice and a superseded run settle as
  // Silent and not as Failed, yet still carry a body.
  const std::vector<Case> cases = {
      {"unready", unready, TurnStatus::Failed, "Claude Code's command-line tool is not installed.",
       cause},
      {"busy", TurnOutcome::of(OutcomeKind::Busy), TurnStatus::Failed,
       "The assistant is already working on something.", std::nullopt},
      {"stopped", TurnOutcome::of(OutcomeKind::Stopped), TurnStatus::Stopped, "", std::nullopt},
      {"exit timed out", TurnOutcome::of(OutcomeKind::ExitTimedOut), TurnStatus::Failed,
       "The assistant stopped writing but did not exit, so it was stopped.", std::nullopt},
      {"couldn't start", TurnOutcome::failed("The assistant couldn't start: No such file"),
       TurnStatus::Failed, "The assistant couldn't start: No such file", std::nullopt},
      {"standard error is trimmed", TurnOutcome::failed("  boom\n"), TurnStatus::Failed, "boom",
       std::nullopt},
      {"white space only", TurnOutcome::failed(" \n\t"), TurnStatus::Failed,
       "The assistant exited without a status.", std::nullopt},
      {"exit code", TurnOutcome::failed("The assistant exited with exit code 2."),
       TurnStatus::Failed, "The assistant exited with exit code 2.", std::nullopt},
      {"no output",
       {OutcomeKind::NoOutput,
        "Codex produced no output. Check that it runs from your terminal.",
        {}},
       TurnStatus::Failed,
       "Codex produced no output. Check that it runs from your terminal.",
       std::nullopt},
      {"notice",
       {OutcomeKind::Notice, "Nothing to add.", {}},
       TurnStatus::Silent,
       "Nothing to add.",
       std::nullopt},
      {"superseded", TurnOutcome::of(OutcomeKind::Superseded), TurnStatus::Silent,
       "Another meeting started before this finished, so there is nothing to show.", std::nullopt},
  };
  for (const Case& c : cases) {
    const AgentTurn working = working_turn();
    const AgentTurn settled = settle_turn(working, failure(c.outcome));
    EXPECT_EQ(settled.status, c.status) << c.name;
    EXPECT_EQ(settled.body, c.body) << c.name;
    EXPECT_EQ(settled.cause, c.cause) << c.name;
    // The working record held "stale", a true flag and one step, so these checks fail if any of
    // them is carried over.
    EXPECT_EQ(settled.spoken, std::nullopt) << c.name;
    EXPECT_FALSE(settled.written_is_spoken) << c.name;
    EXPECT_TRUE(settled.next_steps.empty()) << c.name;
    EXPECT_FALSE(settled.declined) << c.name;
    expect_carried_over(settled, working);
  }
}

TEST(SettleTurn, AnAnswerBringsItsBodySpokenPartAndNextSteps) {
  const AgentTurn working = working_turn();
  TurnAnswer answer;
  // The spoken markup stays in the body: settling takes the text as it is given, and the spoken
  // part travels beside it in its own field.
  answer.body = "It is three. <spoken>Three.</spoken>";
  answer.spoken = "Three.";
  answer.written_is_spoken = true;
  answer.next_steps = {
      {"n1", "Mail", "Send it", NextStepStatus::Open, std::nullopt, NextStepCommands::Off}};
  const AgentTurn settled = settle_turn(working, answer);
  EXPECT_EQ(settled.status, TurnStatus::Answered);
  EXPECT_EQ(settled.body, *answer.body);
  EXPECT_EQ(settled.spoken, "Three.");
  EXPECT_TRUE(settled.written_is_spoken);
  EXPECT_EQ(settled.next_steps, answer.next_steps);
  EXPECT_EQ(settled.cause, std::nullopt);
  expect_carried_over(settled, working);
}

TEST(SettleTurn, ADeclinedLineSettlesSilentWithTheLineAndIsLogged) {
  ::vorma::testing::LogCapture logs;
  const AgentTurn working = working_turn();
  TurnAnswer answer;
  // Both texts are filled in to show that `declined` wins: neither the body nor the spoken part of
  // the answer may reach the settled turn.
  answer.body = "ignored";
  answer.spoken = "ignored";
  answer.declined = "That was meant for Ana.";
  const AgentTurn settled = settle_turn(working, answer);
  EXPECT_EQ(settled.status, TurnStatus::Silent);
  EXPECT_EQ(settled.body, "That was meant for Ana.");
  EXPECT_TRUE(settled.declined);
  EXPECT_EQ(settled.spoken, std::nullopt);
  expect_carried_over(settled, working);
  // Message, level and target must match on one and the same line. Other lines may be logged too,
  // so the whole capture is searched.
  bool logged = false;
  for (const auto& line : logs.lines())
    logged |= line.message == "agent turn declined: the line was not taken as a request" &&
              line.level == log::Level::Info &&
              line.target == "vorma_app::agent_window::record::settle";
  EXPECT_TRUE(logged);
}

} // namespace
} // namespace vorma::app::agent_window
