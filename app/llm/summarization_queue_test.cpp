#include "app/llm/summarization_queue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/commands/testing/command_fixture.h"
#include "app/frame/testing/runtime_drain.h"

#include "app/llm/testing/held_launcher.h"
namespace vorma::app::llm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using llm::testing::HeldLauncher;

class SummaryQueue : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    LibraryCommandTest::SetUp();
    app_.manage<SummaryRunLauncher>(launcher_);
  }

  SummarizationState& state() { return *state_->summary_queue; }

  // Puts a running record of `meeting` into the slot and answers its token.
  std::uint64_t run(std::string_view meeting, SummaryTrigger trigger = SummaryTrigger::Automatic,
                    bool chapter_run = false) {
    auto slot = state().lock_slot();
    slot->running = state().new_run_record(meeting, chapter_run, trigger);
    return slot->running->run_token;
  }

  std::vector<std::string> queue_ids() {
    auto slot = state().lock_slot();
    std::vector<std::string> ids;
    for (const auto& item : slot->queue) ids.push_back(item.meeting_id);
    return ids;
  }

  std::vector<std::string> held_ids() {
    auto slot = state().lock_slot();
    return {slot->held.begin(), slot->held.end()};
  }

  std::optional<SummaryRunRecord> running() {
    auto slot = state().lock_slot();
    return slot->running;
  }

  std::shared_ptr<HeldLauncher> launcher_ = std::make_shared<HeldLauncher>();
};

TEST_F(SummaryQueue, ClaimTakesOnlyAFreeSlotAndClearsTheHeldEntryOfASummaryClaim) {
  {
    auto slot = state().lock_slot();
    slot->held = {"a", "b"};
  }
  auto chapters = claim_summarize_slot(state(), "a", /*chapter_run=*/true, SummaryTrigger::Manual);
  ASSERT_TRUE(chapters);
  EXPECT_THAT(held_ids(), ElementsAre("a", "b")); // a chapter run leaves the gate's list alone
  EXPECT_FALSE(claim_summarize_slot(state(), "b", false, SummaryTrigger::Automatic));

  EXPECT_TRUE(finish_run(state(), *chapters, app_));
  auto summary = claim_summarize_slot(state(), "a", false, SummaryTrigger::Automatic);
  ASSERT_TRUE(summary);
  EXPECT_NE(*summary, *chapters); // every claim has its own token
  EXPECT_THAT(held_ids(), ElementsAre("b"));
}

TEST_F(SummaryQueue, EnqueueAcceptsOnlyDeferredMeetings) {
  enqueue_summary(app_, "m1");
  EXPECT_FALSE(running());
  EXPECT_THAT(launcher_->tasks, IsEmpty());

  {
    auto slot = state().lock_slot();
    slot->deferred = {"m1", "m1"};
    slot->held = {"m1"};
  }
  enqueue_summary(app_, "m1"); // a free slot: started at once
  const auto started = running();
  ASSERT_TRUE(started);
  EXPECT_EQ(started->meeting_id, "m1");
  EXPECT_EQ(started->trigger, SummaryTrigger::Queued);
  EXPECT_EQ(launcher_->tasks.size(), 1u);
  EXPECT_THAT(held_ids(), IsEmpty());
  auto slot = state().lock_slot();
  EXPECT_THAT(slot->deferred, IsEmpty()); // both entries went in one call
}

TEST_F(SummaryQueue, EnqueueBehindAnotherRunQueuesOnceAndAnnouncesEachTime) {
  run("other");
  for (int i = 0; i < 2; ++i) {
    {
      auto slot = state().lock_slot();
      slot->deferred.push_back("m1");
    }
    enqueue_summary(app_, "m1");
  }
  EXPECT_THAT(queue_ids(), ElementsAre("m1"));
  EXPECT_THAT(shell_.emitted_text(),
              ElementsAre(R"(llm:summary-queued {"meetingId":"m1","reason":"summary"})",
                          R"(llm:summary-queued {"meetingId":"m1","reason":"summary"})"));
}

