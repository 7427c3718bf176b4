#include "app/agent_window/host/core.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/agent_window/host/admission.h"
#include "app/agent_window/host/controls.h"
#include "app/agent_window/host/question_kind.h"
#include "app/agent_window/host/testing/fake_turns.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/testing/runtime_drain.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::agent_window {
namespace {

using testing::answered;
using testing::DriveThreads;
using testing::FakeKind;
using testing::FakeRuns;
using testing::RecordedEvents;

std::string_view kind_word(TurnKind kind) {
  static constexpr std::string_view words[] = {"asked", "addressed", "wrap", "proposed"};
  return words[static_cast<int>(kind)];
}

std::string described(const TurnState& state) {
  switch (state.kind) {
  case TurnState::Kind::Idle: return "idle";
  case TurnState::Kind::Stopped: return "stopped";
  case TurnState::Kind::Working: return fmt::format("working {}", kind_word(state.turn));
  case TurnState::Kind::Queued:
    return fmt::format("queued {} {}", kind_word(state.turn), state.pending);
  }
  return "?";
}

std::string described(const Result<TurnState>& outcome) {
  return outcome ? described(*outcome) : outcome.error().message;
}

settings::AgentProfile test_profile() {
  settings::AgentProfile profile;
  profile.workspace_id = "ws-1";
  profile.name = "Tovi";
  profile.dir = "/tmp";
  return profile;
}

// The controller over fake turn hosts: each run waits until the test finishes
// it, or until a stop ends its job.
class AssistantCoreTest : public ::testing::Test {
protected:
  AssistantCoreTest() {
    AssistantCore::Parts parts;
    parts.events = events;
    parts.make_kind = [this](AppHandle&, const settings::AgentProfile&,
                             std::optional<ReplyTicket>) { return kind; };
    parts.start_task = drives.starter();
    parts.run_after = [this](AppHandle&, std::chrono::milliseconds, std::function<void()> task) {
      reveals.push_back(std::move(task));
    };
    controller = std::make_shared<AssistantCore>(std::make_shared<WakeSignal>(), parts);
    runs = std::make_unique<FakeRuns>(core().run);
    kind = std::make_shared<FakeKind>(app, events, *runs);
  }
  ~AssistantCoreTest() override {
    runs->release_all();
    drives.join();
  }

