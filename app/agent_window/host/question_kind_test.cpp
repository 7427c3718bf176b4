/*
 * Checks how a request's kind and asker choose its access and preamble, what a turn step passes
 * on, when a reply is recorded, and how whole question turns run. The fixture drives a real
 * AssistantCore whose stream is replaced by a lambda that notes each run's inputs and returns a
 * fixed answer. Turns run through DriveThreads, so a test joins them before it reads the noted
 * runs or events.
 */
#include "app/agent_window/host/question_kind.h"

#include <gtest/gtest.h>

#include "app/agent_window/host/core.h"
#include "app/agent_window/host/testing/fake_turns.h"
#include "app/agent_window/host/turn_step.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::agent_window {
namespace {

using testing::answered;
using testing::DriveThreads;
using testing::RecordedEvents;

TEST(QuestionAccess, OnlyTheUsersOwnVoiceRunsWithoutAsking) {
  struct Case {
    const char* name;
    TurnKind kind;
    // Empty for a typed question, which then gets no asker at all.
    std::optional<AskerChannel> channel;
    AccessLevel access;
    SpokenPreamble preamble;
  };
  const Case cases[] = {
      {"typed", TurnKind::Asked, std::nullopt, AccessLevel::Normal, SpokenPreamble::HoldToTalk},
      {"held to talk", TurnKind::Asked, AskerChannel::Microphone, AccessLevel::Normal,
       SpokenPreamble::HoldToTalk},
      {"said into the microphone", TurnKind::Addressed, AskerChannel::Microphone,
       AccessLevel::Normal, SpokenPreamble::InMeeting},
      {"said on the call", TurnKind::Addressed, AskerChannel::Call, AccessLevel::AskFirst,
       SpokenPreamble::InMeeting},
  };
  for (const auto& c : cases) {
    TurnRequest request{.id = "turn-1", .question = "q", .kind = c.kind};
    if (c.channel) request.asker = RequestAsker{.label = "Ana", .channel = *c.channel};
    EXPECT_EQ(access_for(request), c.access) << c.name;
    EXPECT_EQ(preamble_for(request), c.preamble) << c.name;
  }
}

// The sink of a turn step, counting what the step reports.
class CountingSink final : public NullProgressSink {
public:
  // Optional, so that a step that never reports its lines differs from one that reports zero.
  std::optional<std::size_t> heard;
  // A count rather than a flag, so that a second report would fail the test.
  int meeting_off = 0;
  void set_heard(std::size_t lines) override { heard = lines; }
  void set_meeting_off() override { ++meeting_off; }
};

TEST(TurnStep, ThePromptGoesToTheRunAndTheLinesToTheProgress) {
  for (bool meeting_off : {false, true}) {
    CountingSink sink;
    TurnStep step;
    step.prompt.question = "What did Ana promise?";
    step.prompt.transcript = {{"Ana", "system", "I'll send it Friday.", 12.0}};
    step.meeting_off = meeting_off;
    step.may_decline = true;
    step.inputs.sink = &sink;
    // Composed before the step is moved into run_turn_step. Both calls get a default second
    // argument, so the two texts can be compared as they are.
    const UserPrompt expected = compose_user_prompt(step.prompt, {});
    std::string prompt;
    bool declined_allowed = false;
    run_turn_step(std::move(step), {}, [&](RunInputs inputs, bool may_decline) {
      prompt = inputs.prompt;
      declined_allowed = may_decline;
      return answered("ok");
    });
    EXPECT_EQ(prompt, expected.text);
    EXPECT_TRUE(declined_allowed);
    EXPECT_EQ(sink.heard, expected.heard_lines);
    EXPECT_EQ(sink.meeting_off, meeting_off ? 1 : 0);
  }
}

// Tickets order replies by when they were issued, not by when they finish. The second ticket
// records first, so the first one comes too late and "q2" stays the previous exchange.
TEST(ReplyRecord, AnOlderTicketOrAForgottenGenerationRecordsNothing) {
  ReplyRecord record;
  const ReplyTicket first = record.issue_ticket();
  const ReplyTicket second = record.issue_ticket();
  EXPECT_TRUE(record.record(second, {.turn_id = "turn-2", .question = "q2", .answer = "a2"}));
  EXPECT_FALSE(record.record(first, {.turn_id = "turn-1", .question = "q1", .answer = "a1"}));
  EXPECT_EQ(record.previous(), (std::pair<std::string, std::string>{"q2", "a2"}));

  // Forgetting also voids the tickets issued so far: the second ticket, good a moment ago, now
  // records nothing, while a fresh one works.
  record.forget();
  EXPECT_FALSE(record.previous());
  EXPECT_FALSE(record.record(second, {.turn_id = "turn-2", .question = "q2", .answer = "a2"}));
  EXPECT_TRUE(record.record(record.issue_ticket(), {.question = "q3", .answer = "a3"}));
}

class QuestionKindTest : public ::testing::Test {
protected:
  QuestionKindTest() {
    AssistantCore::Parts parts;
    parts.events = events;
    parts.start_task = drives.starter();
    parts.run_environment = [](AppHandle&) { return RunEnvironment{}; };
    controller = std::make_shared<AssistantCore>(std::make_shared<WakeSignal>(), parts);
    // Stands in for stream_answer, so no agent is started. The lock guards runs, which is filled
    // from the threads that drive the turns.
    controller->core()->stream = [this](RunInputs inputs, bool may_decline) {
      std::lock_guard lock(mutex);
      runs.push_back({inputs.turn_id, inputs.kind, inputs.access, inputs.speak, may_decline});
      return answer;
    };
  }
  // Joins before any member is destroyed, since a turn still running would use the mutex, runs and
  // answer through the captured this.
  ~QuestionKindTest() override { drives.join(); }

