/*
 * Drives a discard prompt from its card to its end: a test asks through `ask` or
 * show_discard_prompt, then answers, supersedes, withdraws or outwaits it, and checks the
 * registry, the recorded card calls, the meeting row, the hooks and the log. Answers must use the
 * generation given when asking, since prompts are looked up by meeting and generation. Expiry and
 * discards run as spawned work, so the tests call `settle` or poll with `eventually` before they
 * look at the results.
 */
#include "app/engine/persistence/discard_prompt.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "app/engine/persistence/testing/discard_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::engine {
namespace {

using namespace std::chrono_literals;
using recording::CardKind;
using testing::discard::kMeeting;
using testing::discard::kOther;
using testing::discard::Lines;
using vorma::testing::LogCapture;

class DiscardPromptTest : public testing::discard::DiscardTest {
protected:
  // The tests change `timing` after this point and still take effect, because the app is handed
  // the same shared object and not a copy of its values. The base fixture is set up first, then
  // the timing is registered with its app.
  void SetUp() override {
    testing::discard::DiscardTest::SetUp();
    app.manage(timing);
  }
  void TearDown() override {
    // Nothing may still wait on a stop's signal when the pools join.
    for (const auto& done : signals)
      done->notify();
    // Comes after the notifications, so discards woken by them can finish while the fixture still
    // exists.
    settle();
  }

  // For prompts whose post-stop work is already over: a discard finds the signal set and has
  // nothing to wait for.
  MixDone signalled() {
    auto done = make_mix_done();
    done->notify();
    return done;
  }
  // For post-stop work that is still running. The copy kept in `signals` lets TearDown release a
  // waiter even when the test itself never notifies.
  MixDone pending_signal() {
    signals.push_back(make_mix_done());
    return signals.back();
  }
  // A null `done` means the post-stop work has finished, which is what most tests want; pass a
  // pending signal to hold a discard back.
  void ask(std::string_view id, std::uint64_t generation, MixDone done = nullptr) {
    show_discard_prompt(app, std::string(id), DiscardReason::MicOnly, generation,
                        done ? done : signalled());
  }
  bool meeting_exists(std::string_view id) {
    return rows(fmt::format("SELECT COUNT(*) FROM meeting WHERE id = '{}'", id)) == "1";
  }
  DiscardPromptRegistry& registry() { return state->recording->discard_prompts; }

  // One hour keeps a prompt from expiring in the middle of a test, and five seconds bounds a
  // discard's wait for its signal. Tests of the timeouts shorten the one they need.
  std::shared_ptr<DiscardPromptTiming> timing =
      std::make_shared<DiscardPromptTiming>(DiscardPromptTiming{1h, 5s});
  std::vector<MixDone> signals;
};

// The session generation 7 and the reason must reach the card, and the same generation must find
// the prompt in the registry.
TEST_F(DiscardPromptTest, ShownCardAsksAndWaitsForTheAnswer) {
  show_discard_prompt(app, std::string(kMeeting), DiscardReason::NothingCaptured, 7, signalled());

  const auto shown = cards->shown_cards();
  ASSERT_EQ(shown.size(), 1u);
  const auto& card = shown[0];
  EXPECT_EQ(card.kind, CardKind::RecordingDiscardable);
  EXPECT_EQ(card.meeting_id, std::string(kMeeting));
  EXPECT_EQ(card.generation,
            (recording::GenerationRef{recording::GenerationRef::Kind::Session, 7}));
  EXPECT_EQ(card.discardable_reason, "nothingCaptured");
  EXPECT_EQ(card.actions, (std::vector<recording::CardAction>{{"discard", "Delete recording"}}));
  // The registered prompt carries the key of its card, which is what later lets a superseded or
  // expired prompt retire the right one.
  auto pending = registry().take_prompt(kMeeting, 7);
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->card_key, "card-1");
}

// A refused card leaves nobody to answer, so no prompt may stay registered, and the hooks must run
// at once or the meeting would wait for an answer that cannot come.
TEST_F(DiscardPromptTest, CardNotShownKeepsAtOnce) {
  cards->refuse = true;
  LogCapture logs;
  ask(kMeeting, 1);
  EXPECT_TRUE(logs.contains(
      fmt::format("Discard prompt for {} was not shown \u2014 keeping the recording", kMeeting)));
  EXPECT_FALSE(registry().take_prompt(kMeeting, 1));
  EXPECT_EQ(hooks_run(), Lines{std::string(kMeeting)});
}

// The pending prompt is one for the app, not one per meeting: asking about kOther ends the prompt
// of kMeeting. The older card is retired and its meeting kept, so hooks run for kMeeting alone
// while generation 2 stays answerable.
TEST_F(DiscardPromptTest, NewerStopSupersedesThePendingPrompt) {
  LogCapture logs;
  ask(kMeeting, 1);
  ask(kOther, 2);
  EXPECT_TRUE(logs.contains(
      fmt::format("Discard prompt for {} superseded by a newer stop \u2014 keeping it", kMeeting)));
  EXPECT_EQ(cards->retired.lines(), Lines{"card-1"});
  EXPECT_FALSE(registry().take_prompt(kMeeting, 1));
  EXPECT_TRUE(registry().take_prompt(kOther, 2));
  EXPECT_EQ(hooks_run(), Lines{std::string(kMeeting)});
}