  TurnCore& core() { return *controller->core(); }
  Result<TurnState> ask(std::string question) {
    return controller->ask_assistant(app, {test_profile(), std::move(question)});
  }
  bool wait_for_state(std::string_view expected) {
    return events->wait_for([&](const RecordedEvents::Log& log) {
      return !log.states.empty() && described(log.states.back().state) == expected;
    });
  }

  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  std::shared_ptr<RecordedEvents> events = std::make_shared<RecordedEvents>();
  DriveThreads drives;
  std::vector<std::function<void()>> reveals;
  std::shared_ptr<AssistantCore> controller;
  std::unique_ptr<FakeRuns> runs;
  std::shared_ptr<FakeKind> kind;
};

TEST_F(AssistantCoreTest, AdmissionStartsOneTurnQueuesEightAndRefusesTheNinth) {
  struct Step {
    std::string question;
    std::string outcome;
  };
  const std::vector<Step> steps = {
      {" \t\n ", std::string(kTypeAQuestion)},
      {"first", "working asked"},
      {"q2", "queued asked 1"},
      {"q3", "queued asked 2"},
      {"q4", "queued asked 3"},
      {"q5", "queued asked 4"},
      {"q6", "queued asked 5"},
      {"q7", "queued asked 6"},
      {"q8", "queued asked 7"},
      {"  q9  ", "queued asked 8"},
      {"q10", std::string(kTooManyWaiting)},
  };
  for (const auto& step : steps)
    EXPECT_EQ(described(ask(step.question)), step.outcome) << step.question;

  // Blank questions take no number; every other admission takes the next one.
  EXPECT_EQ(core().turns_counted(), 10u);
  const auto log = events->log();
  std::vector<std::string> queued;
  for (const auto& turn : log.turns)
    if (turn.status == TurnStatus::Queued) queued.push_back(turn.id + " " + turn.question);
  EXPECT_EQ(queued, (std::vector<std::string>{"turn-2 q2", "turn-3 q3", "turn-4 q4", "turn-5 q5",
                                              "turn-6 q6", "turn-7 q7", "turn-8 q8", "turn-9 q9"}));
  // The caller that will not wait hears "busy".
  EXPECT_EQ(described(admit_question(app, controller->core(), kind, "now?", {.no_queue = true})),
            kBusy);
}

TEST_F(AssistantCoreTest, QueuedQuestionsRunInOrderAndTheStateEndsIdle) {
  ASSERT_TRUE(ask("a"));
  ASSERT_TRUE(ask("b"));
  ASSERT_TRUE(ask("c"));
  for (int n = 1; n <= 3; ++n) {
    ASSERT_TRUE(runs->wait_started(n));
    runs->finish(fmt::format("turn-{}", n), answered(fmt::format("answer {}", n)));
  }
  ASSERT_TRUE(wait_for_state("idle"));
  drives.join();

  const auto log = events->log();
  std::vector<std::string> settled;
  for (const auto& turn : log.settled)
    settled.push_back(turn.id + ": " + turn.body);
  EXPECT_EQ(settled,
            (std::vector<std::string>{"turn-1: answer 1", "turn-2: answer 2", "turn-3: answer 3"}));
  // The idle state is the newest of all: no older one can overtake it.
  for (const auto& stamp : log.states)
    EXPECT_LE(stamp.changes, log.states.back().changes);
  EXPECT_EQ(described(controller->turn_state()), "idle");
}

TEST_F(AssistantCoreTest, AStopDuringARunEndsItsChildAndDropsTheOutcome) {
  ASSERT_TRUE(ask("long one"));
  ASSERT_TRUE(ask("waiting one"));
  ASSERT_TRUE(runs->wait_started(1));

  controller->stop_current_turn(app);
  drives.join(); // the stopped run ended, and its drive with it

  EXPECT_TRUE(runs->ended("turn-1"));
  EXPECT_EQ(runs->started().size(), 1u); // the waiting question never ran
  const auto log = events->log();
  EXPECT_TRUE(log.settled.empty());
  EXPECT_EQ(events->last_of("turn-1")->status, TurnStatus::Stopped);
  EXPECT_EQ(events->last_of("turn-2")->status, TurnStatus::Stopped);
  ASSERT_FALSE(log.states.empty());
  EXPECT_EQ(described(log.states.back().state), "stopped");
  ASSERT_FALSE(log.consents.empty());
  EXPECT_FALSE(log.consents.back().has_value());
  EXPECT_EQ(described(controller->turn_state()), "stopped");

  // The next question clears the stop mark and starts at once.
  EXPECT_EQ(described(ask("again")), "working asked");
}

// A stop that comes before the run could register its child still ends the
// child, at the run's first output.
TEST_F(AssistantCoreTest, AStopBeforeTheChildWasReachableEndsItAtItsFirstOutput) {
  runs->late = true;
  ASSERT_TRUE(ask("early stop"));
  ASSERT_TRUE(runs->wait_started(1));
  controller->stop_current_turn(app); // nothing registered yet to end
  runs->let_register();
  EXPECT_TRUE(runs->wait_ended("turn-1"));
  runs->release_all();
  drives.join();
  EXPECT_TRUE(events->log().settled.empty());
}

TEST_F(AssistantCoreTest, QuitDropsThreeWaitingQuestionsWithoutTurns) {
  ASSERT_TRUE(ask("running"));
  for (const char* question : {"w1", "w2", "w3"})
    ASSERT_TRUE(ask(question));
  ASSERT_TRUE(runs->wait_started(1));
  const std::size_t published = events->log().turns.size();

  controller->quit();
  drives.join();

  EXPECT_TRUE(runs->ended("turn-1"));
  EXPECT_EQ(runs->started().size(), 1u);
  const auto log = events->log();
  EXPECT_EQ(log.turns.size(), published); // no turn made for the dropped questions
  EXPECT_TRUE(log.settled.empty());
  EXPECT_EQ(described(controller->turn_state()), "stopped");
}

TEST_F(AssistantCoreTest, ARefusedLendFailsTheTurnWithItsTextAndTheNextRuns) {
  kind->refusal = std::string(kWorkspaceGone);
  ASSERT_TRUE(ask("first"));
  ASSERT_TRUE(wait_for_state("idle"));
  drives.join();
  const auto refused = events->last_of("turn-1");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, TurnStatus::Failed);
  EXPECT_EQ(refused->body, kWorkspaceGone);
  EXPECT_TRUE(runs->started().empty());
}

