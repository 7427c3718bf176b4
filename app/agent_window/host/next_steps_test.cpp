// The kept write-ups' next steps through the controller: listing, skipping,
// doing one (a "proposed" turn with the stand-in agent as `claude`, or a run
// the test finishes), the step following its turn, and the two clearings.
#include "app/agent_window/host/next_steps.h"

#include <gtest/gtest.h>

#include "app/agent_window/host/admission.h"
#include "app/agent_window/host/question_kind.h"
#include "app/agent_window/host/testing/after_meeting_rig.h"
#include "app/agent_window/wrap/reply.h"

namespace vorma::app::agent_window {
namespace {

namespace step = testing::step;
using testing::AfterMeetingRig;
using testing::FakeKind;
using testing::FakeRuns;

// Step turns run on `runs`, which the test finishes.
void run_steps_on(AfterMeetingRig& rig, FakeRuns& runs) {
  // Replaces the core's stream function, so a step's turn appears in `runs` under its own turn id
  // and no agent process is needed. The lambda holds `runs` by reference, so `runs` has to outlive
  // the turns started through it.
  rig.core().stream = [&runs](RunInputs inputs, bool) {
    return runs.run(TurnRequest{.id = inputs.turn_id}, *inputs.sink);
  };
}

// A question that holds the turn slot until the test finishes "turn-1".
void hold_the_slot(AfterMeetingRig& rig, FakeRuns& runs) {
  auto kind = std::make_shared<FakeKind>(rig.app(), rig.events, runs);
  ASSERT_TRUE(admit_question(rig.app(), rig.controller->core(), kind, "Hold on.", {}));
  // Waiting for the start makes sure that "turn-1" occupies the slot, so whatever is admitted next
  // has to queue.
  ASSERT_TRUE(runs.wait_started(1));
}

TEST(NextSteps, TheListShowsKeptWriteUpsOldestFirstWithoutTheirSkippedSteps) {
  AfterMeetingRig rig;
  // The arguments give the turn number, the meeting, its generation and the number of steps:
  // turn-7 from m-1, generation 1, with two steps.
  rig.keep(rig.write_up(7, "m-1", 1, 2));
  rig.keep(rig.write_up(8, "m-2", 1, 1));
  ASSERT_TRUE(rig.controller->skip_next_step(rig.app(), "turn-7-step-1"));
  ASSERT_TRUE(rig.controller->skip_next_step(rig.app(), "turn-8-step-1"));

  const OrderedJson list = rig.controller->next_steps();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], "turn-7");
  EXPECT_EQ(list[0]["status"], "answered");
  ASSERT_EQ(list[0]["nextSteps"].size(), 1u);
  EXPECT_EQ(list[0]["nextSteps"][0]["id"], "turn-7-step-2");
  // The only step skipped: nothing left to follow up, as the skip showed it.
  EXPECT_EQ(list[1]["status"], "silent");
  EXPECT_EQ(list[1]["body"], kNothingToFollowUp);
  EXPECT_TRUE(list[1]["nextSteps"].empty());
  // The skip published the same silent form that the list returns, since both are built by
  // shown_write_up.
  const auto shown = rig.published("turn-8", TurnStatus::Silent);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown.back().body, kNothingToFollowUp);

  // The first id was skipped above and the second was never kept; skip_next_step answers both with
  // the same refusal.
  for (const char* id : {"turn-8-step-1", "turn-9-step-1"}) {
    auto again = rig.controller->skip_next_step(rig.app(), id);
    ASSERT_FALSE(again) << id;
    EXPECT_EQ(again.error().message, kStepGone);
  }
}

