/*
 * Drives the summary adapters through the interfaces they are registered under and then reads the
 * slot, the emitted events and the gate's wake to see what each call did. The fixture puts run
 * records straight into the slot and swaps in a launcher that stores tasks without running them,
 * so a started run stays in place to be looked at. Slot reads take the lock for a short scope,
 * released before the next call into the queue.
 */
#include "app/llm/summary_neighbours.h"

#include <functional>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/commands/testing/command_fixture.h"
#include "app/llm/summarization_queue.h"
#include "app/llm/testing/held_launcher.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"

namespace vorma::app::llm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using llm::testing::HeldLauncher;

class SummaryNeighbours : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    LibraryCommandTest::SetUp();
    app_.manage<SummaryRunLauncher>(launcher_);
    register_summary_services(app_);
    // Looked up only after the services are registered, since it is their object that is wanted
    // here.
    after_ = engine::recording_neighbours_of(app_).after_meeting;
  }

  SummarizationState& slot_state() { return *state_->summary_queue; }

  // A running record of `meeting` with its cancel signal watched.
  struct Run {
    std::uint64_t token;
    CancelSource cancel;
  };
  // Writes the record directly, past the queue and the launcher, and replaces whatever record was
  // there. Tasks in the launcher therefore come from the queue alone.
  Run run(std::string_view meeting, SummaryTrigger trigger, bool local = false) {
    std::uint64_t token;
    {
      auto slot = slot_state().lock_slot();
      slot->running = slot_state().new_run_record(meeting, false, trigger);
      slot->running->local_model_mark = local;
      token = slot->running->run_token;
    }
    // The subscription is dereferenced unchecked: it relies on the token still being that of the
    // record just placed.
    return {token, *slot_state().subscribe_cancel(token)};
  }
  // Returns a copy, so a test can read the record after the lock is gone.
  std::optional<SummaryRunRecord> running() {
    auto slot = slot_state().lock_slot();
    return slot->running;
  }
  std::vector<std::string> held() {
    auto slot = slot_state().lock_slot();
    return {slot->held.begin(), slot->held.end()};
  }

  std::shared_ptr<HeldLauncher> launcher_ = std::make_shared<HeldLauncher>();
  std::shared_ptr<engine::AfterMeetingWork> after_;
};

TEST_F(SummaryNeighbours, ARecordingStartHoldsALocalAutomaticRunOnCallAndStartsTheNext) {
  const Run local = run("earlier", SummaryTrigger::Automatic, /*local=*/true);
  {
    auto slot = slot_state().lock_slot();
    slot->queue.push_back({"queued", ExplicitRequest{}});
  }
  // Uses up a wake left from the set-up, so that the one seen at the end comes from the call under
  // test.
  slot_state().gate_wake().take();

  after_->cancel_summary_for_recording(app_, "recording");

  EXPECT_TRUE(local.cancel.watch().cancelled());
  EXPECT_THAT(held(), ElementsAre("earlier"));
  EXPECT_EQ(queued_wait_reason(slot_state(), "earlier"), WaitReason::OnCall);
  // The match is exact and ordered: the cancel is told before the new wait, and starting "queued"
  // adds no event.
  EXPECT_THAT(shell_.emitted_text(),
              ElementsAre(R"(llm:cancelled {"meetingId":"earlier"})",
                          R"(llm:summary-queued {"meetingId":"earlier","reason":"onCall"})"));
  const auto next = running();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->meeting_id, "queued");
  // The one task belongs to "queued", because "earlier" was placed in the slot without the
  // launcher.
  EXPECT_EQ(launcher_->tasks.size(), 1u);
  EXPECT_TRUE(slot_state().gate_wake().take());
}

