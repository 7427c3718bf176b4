/*
 * Checks the failure and completion reports through their visible effects: window events,
 * notification cards, the slot and the sync_ready table. CardLog stands in for the notification
 * service and records what it is handed, while SummaryOutcome registers it on the fixture's app
 * handle. Tests that can hand work to the pool call drain() before they look at the results,
 * because cards are shown from detached tasks.
 */
#include "app/llm/summarization_outcome.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/llm/testing/summary_fixture.h"
#include "app/recording/signals.h"
#include "app/session/session.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::llm {
namespace {

using Names = std::vector<std::string>;

// The notification service as the summary side sees it: every card handed
// over, with the active-session flag, and a stored title per meeting.
class CardLog final : public recording::SignalServices {
public:
  struct Shown {
    recording::NotificationCard card;
    bool recording = false;
  };
  bool show_notification(const recording::NotificationCard& card, bool recording) override {
    // Cards arrive from pool tasks while the test thread may be reading, so both sides take the
    // mutex.
    std::lock_guard lock(mutex_);
    shown_.push_back({card, recording});
    return true;
  }
  std::optional<std::string> card_meeting_title(const std::string& meeting_id) override {
    // Only "m1" has a title; any other id returns nothing and so exercises the fallback title.
    if (meeting_id == "m1") return "Planning";
    return std::nullopt;
  }
  std::vector<Shown> shown() {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so a test can keep inspecting it while later cards are
    // added.
    return shown_;
  }

private:
  std::mutex mutex_;
  std::vector<Shown> shown_;
};

class SummaryOutcome : public testing::SummaryTest {
protected:
  void SetUp() override {
    SummaryTest::SetUp();
    app_.manage<recording::SignalServices>(cards_);
  }

  // Installs a fresh registry with one live meeting, which makes the failure card's `recording`
  // flag true from then on.
  void go_live(const std::string& meeting_id) {
    state_->session = std::make_shared<session::SessionRegistry>();
    session::GoLive go;
    go.meeting_id = meeting_id;
    go.live_mark = go.now = 1700000000.0;
    session::go_live(*state_->session->lock_session(), std::move(go));
  }

  std::shared_ptr<CardLog> cards_ = std::make_shared<CardLog>();
  vorma::testing::LogCapture logs_;
};

TEST_F(SummaryOutcome, AFailureOfTheRunHoldingTheSlotIsReported) {
  const std::pair<SummaryTrigger, bool> cases[] = {
      {SummaryTrigger::Manual, false}, {SummaryTrigger::Automatic, true},
      {SummaryTrigger::Queued, true},  {SummaryTrigger::QueuedManual, true},
      {SummaryTrigger::Retry, true},
  };
  for (const auto& [trigger, card] : cases) {
    SCOPED_TRACE(std::string(trigger_name(trigger)));
    const std::string id = "m-" + std::string(trigger_name(trigger));
    add_meeting(id);
    // The cases share one fixture, so counts pile up and each case compares with its own baseline.
    // The Retry case, for example, starts with three cards from the earlier triggers and must end
    // with four.
    const std::size_t cards_before = cards_->shown().size();
    const std::size_t errors_before = payloads("llm:error").size();

    finish_failed_summary(app_, id, claim(id, trigger), trigger, "Meeting not found");
    drain();

    EXPECT_FALSE(summary_state().lock_slot()->running) << "the slot is released";
    const auto errors = payloads("llm:error");
    ASSERT_EQ(errors.size(), errors_before + 1);
    EXPECT_EQ(errors.back(), R"({"meetingId":")" + id + R"(","error":"Meeting not found"})");
    EXPECT_EQ(cards_->shown().size(), cards_before + (card ? 1 : 0));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM sync_ready WHERE meetingId = '" + id + "'"), "1")
        << "the post work is done";
  }
}

TEST_F(SummaryOutcome, ADisplacedRunReportsNothing) {
  add_meeting("m1");
  const std::uint64_t older = claim("m1", SummaryTrigger::Automatic);
  std::uint64_t newer = 0;
  {
    // Overwrites the running record directly, without finishing the older run. The slot then holds
    // another token, which is just what finish_run tests to detect displacement.
    auto slot = summary_state().lock_slot();
    slot->running = summary_state().new_run_record("m2", false, SummaryTrigger::Manual);
    newer = slot->running->run_token;
  }

  finish_failed_summary(app_, "m1", older, SummaryTrigger::Automatic, "boom");
  drain();

  EXPECT_TRUE(payloads("llm:error").empty());
  EXPECT_TRUE(cards_->shown().empty());
  EXPECT_EQ(rows("SELECT COUNT(*) FROM sync_ready"), "0");
  // A displaced run must leave the slot alone too, otherwise it would free the slot under the
  // newer run.
  EXPECT_EQ(summary_state().lock_slot()->running->run_token, newer) << "the newer run keeps it";
  EXPECT_TRUE(logs_.contains("Suppressing llm:error for displaced run of m1: boom"));
}

TEST_F(SummaryOutcome, TheFailureCardOffersARetryUnderTheMeetingsTitle) {
  // Requested before go_live and drained after it: the flag must still be false, which shows that
  // it is taken at the call and not when the task runs.
  show_summary_failure_card(app_, "m1", SummaryTrigger::Automatic);
  go_live("m-live");
  show_summary_failure_card(app_, "m2", SummaryTrigger::Retry);
  drain();

  const auto shown = cards_->shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].card.kind, recording::CardKind::SummaryFailed);
  EXPECT_EQ(shown[0].card.meeting_id, "m1");
  EXPECT_EQ(shown[0].card.meeting_title, "Planning");
  EXPECT_EQ(shown[0].card.actions, (std::vector<recording::CardAction>{{"retry", "Try again"}}));
  EXPECT_FALSE(shown[0].recording);
  EXPECT_EQ(shown[1].card.meeting_title, "New recording") << "a meeting without a stored title";
  EXPECT_TRUE(shown[1].recording) << "a recording is live";
}

TEST_F(SummaryOutcome, NoCardWithoutTheApplicationState) {
  shell::testing::FakeShell shell;
  AppHandle bare(shell, runtime_);
  // The card service is registered on this handle, so the empty log comes from the missing
  // application state and not from a missing service.
  bare.manage<recording::SignalServices>(cards_);
  show_summary_failure_card(bare, "m1", SummaryTrigger::Automatic);
  drain();
  EXPECT_TRUE(cards_->shown().empty());
  EXPECT_TRUE(logs_.contains("Summary-failure card for m1 skipped — AppState unavailable"));
}

TEST_F(SummaryOutcome, TheCompletionEventNamesTheMeeting) {
  emit_llm_complete(app_, "m1");
  EXPECT_EQ(summary_events(), (Names{R"(llm:complete {"meetingId":"m1"})"}));
}

} // namespace
} // namespace vorma::app::llm