// Silence counts as a keep: the row stays, the hooks run and the card goes. The log prints the
// configured timeout in seconds, so 20 ms reads as 0.02s.
TEST_F(DiscardPromptTest, UnansweredPromptIsWithdrawnAndKept) {
  timing->prompt_timeout = 20ms;
  ended_meeting(kMeeting);
  LogCapture logs;
  ask(kMeeting, 3);
  // The expiry happens in its own task, so the test polls for the retired card instead of sleeping
  // for a fixed time.
  ASSERT_TRUE(eventually([&] { return !cards->retired.lines().empty(); }));
  EXPECT_EQ(cards->retired.lines(), Lines{"card-1"});
  EXPECT_TRUE(logs.contains(fmt::format("Discard prompt for {} unanswered after 0.02s \u2014 "
                                        "withdrawing it and letting the recording finish",
                                        kMeeting)));
  EXPECT_FALSE(registry().take_prompt(kMeeting, 3));
  EXPECT_TRUE(meeting_exists(kMeeting));
  EXPECT_EQ(hooks_run(), Lines{std::string(kMeeting)});
}

// The answer takes the prompt out of the registry, so the timer that fires later finds nothing to
// withdraw. Without that check an answered prompt would be reported as unanswered and its card
// retired a second time.
TEST_F(DiscardPromptTest, ExpiryOfAnAnsweredPromptDoesNothing) {
  timing->prompt_timeout = 20ms;
  LogCapture logs;
  ask(kMeeting, 3);
  update_discard_prompt(app, kMeeting, 3, /*keep=*/true); // the card was closed
  // Three times the 20 ms timeout, so the expiry is due before `settle` drains the tasks.
  std::this_thread::sleep_for(60ms);
  settle(); // the expiry task has run
  EXPECT_FALSE(logs.contains("unanswered after"));
  EXPECT_TRUE(cards->retired.lines().empty());
}

// The second identical answer stands for a double click: the first has taken the prompt, so the
// second is logged as already resolved and starts no further discard. The cards retired are the
// recording-started ones found for this meeting and generation, not the prompt's own card.
TEST_F(DiscardPromptTest, DeleteRecordingDiscardsOnceAndClosesTheStartedCards) {
  ended_meeting(kMeeting);
  cards->started_keys = {"started-1"};
  ask(kMeeting, 4);
  LogCapture logs;

  update_discard_prompt(app, kMeeting, 4, /*keep=*/false);
  update_discard_prompt(app, kMeeting, 4, /*keep=*/false);
  settle();

  EXPECT_FALSE(meeting_exists(kMeeting));
  EXPECT_EQ(cards->calls.lines(), Lines{fmt::format("keys 0 {} 4", kMeeting)});
  EXPECT_EQ(cards->retired.lines(), Lines{"started-1"});
  EXPECT_TRUE(
      logs.contains(fmt::format("Discard prompt for {} gen 4 was already resolved", kMeeting)));
  // The in-progress mark must be lifted once the discard ends; a late decline of the same
  // generation reads it as already gone.
  EXPECT_FALSE(registry().discard_in_progress(kMeeting, 4));
  // Polled, since the assistant's release may follow the deletion after a delay.
  EXPECT_TRUE(eventually([&] { return assistant->calls.lines() == Lines{"release"}; }));
}

// A keep has three effects to check together: the row survives, the prompt can no longer be
// answered, and the hooks that waited for the answer run once.
TEST_F(DiscardPromptTest, ClosingTheCardKeepsTheRecording) {
  ended_meeting(kMeeting);
  ask(kMeeting, 5);
  update_discard_prompt(app, kMeeting, 5, /*keep=*/true);
  settle();
  EXPECT_TRUE(meeting_exists(kMeeting));
  EXPECT_FALSE(registry().take_prompt(kMeeting, 5));
  EXPECT_EQ(hooks_run(), Lines{std::string(kMeeting)});
}

TEST_F(DiscardPromptTest, DiscardWaitsForThePostStopWork) {
  ended_meeting(kMeeting);
  const MixDone done = pending_signal();
  ask(kMeeting, 6, done);
  update_discard_prompt(app, kMeeting, 6, /*keep=*/false);
  // Gives a discard that ignored the signal time to delete the row, well below the 5 s after which
  // it would go ahead anyway.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(meeting_exists(kMeeting)); // the post-stop thread still writes
  done->notify();
  EXPECT_TRUE(eventually([&] { return !meeting_exists(kMeeting); }));
}