TEST_F(AssistantCoreTest, StartOverIsRefusedWhileWorkingAndResetsTheListWhenIdle) {
  ASSERT_TRUE(ask("busy"));
  ASSERT_TRUE(runs->wait_started(1));
  auto refused = controller->start_over(app);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kStillWorking);

  controller->stop_current_turn(app);
  drives.join();
  ASSERT_TRUE(controller->start_over(app));
  const auto log = events->log();
  EXPECT_EQ(log.turn_lists, 1);
  // Starting over after a stop leaves the assistant idle again.
  EXPECT_EQ(described(log.states.back().state), "idle");
  EXPECT_EQ(described(controller->turn_state()), "idle");
}

TEST_F(AssistantCoreTest, AQuietAddressedTurnIsRevealedByItsTimerOnly) {
  RequestAsker asker{.label = "Ana", .channel = AskerChannel::Call};
  ASSERT_TRUE(admit_question(app, controller->core(), kind, "Tovi, the date?",
                             {.asker = asker, .kind = TurnKind::Addressed}));
  ASSERT_TRUE(runs->wait_started(1));
  ASSERT_TRUE(events->last_of("turn-1"));
  EXPECT_TRUE(events->last_of("turn-1")->quiet);
  EXPECT_EQ(reveals.size(), 1u);

  // A cued turn (asked again, for one) is never quiet.
  runs->finish("turn-1", answered("done"));
  ASSERT_TRUE(wait_for_state("idle"));
  ASSERT_TRUE(admit_question(app, controller->core(), kind, "Tovi, again?",
                             {.asker = asker, .kind = TurnKind::Addressed, .cued = true}));
  ASSERT_TRUE(runs->wait_started(2));
  EXPECT_FALSE(events->last_of("turn-2")->quiet);
  EXPECT_EQ(reveals.size(), 1u);
  runs->finish("turn-2", answered("done"));
}

TEST_F(AssistantCoreTest, AskingAgainNeedsAKeptDeclinedLine) {
  vorma::testing::LogCapture logs;
  auto missing = controller->ask_again(app, test_profile(), "turn-404");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, kNotAskedAgain);

  core().declined.add({"turn-7",
                       "Tovi, what about the budget?",
                       {.label = "Ana",
                        .channel = AskerChannel::Call,
                        .speaker = TurnAsker{"sp-1", std::nullopt, std::nullopt}}});
  EXPECT_EQ(described(controller->ask_again(app, test_profile(), "turn-7")), "working addressed");
  ASSERT_TRUE(runs->wait_started(1));
  const TurnRequest request = runs->started().front();
  EXPECT_EQ(request.id, "turn-1");
  EXPECT_EQ(request.question, "Tovi, what about the budget?");
  EXPECT_EQ(request.kind, TurnKind::Addressed);
  EXPECT_TRUE(request.cued);
  ASSERT_TRUE(request.asker);
  EXPECT_EQ(request.asker->label, "Ana");
  EXPECT_TRUE(logs.contains("agent: a declined turn is being asked again (channel: call)"));
  runs->finish("turn-1", answered("done"));
}