TEST(NextSteps, DoingAStepRunsAProposedTurnInTheWorkspaceThatTheStepFollows) {
  AfterMeetingRig rig;
  // Matches the generation of the write-up kept below; a higher one would make do_next_step refuse
  // the step as coming from an earlier meeting.
  rig.set_session_generation(1);
  rig.keep(rig.write_up(7, "m-1", 1, 2));
  rig.agent.scenario("claude", {step::message(), step::text("Sent them."), step::result()});

  auto done = rig.controller->do_next_step(rig.app(), "turn-7-step-2");
  ASSERT_TRUE(done) << done.error().message;
  // The slot was free, so the returned state is already that of the proposed turn. With another
  // turn holding the slot it would describe that one and count the step as waiting.
  EXPECT_EQ(*done, TurnState::working(TurnKind::Proposed));
  // do_next_step returns on admission, before the turn has ended, so the step's status has to be
  // waited for.
  ASSERT_TRUE(rig.step_becomes("turn-7-step-2", NextStepStatus::Answered));
  rig.drives.join();

  const auto answered = rig.published("turn-1", TurnStatus::Answered);
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(answered.back().kind, TurnKind::Proposed);
  EXPECT_EQ(answered.back().question, "Send the notes 2");
  EXPECT_EQ(answered.back().body, "Sent them.");
  const auto run = rig.agent.last_run("claude");
  // The run starts in the folder of the write-up's workspace.
  EXPECT_EQ(std::filesystem::path(run.cwd()), rig.workspace.path());
  // The prompt has to carry the step's title, its detail and the id of the meeting, because the
  // agent is told that it cannot read the transcript.
  const std::string prompt = run.stdin_text();
  EXPECT_NE(prompt.find("Title: \"Send the notes 2\"\n"), std::string::npos) << prompt;
  EXPECT_NE(prompt.find("Detail: \"Mail them to Ana, as said at 00:01:02.\"\n"), std::string::npos);
  EXPECT_NE(prompt.find("The step came from the meeting with id \"m-1\". You cannot read its "
                        "transcript, so do not search this computer for it; work from the step "
                        "and this folder.\n"),
            std::string::npos);

  // The step names its turn; every step of the write-up takes the workspace's
  // commands (bash, run without asking); the other step is still open.
  const auto done_step = rig.step("turn-7-step-2");
  EXPECT_EQ(done_step->turn, "turn-1");
  EXPECT_EQ(done_step->commands, NextStepCommands::JustRun);
  const auto other = rig.step("turn-7-step-1");
  EXPECT_EQ(other->status, NextStepStatus::Open);
  EXPECT_EQ(other->commands, NextStepCommands::JustRun);

  // The step is answered now, not open, so doing it again is refused and starts no second turn.
  auto twice = rig.controller->do_next_step(rig.app(), "turn-7-step-2");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message, kStepGone);
}

// Each refusal leaves the step open and runs nothing.
TEST(NextSteps, ARefusedDoLeavesTheStepOpen) {
  struct Case {
    const char* name;
    // Gets the write-up before it is kept, so a case can change either the rig or the write-up's
    // own profile.
    std::function<void(AfterMeetingRig&, KeptWriteUp&)> arrange;
    std::string_view text;
  };
  // The two cases fail at different points: the new recording is noticed before the step is
  // queued, the missing workspace only afterwards, when reopen has to undo the claim.
  const std::vector<Case> cases = {
      {"a new recording started",
       [](AfterMeetingRig& rig, KeptWriteUp&) { rig.set_session_generation(2); },
       kStepFromEarlierMeeting},
      {"the workspace is gone",
       [](AfterMeetingRig&, KeptWriteUp& kept) { kept.profile.workspace_id = "ws-gone"; },
       kWorkspaceGone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AfterMeetingRig rig;
    rig.set_session_generation(1);
    KeptWriteUp kept = rig.write_up(7, "m-1", 1, 1);
    c.arrange(rig, kept);
    // Comes after `arrange`, since the store receives the write-up by move and later changes to
    // `kept` would not reach it.
    rig.keep(std::move(kept));
    auto done = rig.controller->do_next_step(rig.app(), "turn-7-step-1");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message, c.text);
    EXPECT_EQ(rig.step("turn-7-step-1")->status, NextStepStatus::Open);
    // Neither refusal gets as far as admission, so no turn is counted.
    EXPECT_EQ(rig.core().turns_counted(), 0u);
  }
}