TEST_F(SummaryQueue, EnqueueWhileTheSameMeetingRunsQueuesNothing) {
  const auto token = run("m1");
  {
    auto slot = state().lock_slot();
    slot->deferred.push_back("m1");
  }
  enqueue_summary(app_, "m1");
  EXPECT_THAT(queue_ids(), IsEmpty());
  EXPECT_EQ(running()->run_token, token);
  EXPECT_THAT(shell_.emitted_text(), IsEmpty());
}

TEST_F(SummaryQueue, EnqueueBehindTheMeetingsOwnChapterRegenerationQueuesTheSummary) {
  run("m1", SummaryTrigger::Manual, /*chapter_run=*/true);
  {
    auto slot = state().lock_slot();
    slot->deferred.push_back("m1");
  }
  enqueue_summary(app_, "m1");
  EXPECT_THAT(queue_ids(), ElementsAre("m1"));
}

TEST_F(SummaryQueue, ExplicitRequestsWaitAheadOfAutomaticOnesInArrivalOrder) {
  run("running");
  {
    auto slot = state().lock_slot();
    slot->queue = {{"auto1", AutoRequest{}}, {"x", AutoRequest{}}, {"auto2", AutoRequest{}}};
    slot->deferred = {"x"};
  }
  EXPECT_TRUE(claim_or_queue_summary(state(), "first", SummaryTrigger::Manual, ExplicitRequest{})
                  .queued);
  EXPECT_TRUE(
      claim_or_queue_summary(state(), "x", SummaryTrigger::Manual, ExplicitRequest{"p", "q"})
          .queued);
  EXPECT_THAT(queue_ids(), ElementsAre("first", "x", "auto1", "auto2"));
  auto slot = state().lock_slot();
  EXPECT_EQ(slot->queue[1].request, SummaryRequest(ExplicitRequest{"p", "q"}));
  EXPECT_THAT(slot->deferred, IsEmpty());
}

TEST_F(SummaryQueue, ARequestForTheRunningMeetingCancelsItAndTakesANewToken) {
  const auto old_token = run("m1", SummaryTrigger::Automatic);
  auto old_cancel = state().subscribe_cancel(old_token);
  ASSERT_TRUE(old_cancel);
  RunTaskHandle task;
  state().store_task_handle(old_token, task);

  const auto claim = claim_or_queue_summary(state(), "m1", SummaryTrigger::Manual, ExplicitRequest{});
  EXPECT_FALSE(claim.queued);
  EXPECT_NE(claim.run_token, old_token);
  EXPECT_EQ(running()->trigger, SummaryTrigger::Manual);
  // The old run sees its cancel and its abort, even after the state re-armed.
  EXPECT_TRUE(old_cancel->watch().cancelled());
  EXPECT_TRUE(task.abort.watch().cancelled());
  auto fresh = state().subscribe_cancel(claim.run_token);
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(fresh->watch().cancelled());
  EXPECT_FALSE(state().subscribe_cancel(old_token));
}

TEST_F(SummaryQueue, FinishRunHandsTheSlotToTheOldestRequest) {
  const auto token = run("m1");
  {
    auto slot = state().lock_slot();
    slot->queue = {{"m2", ExplicitRequest{}}, {"m3", AutoRequest{}}};
  }
  EXPECT_FALSE(finish_run(state(), token + 100, app_)); // a stale token changes nothing
  EXPECT_EQ(running()->meeting_id, "m1");
  EXPECT_THAT(queue_ids(), ElementsAre("m2", "m3"));

  EXPECT_TRUE(finish_run(state(), token, app_));
  EXPECT_EQ(running()->meeting_id, "m2");
  EXPECT_EQ(running()->trigger, SummaryTrigger::QueuedManual);
  EXPECT_THAT(queue_ids(), ElementsAre("m3"));
  EXPECT_EQ(launcher_->tasks.size(), 1u);
  EXPECT_TRUE(state().gate_wake().take());
}