TEST_F(AssistantCoreTest, SpokenQuestionsComeFromTheUsersMicrophone) {
  const auto pressed = std::chrono::steady_clock::now();
  const auto released = pressed + std::chrono::seconds(2);
  AskRequest held{test_profile(), "What did Ana promise?", HeldToTalk{pressed, released, released}};
  EXPECT_EQ(described(controller->ask_assistant(app, held)), "working asked");
  AskRequest latched{test_profile(), "Send the notes", std::nullopt, /*after_meeting=*/true};
  EXPECT_EQ(described(controller->ask_assistant(app, latched)), "queued asked 1");
  ASSERT_TRUE(runs->wait_started(1));
  runs->finish("turn-1", answered("done"));
  ASSERT_TRUE(runs->wait_started(2));

  const TurnRequest first = runs->started()[0];
  ASSERT_TRUE(first.asker);
  EXPECT_EQ(*first.asker, microphone_asker());
  EXPECT_EQ(first.kind, TurnKind::Asked);
  EXPECT_TRUE(first.cued);
  EXPECT_EQ(first.key_down, pressed);
  EXPECT_EQ(first.key_up, released);
  EXPECT_EQ(preamble_for(first), SpokenPreamble::HoldToTalk);

  const TurnRequest second = runs->started()[1];
  ASSERT_TRUE(second.asker);
  EXPECT_EQ(second.asker->label, "Microphone");
  EXPECT_EQ(second.kind, TurnKind::Addressed);
  EXPECT_EQ(preamble_for(second), SpokenPreamble::AfterMeeting);
  runs->finish("turn-2", answered("done"));
}

TEST_F(AssistantCoreTest, NextStepsAreNotThereToActOn) {
  auto done = controller->do_next_step(app, "step-1");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, kStepGone);
  auto skipped = controller->skip_next_step(app, "step-1");
  ASSERT_FALSE(skipped);
  EXPECT_EQ(skipped.error().message, kStepGone);
}

TEST_F(AssistantCoreTest, ADecisionOnNothingWaitingFailsAndShowsNothing) {
  auto decided = controller->decide(app, "ask-1", "allow");
  ASSERT_FALSE(decided);
  EXPECT_EQ(decided.error().message, kNoLongerWaiting);
  EXPECT_TRUE(events->log().consents.empty());
  EXPECT_TRUE(controller->waiting_consent().is_null());
}

// The gate over the real controller: the assistant switched off while a
// question is being admitted stops the turn the admission started.
TEST(AssistantCoreGate, TurningOffDuringAnAskStopsTheTurn) {
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  auto events = std::make_shared<RecordedEvents>();
  DriveThreads drives;
  std::shared_ptr<AssistantCore> controller;
  std::unique_ptr<FakeRuns> runs;
  std::shared_ptr<AssistantHost> host;

  AssistantCore::Parts parts;
  parts.events = events;
  parts.start_task = drives.starter();
  parts.make_kind = [&](AppHandle& app, const settings::AgentProfile&, std::optional<ReplyTicket>) {
    host->set_enabled(app, false); // mid-call, as the settings listener would
    return std::make_shared<FakeKind>(app, events, *runs);
  };
  host = AssistantHost::create(nullptr, {true, true}, [&](auto, std::shared_ptr<WakeSignal> tick) {
    controller = std::make_shared<AssistantCore>(std::move(tick), parts);
    runs = std::make_unique<FakeRuns>(controller->core()->run);
    return controller;
  });

  auto asked = host->ask_assistant(app, {test_profile(), "What now?"});
  ASSERT_FALSE(asked);
  EXPECT_EQ(asked.error().message, kAssistantOff);
  runs->release_all(); // a run that began before the stop reached it
  drives.join();
  EXPECT_EQ(described(controller->turn_state()), "stopped");
  EXPECT_TRUE(events->log().settled.empty());
  app::testing::drain(runtime); // the switch's look refresh
}

} // namespace
} // namespace vorma::app::agent_window