TEST_F(SummaryNeighbours, ARecordingStartLeavesARunThatNeedNotYield) {
  struct Case {
    const char* name;
    SummaryTrigger trigger;
    bool local;
  };
  // Each row differs in one point from the run held back in the test above: the first is manual,
  // the second is not on the built-in model.
  for (const Case& c : {Case{"a manual run on the built-in model", SummaryTrigger::Manual, true},
                        Case{"an automatic run elsewhere", SummaryTrigger::Automatic, false}}) {
    SCOPED_TRACE(c.name);
    const Run kept = run("other", c.trigger, c.local);
    after_->cancel_summary_for_recording(app_, "recording");
    EXPECT_FALSE(kept.cancel.watch().cancelled());
    EXPECT_EQ(running()->run_token, kept.token);
    EXPECT_THAT(held(), IsEmpty());
  }
  // Checked after the loop, so it covers both rows.
  EXPECT_THAT(shell_.emitted_text(), IsEmpty());
}

TEST_F(SummaryNeighbours, ARecordingsEndReachesTheYieldGate) {
  slot_state().gate_wake().take();
  after_->note_recording_ended(1700000000.5);
  // Exact equality works because the value is passed through unchanged and .5 has an exact binary
  // form.
  EXPECT_EQ(slot_state().call_ended(), 1700000000.5);
  EXPECT_TRUE(slot_state().gate_wake().take());
}

TEST_F(SummaryNeighbours, TheEarlyClaimTakesAFreeSlotForTheAutomaticSummary) {
  const auto claim = after_->claim_summarize_slot("m1", 0, 1);
  ASSERT_TRUE(claim);
  const auto record = running();
  EXPECT_EQ(record->run_token, *claim);
  EXPECT_EQ(record->meeting_id, "m1");
  EXPECT_EQ(record->trigger, SummaryTrigger::Automatic);
  EXPECT_FALSE(record->chapter_run);
  // The record of "m1" still fills the slot, so a second meeting gets no token.
  EXPECT_FALSE(after_->claim_summarize_slot("m2", 0, 1));
}

TEST_F(SummaryNeighbours, ABusySlotDefersTheMeetingUntilThePostStopWorkEnqueuesIt) {
  state_->settings = std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json",
                                                               settings::default_settings());
  exec("INSERT INTO meeting (id, startedAt, endedAt, state) VALUES ('m1', 1, 2, 'ended')");
  run("other", SummaryTrigger::Automatic);

  // With no claim passed in, the step needs the slot itself, which "other" occupies.
  EXPECT_EQ(after_->post_meeting_task(app_, "m1", std::nullopt), 3); // the recording side's "busy"
  {
    auto slot = slot_state().lock_slot();
    EXPECT_THAT(slot->deferred, ElementsAre("m1"));
  }
  // Moves the meeting from the deferred set to the queue, where it stays because "other" is still
  // running.
  after_->enqueue_summary(app_, "m1");
  auto slot = slot_state().lock_slot();
  EXPECT_THAT(slot->deferred, IsEmpty());
  ASSERT_EQ(slot->queue.size(), 1u);
  EXPECT_EQ(slot->queue.front().meeting_id, "m1");
}

TEST_F(SummaryNeighbours, StreamedPiecesJoinOnlyTheCurrentRunsText) {
  const auto runs = app_.managed<SummaryRuns>();
  ASSERT_TRUE(runs);
  const Run current = run("m1", SummaryTrigger::Manual);
  EXPECT_TRUE(runs->append_if_current(current.token, "Hello"));
  // One past the current token stands for a run that is no longer in the slot; its piece is
  // refused and the text stays "Hello".
  EXPECT_FALSE(runs->append_if_current(current.token + 1, " stale"));
  EXPECT_EQ(in_flight_summary_text(slot_state(), "m1"), "Hello");
}

TEST_F(SummaryNeighbours, AChangedSummaryChoiceReleasesTheHeldMeetings) {
  const auto hook = app_.managed<meetings::SummaryQueueHook>();
  ASSERT_TRUE(hook);
  {
    auto slot = slot_state().lock_slot();
    slot->held = {"m1"};
  }
  hook->refresh_queued_summary_plan(app_);
  EXPECT_THAT(held(), IsEmpty());
  // The slot was empty, so the released meeting does not just queue but becomes the running record
  // at once.
  EXPECT_EQ(running()->meeting_id, "m1");
}

} // namespace
} // namespace vorma::app::llm