TEST_F(SummaryQueue, FinishRunWithAnEmptyQueueFreesTheSlotAndWakesTheGate) {
  const auto token = run("m1");
  EXPECT_TRUE(finish_run(state(), token, app_));
  EXPECT_FALSE(running());
  EXPECT_THAT(launcher_->tasks, IsEmpty());
  EXPECT_TRUE(state().gate_wake().take());
  EXPECT_FALSE(finish_run(state(), token, app_));
}

TEST_F(SummaryQueue, HoldingAMeetingDropsItsOtherEntriesAndKeepsAnEarlierPlace) {
  auto slot = state().lock_slot();
  slot->queue = {{"m1", AutoRequest{}}};
  slot->deferred = {"m1"};
  hold_meeting(*slot, "m1", false);
  hold_meeting(*slot, "m2", false);
  hold_meeting(*slot, "m3", true);
  hold_meeting(*slot, "m2", true); // already held: stays where it is
  EXPECT_THAT(slot->held, ElementsAre("m3", "m1", "m2"));
  EXPECT_THAT(slot->queue, IsEmpty());
  EXPECT_THAT(slot->deferred, IsEmpty());
}

TEST_F(SummaryQueue, WaitReasonAndInFlightText) {
  run("running");
  {
    auto slot = state().lock_slot();
    slot->held = {"held"};
    slot->queue = {{"queued", AutoRequest{}}};
    slot->deferred = {"deferred"};
    slot->running->in_flight_text = "## Overview";
  }
  EXPECT_EQ(queued_wait_reason(state(), "held"), WaitReason::OnCall); // nothing announced yet
  state().exchange_announced_reason(static_cast<std::uint8_t>(WaitReason::MeetingSoon));
  EXPECT_EQ(queued_wait_reason(state(), "held"), WaitReason::MeetingSoon);
  EXPECT_EQ(queued_wait_reason(state(), "queued"), WaitReason::Summary);
  EXPECT_EQ(queued_wait_reason(state(), "deferred"), WaitReason::Summary);
  EXPECT_EQ(queued_wait_reason(state(), "running"), std::nullopt);
  EXPECT_EQ(queued_wait_reason(state(), "unknown"), std::nullopt);

  EXPECT_EQ(in_flight_summary_text(state(), "running"), "## Overview");
  EXPECT_EQ(in_flight_summary_text(state(), "queued"), std::nullopt);
  const auto token = running()->run_token;
  EXPECT_TRUE(state().append_if_current(token, " more"));
  EXPECT_FALSE(state().append_if_current(token + 1, " dropped"));
  EXPECT_EQ(in_flight_summary_text(state(), "running"), "## Overview more");

  run("chapters", SummaryTrigger::Manual, /*chapter_run=*/true);
  EXPECT_EQ(in_flight_summary_text(state(), "chapters"), std::nullopt);
}

TEST_F(SummaryQueue, ARecordingTakesOutOnlyAutomaticRunsOfItsMeetingOrOnTheLocalModel) {
  struct Case {
    const char* name;
    SummaryTrigger trigger;
    bool local_mark;
    const char* running_meeting;
    bool chapter_run;
    bool taken;
  };
  const Case cases[] = {
      {"automatic of the recorded meeting", SummaryTrigger::Automatic, false, "rec", false, true},
      {"queued on the local model", SummaryTrigger::Queued, true, "other", false, true},
      {"automatic of another meeting, remote model", SummaryTrigger::Automatic, false, "other",
       false, false},
      {"manual of the recorded meeting", SummaryTrigger::Manual, true, "rec", false, false},
      {"queued manual on the local model", SummaryTrigger::QueuedManual, true, "other", false,
       false},
      {"chapter run", SummaryTrigger::Automatic, true, "rec", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto slot = state().lock_slot();
      *slot = SummarySlot{};
      slot->queue = {{c.running_meeting, AutoRequest{}}};
      slot->running = state().new_run_record(c.running_meeting, c.chapter_run, c.trigger);
      slot->running->local_model_mark = c.local_mark;
    }
    const TakeOutcome outcome = take_out_for_recording(state(), "rec");
    EXPECT_EQ(std::holds_alternative<TakenForRecording>(outcome), c.taken);
    EXPECT_EQ(running().has_value(), !c.taken);
    if (c.taken) {
      EXPECT_THAT(held_ids(), ElementsAre(c.running_meeting));
      EXPECT_THAT(queue_ids(), IsEmpty());
    }
  }
}