// The signal stays unset until TearDown, so the 20 ms limit alone lets the discard through. A
// stuck post-stop thread must not keep a recording the user deleted.
TEST_F(DiscardPromptTest, DiscardProceedsWhenThePostStopWorkNeverSignals) {
  timing->mix_done_wait = 20ms;
  ended_meeting(kMeeting);
  ask(kMeeting, 6, pending_signal());
  LogCapture logs;
  update_discard_prompt(app, kMeeting, 6, /*keep=*/false);
  settle();
  EXPECT_FALSE(meeting_exists(kMeeting));
  EXPECT_TRUE(logs.contains(
      fmt::format("Discard of {}: post-stop never signalled \u2014 removing anyway", kMeeting)));
}

// An answer from the card is not a claimed discard, so a title given in the meantime still saves
// the meeting. The discard then has to end like a keep: mark lifted, hooks run, and no release
// sent to the assistant.
TEST_F(DiscardPromptTest, DiscardRevalidatedAsAKeepRunsTheHooks) {
  ended_meeting(kMeeting, ", humanTitle", ", 'Named meanwhile'");
  ask(kMeeting, 8);
  update_discard_prompt(app, kMeeting, 8, /*keep=*/false);
  settle();
  EXPECT_TRUE(meeting_exists(kMeeting));
  EXPECT_FALSE(registry().discard_in_progress(kMeeting, 8));
  EXPECT_TRUE(assistant->calls.lines().empty());
  EXPECT_EQ(hooks_run(), Lines{std::string(kMeeting)});
}

TEST_F(DiscardPromptTest, LateDeclineSettlesByWhatIsLeft) {
  struct Case {
    const char* name;
    std::string meeting_state; // "" : no row
    bool prompt = false;
    bool in_progress = false;
    LateDeclineOutcome expected;
  };
  // A pending prompt is used first. A discard under way counts as gone although its row is still
  // 'ended', and a row back in 'scheduled' holds no recording to keep.
  const Case cases[] = {
      {"pending prompt", "ended", true, false, LateDeclineOutcome::PromptDeleted},
      {"kept meeting", "ended", false, false, LateDeclineOutcome::Kept},
      {"no row", "", false, false, LateDeclineOutcome::AlreadyGone},
      {"reverted to scheduled", "scheduled", false, false, LateDeclineOutcome::AlreadyGone},
      {"being discarded", "ended", false, true, LateDeclineOutcome::AlreadyGone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases reuse one meeting id, so the row of the previous case has to go first.
    exec("DELETE FROM meeting");
    // A title: only a claimed discard removes it.
    if (!c.meeting_state.empty())
      exec(fmt::format("INSERT INTO meeting (id, state, startedAt, humanTitle) "
                       "VALUES ('{}', '{}', 1, 'Named')",
                       kMeeting, c.meeting_state));
    // The in-progress case needs a prompt too, because the mark is set by taking one for discard;
    // after the next line the mark is there and the prompt is not.
    if (c.prompt || c.in_progress) ask(kMeeting, 9);
    if (c.in_progress) registry().take_prompt_for_discard(kMeeting, 9);
    // Cards pile up over the cases and `ask` adds its own, so only one shown after this count can
    // be the result of the decline.
    const auto shown_before = cards->shown_cards().size();
    LogCapture logs;

    EXPECT_EQ(ask_discard(app, kMeeting, 9), c.expected);
    settle();
    EXPECT_TRUE(logs.contains(fmt::format("Notification: late decline for {} gen 9 settled as {}",
                                          kMeeting, late_decline_outcome_name(c.expected))));
    const auto shown = cards->shown_cards();
    const bool kept_card =
        shown.size() > shown_before && shown.back().kind == CardKind::RecordingKept;
    EXPECT_EQ(kept_card, c.expected == LateDeclineOutcome::Kept);
    if (c.expected == LateDeclineOutcome::PromptDeleted) {
      EXPECT_FALSE(meeting_exists(kMeeting)); // claimed: the title does not save it
    }
    // Keeps an in-progress mark from reaching another case with the same meeting and generation.
    registry().finish_discard(kMeeting, 9);
  }
}

// Withdrawal goes by meeting id without a generation. The call for kOther must leave the prompt
// alone, or the second call would find nothing to withdraw and log.
TEST_F(DiscardPromptTest, GoLiveWithdrawsThePromptOfItsMeeting) {
  ask(kMeeting, 10);
  LogCapture logs;
  withdraw_discard_prompt(app, kOther);
  withdraw_discard_prompt(app, kMeeting);
  EXPECT_TRUE(logs.contains(fmt::format(
      "Discard prompt for {} gen 10 withdrawn \u2014 the meeting is recording again", kMeeting)));
  EXPECT_EQ(cards->retired.lines(), Lines{"card-1"});
  EXPECT_FALSE(registry().take_prompt(kMeeting, 10));
}

} // namespace
} // namespace vorma::app::engine