TEST(NextSteps, WithEightQuestionsWaitingTheStepIsOpenAgain) {
  AfterMeetingRig rig;
  FakeRuns& runs = rig.runs();
  hold_the_slot(rig, runs);
  auto kind = std::make_shared<FakeKind>(rig.app(), rig.events, runs);
  // These eight wait behind "turn-1" and fill the queue, so the step's turn would be the ninth and
  // is refused.
  for (int n = 0; n < 8; ++n)
    ASSERT_TRUE(admit_question(rig.app(), rig.controller->core(), kind, "Wait.", {}));
  // Generation 0 goes with a rig whose session generation was not set, so the refusal below comes
  // from the queue and not from the generation check.
  rig.keep(rig.write_up(7, "m-1", 0, 1));

  auto done = rig.controller->do_next_step(rig.app(), "turn-7-step-1");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, kTooManyWaiting);
  EXPECT_EQ(rig.step("turn-7-step-1")->status, NextStepStatus::Open);
  // Ends the held question and the waiting ones, so that the join below can return.
  rig.controller->stop_current_turn(rig.app());
  rig.drives.join();
}

// A step queued behind another turn shows "queued" with no turn, "running"
// with its turn once that starts, then the status its turn ended with.
TEST(NextSteps, TheStepFollowsItsTurnFromTheQueueToItsEnd) {
  struct Case {
    const char* name;
    TurnAnswer answer;
    NextStepStatus step;
  };
  TurnAnswer quiet;
  // A notice ends the turn as silent, which step_status_of turns into an answered step.
  quiet.outcome = {OutcomeKind::Notice, "Nothing was needed.", {}};
  TurnAnswer failed;
  failed.outcome = TurnOutcome::failed("Claude Code couldn't finish: it broke.");
  TurnAnswer stopped;
  stopped.outcome = TurnOutcome::of(OutcomeKind::Stopped);
  const std::vector<Case> cases = {
      {"answered", testing::answered("Sent."), NextStepStatus::Answered},
      {"silent", quiet, NextStepStatus::Answered},
      {"failed", failed, NextStepStatus::Failed},
      {"stopped", stopped, NextStepStatus::Stopped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AfterMeetingRig rig;
    FakeRuns& runs = rig.runs();
    // The held question and the step's turn both go through `runs`, so their starts are counted
    // together: turn-1 is the first and turn-2 the second.
    run_steps_on(rig, runs);
    hold_the_slot(rig, runs);
    rig.keep(rig.write_up(7, "m-1", 0, 1));

    auto done = rig.controller->do_next_step(rig.app(), "turn-7-step-1");
    ASSERT_TRUE(done) << done.error().message;
    // The state describes the question that holds the slot, with the step's turn as the one
    // waiting.
    EXPECT_EQ(*done, TurnState::running(TurnKind::Asked, 1));
    EXPECT_EQ(rig.step("turn-7-step-1")->status, NextStepStatus::Queued);
    // The step has no turn id yet, although turn-2 exists and was published as queued:
    // update_step_status ignores a queued turn.
    EXPECT_EQ(rig.step("turn-7-step-1")->turn, std::nullopt);
    EXPECT_EQ(rig.published("turn-2", TurnStatus::Queued).size(), 1u);

    // Ending turn-1 frees the slot, and only then can turn-2 start and hand its id to the step.
    runs.finish("turn-1", testing::answered("Held."));
    ASSERT_TRUE(runs.wait_started(2));
    ASSERT_TRUE(rig.step_becomes("turn-7-step-1", NextStepStatus::Running));
    EXPECT_EQ(rig.step("turn-7-step-1")->turn, "turn-2");
    runs.finish("turn-2", c.answer);
    ASSERT_TRUE(rig.step_becomes("turn-7-step-1", c.step));
    EXPECT_EQ(rig.step("turn-7-step-1")->turn, "turn-2");
    rig.drives.join();
  }
}

TEST(NextSteps, StoppingAQueuedStepTurnStopsTheStep) {
  AfterMeetingRig rig;
  FakeRuns& runs = rig.runs();
  // The step's turn is stopped while it still waits, so this test does not need run_steps_on.
  hold_the_slot(rig, runs);
  rig.keep(rig.write_up(7, "m-1", 0, 1));
  ASSERT_TRUE(rig.controller->do_next_step(rig.app(), "turn-7-step-1"));

  rig.controller->stop_current_turn(rig.app());
  rig.drives.join();
  const auto stopped = rig.step("turn-7-step-1");
  EXPECT_EQ(stopped->status, NextStepStatus::Stopped);
  // The turn never ran, yet the step names it, because following the stopped status stores the id
  // as well.
  EXPECT_EQ(stopped->turn, "turn-2");
  // A stopped step is not done again.
  auto again = rig.controller->do_next_step(rig.app(), "turn-7-step-1");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, kStepGone);
}