  struct Run {
    std::string turn_id;
    TurnKind kind;
    AccessLevel access;
    bool speak;
    bool may_decline;
  };

  // Members are initialised in the order they are declared, so the shell and the runtime must stay
  // above the app that is built from them.
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  std::shared_ptr<RecordedEvents> events = std::make_shared<RecordedEvents>();
  DriveThreads drives;
  std::shared_ptr<AssistantCore> controller;
  std::mutex mutex;
  std::vector<Run> runs;
  TurnAnswer answer = answered("It is three.");
};

TEST_F(QuestionKindTest, ACallLineAskedAgainWaitsForTheUserBeforeAnyCommand) {
  settings::AgentProfile profile;
  profile.workspace_id = "ws-1";
  profile.speaks = true;
  // Two lines the assistant passed over earlier, one heard on the call and one from the user's
  // microphone. They differ in channel, and that alone decides the access when they are asked
  // again.
  controller->core()->declined.add(
      {"turn-40", "Tovi, delete the old notes", {.label = "Ana", .channel = AskerChannel::Call}});
  controller->core()->declined.add(
      {"turn-41", "Tovi, list the notes", {.label = "Me", .channel = AskerChannel::Microphone}});

  ASSERT_TRUE(controller->ask_assistant(app, {profile, "What time is it?"}));
  // Each turn finishes before the next is asked, which keeps runs in the order of the asks and
  // lets the checks go by index.
  drives.join();
  ASSERT_TRUE(controller->ask_again(app, profile, "turn-40"));
  drives.join();
  ASSERT_TRUE(controller->ask_again(app, profile, "turn-41"));
  drives.join();

  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].access, AccessLevel::Normal);
  EXPECT_FALSE(runs[0].may_decline);
  EXPECT_TRUE(runs[0].speak);
  EXPECT_EQ(runs[1].kind, TurnKind::Addressed);
  EXPECT_EQ(runs[1].access, AccessLevel::AskFirst);
  // Asking again keeps the line's asker and the kind Addressed, so the agent may still decline it;
  // the typed question above has no asker and may not be declined.
  EXPECT_TRUE(runs[1].may_decline);
  EXPECT_EQ(runs[2].access, AccessLevel::Normal);
  int answers = 0;
  // A turn can be published several times on its way, so only the Answered events are counted: one
  // for each of the three turns.
  for (const auto& turn : events->log().turns)
    answers += turn.status == TurnStatus::Answered;
  EXPECT_EQ(answers, 3);
}

// Calls turn_settled directly, without a run. Each row after the first takes away one condition
// for recording: the ticket, the spoken part, its visible text, or the Answered status.
TEST_F(QuestionKindTest, OnlyAnAnsweredSpokenReplyWithATicketIsRecorded) {
  auto core = controller->core();
  struct Case {
    const char* name;
    TurnStatus status;
    std::optional<std::string> spoken;
    bool ticket;
    bool recorded;
  };
  const Case cases[] = {
      {"answered with a spoken part", TurnStatus::Answered, "Three.", true, true},
      {"asked again (no ticket)", TurnStatus::Answered, "Three.", false, false},
      {"no spoken part", TurnStatus::Answered, std::nullopt, true, false},
      {"blank spoken part", TurnStatus::Answered, "  ", true, false},
      {"failed", TurnStatus::Failed, "Three.", true, false},
  };
  for (const auto& c : cases) {
    // Clears what the row before recorded. It must come before the ticket is issued, because
    // forgetting would void that ticket.
    core->reply.forget();
    std::optional<ReplyTicket> ticket;
    if (c.ticket) ticket = core->reply.issue_ticket();
    // An empty profile will do, since settling a turn does not read it.
    auto kind = make_question_kind(app, core, {}, ticket);
    AgentTurn turn;
    turn.id = "turn-1";
    turn.question = "What time is it?";
    turn.body = "It is three.";
    turn.status = c.status;
    turn.spoken = c.spoken;
    kind->turn_settled(turn);
    EXPECT_EQ(core->reply.previous().has_value(), c.recorded) << c.name;
  }
}

} // namespace
} // namespace vorma::app::agent_window