TEST_F(SummaryQueue, ACancelAfterSavedNotesDependsOnHowTheRunStarted) {
  struct Case {
    SummaryTrigger trigger;
    bool saved;
    bool after_save;
  };
  const Case cases[] = {{SummaryTrigger::Automatic, true, false},
                        {SummaryTrigger::Queued, true, true},
                        {SummaryTrigger::QueuedManual, true, true},
                        {SummaryTrigger::Retry, true, true},
                        {SummaryTrigger::Queued, false, false},
                        {SummaryTrigger::Manual, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(trigger_name(c.trigger));
    run("m1", c.trigger);
    {
      auto slot = state().lock_slot();
      slot->running->saved = c.saved;
    }
    EXPECT_TRUE(std::holds_alternative<NothingTaken>(take_out_for_cancel(state(), "other")));
    const TakeOutcome outcome = take_out_for_cancel(state(), "m1");
    EXPECT_EQ(std::holds_alternative<TakenCancelledAfterSave>(outcome), c.after_save);
    EXPECT_EQ(std::holds_alternative<TakenCancelled>(outcome), !c.after_save);
    EXPECT_FALSE(running());
  }
  run("chapters", SummaryTrigger::Manual, /*chapter_run=*/true);
  EXPECT_TRUE(std::holds_alternative<NothingTaken>(take_out_for_cancel(state(), "chapters")));
  EXPECT_TRUE(std::holds_alternative<TakenCancelled>(take_out_for_settings(state())));
}

TEST_F(SummaryQueue, ARunTakenOutForARecordingIsAnnouncedAsWaitingUnlessSaved) {
  cancel_summaries_for_llm_change(app_, TakenForRecording{"m1", false});
  cancel_summaries_for_llm_change(app_, TakenForRecording{"m2", true});
  cancel_summaries_for_llm_change(app_, NothingTaken{});
  EXPECT_THAT(shell_.emitted_text(),
              ElementsAre(R"(llm:cancelled {"meetingId":"m1"})",
                          R"(llm:summary-queued {"meetingId":"m1","reason":"onCall"})",
                          R"(llm:cancelled {"meetingId":"m2"})"));
}

TEST_F(SummaryQueue, KickStartsTheOldestRequestOnlyOnAFreeSlot) {
  const auto token = run("m1");
  {
    auto slot = state().lock_slot();
    slot->queue = {{"m2", AutoRequest{}}};
  }
  kick_summary_queue(state(), app_);
  EXPECT_EQ(running()->run_token, token);
  {
    auto slot = state().lock_slot();
    slot->running.reset();
  }
  kick_summary_queue(state(), app_);
  EXPECT_EQ(running()->meeting_id, "m2");
  EXPECT_EQ(running()->trigger, SummaryTrigger::Queued);
  EXPECT_EQ(launcher_->tasks.size(), 1u);
}

TEST_F(SummaryQueue, AStartWithoutTheApplicationStateIsDropped) {
  AppHandle bare(shell_, runtime_);
  bare.manage<SummaryRunLauncher>(launcher_);
  try_start_next(bare, StartRequest{"m1", AutoRequest{}, 7});
  EXPECT_THAT(launcher_->tasks, IsEmpty());
}

} // namespace
} // namespace vorma::app::llm