TEST(NextSteps, SwitchingTheAssistantOffForAMeetingStopsItsRunningStepAndClearsTheRest) {
  AfterMeetingRig rig;
  FakeRuns& runs = rig.runs();
  run_steps_on(rig, runs);
  // The write-ups cover the different outcomes: turn-7 keeps its started step, turn-8 goes without
  // being shown again, turn-9 goes with a message, and turn-10 is not touched.
  rig.keep(rig.write_up(7, "m-1", 0, 3));  // one runs, two are open
  rig.keep(rig.write_up(8, "m-1", 0, 1));  // skipped only
  rig.keep(rig.write_up(9, "m-1", 0, 1));  // open only
  rig.keep(rig.write_up(10, "m-2", 0, 1)); // another meeting
  ASSERT_TRUE(rig.controller->skip_next_step(rig.app(), "turn-8-step-1"));
  ASSERT_TRUE(rig.controller->do_next_step(rig.app(), "turn-7-step-1"));
  ASSERT_TRUE(runs.wait_started(1));
  // The clearing stops only a step that it finds running; one that is still queued would simply be
  // removed.
  ASSERT_TRUE(rig.step_becomes("turn-7-step-1", NextStepStatus::Running));

  clear_steps_for_meeting_off(rig.app(), rig.core(), "m-1");
  ASSERT_TRUE(runs.wait_ended("turn-1"));
  rig.drives.join();

  const auto kept = rig.kept();
  // turn-8 and turn-9 lost their last step and were dropped, which leaves turn-7 and turn-10 in
  // their old order.
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].turn.id, "turn-7");
  ASSERT_EQ(kept[0].turn.next_steps.size(), 1u);
  // A running step is not clearable, so it outlived the clearing and then took the status of its
  // stopped turn.
  EXPECT_EQ(kept[0].turn.next_steps[0].status, NextStepStatus::Stopped);
  EXPECT_EQ(kept[1].turn.id, "turn-10");
  EXPECT_EQ(kept[1].turn.next_steps.size(), 1u);
  const auto cleared = rig.published("turn-9", TurnStatus::Silent);
  ASSERT_EQ(cleared.size(), 1u);
  EXPECT_EQ(cleared.back().body, kOffForThisMeeting);
  EXPECT_EQ(rig.published("turn-8", TurnStatus::Silent).size(), 1u); // the skip's only
  EXPECT_EQ(rig.controller->turn_state(), TurnState::stopped());
}

TEST(NextSteps, ANewMeetingDropsTheUntouchedStepsOfEarlierWriteUps) {
  AfterMeetingRig rig;
  rig.keep(rig.write_up(6, "m-1", 1, 1));
  KeptWriteUp done = rig.write_up(7, "m-1", 1, 2);
  // Set by hand to stand for a step whose turn has finished, without running one.
  done.turn.next_steps[0].status = NextStepStatus::Answered;
  done.turn.next_steps[0].turn = "turn-3";
  rig.keep(std::move(done));
  rig.keep(rig.write_up(8, "m-2", 2, 1));
  // Makes generation 1 an earlier meeting and 2 the current one, so turn-6 and turn-7 are cleared
  // while turn-8 stays.
  rig.set_session_generation(2);

  rig.controller->clear_steps_for_new_meeting(rig.app());
  const auto six = rig.published("turn-6", TurnStatus::Silent);
  // Its only step was open, so nothing is left and the write-up is shown as silent with the
  // reason.
  ASSERT_EQ(six.size(), 1u);
  EXPECT_EQ(six.back().body, kStartedAnotherMeeting);
  const auto seven = rig.published("turn-7", TurnStatus::Answered);
  // The answered step is not untouched and stays, so the write-up keeps its answered status and
  // loses only step 2.
  ASSERT_EQ(seven.size(), 1u);
  ASSERT_EQ(seven.back().next_steps.size(), 1u);
  EXPECT_EQ(seven.back().next_steps[0].id, "turn-7-step-1");
  // Its generation equals the current one, so it is passed over and not published again.
  EXPECT_TRUE(rig.published("turn-8", TurnStatus::Answered).empty());
  EXPECT_EQ(rig.step("turn-8-step-1")->status, NextStepStatus::Open);
}

} // namespace
} // namespace vorma::app::agent_window
