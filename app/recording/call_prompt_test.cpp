/*
 * Tests the prompt in two halves. The card builder is called directly with ad hoc, listed and
 * withheld candidates; the task body is run on the test's own thread against fake services that
 * return a preset answer and record what they receive. After a run the tests look at the cards
 * handed over and at the marks and meetings kept by the shared microphone users.
 */
#include "app/recording/call_prompt.h"

#include <gtest/gtest.h>

#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/recording/shared_mic_users.h"
#include "app/session/session.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::recording {
namespace {

using session::app_bit;
using Candidates = std::vector<CallCandidate>;

// App bit 1 must match the bit the task fixture claims, or settling would act on an app that was
// never marked.
CallPrompt teams_prompt() {
  return {"Microsoft Teams", "Teams", AppSummary{"Microsoft Teams", {"teams"}, false}, app_bit(1)};
}

// The vectors of actions are compared in order, so the order of the buttons is part of what is
// checked. A meeting id and title are expected only for a lone candidate; with two, the card names
// neither.
TEST(CallPromptCard, ActionsByCandidates) {
  struct Case {
    const char* name;
    CallCandidates candidates;
    std::uint64_t count;
    std::vector<CardAction> actions;
    std::optional<std::string> meeting_id;
    std::optional<std::string> title;
  };
  const Case cases[] = {
      {"ad hoc", CandidatesAdHoc{}, 0, {{"record_adhoc", "Record"}}, {}, {}},
      {"empty list", Candidates{}, 0, {{"start", "Record"}}, {}, {}},
      {"one candidate",
       Candidates{{"m1", "Planning"}},
       1,
       {{"record_adhoc", "Record as a new call"}, {"start", "Record Planning"}},
       "m1",
       "Planning"},
      {"one untitled candidate",
       Candidates{{"m1", ""}},
       1,
       {{"record_adhoc", "Record as a new call"}, {"start", "Record Scheduled meeting"}},
       "m1",
       "Scheduled meeting"},
      {"two candidates",
       Candidates{{"m1", "A"}, {"m2", "B"}},
       2,
       {{"record_adhoc", "Record as a new call"}, {"choose", "Choose event…"}},
       {},
       {}},
  };
  for (const auto& c : cases) {
    auto card = call_prompt_card(teams_prompt(), c.candidates);
    // Stops the test when there is no card, because the checks below dereference it.
    ASSERT_TRUE(card) << c.name;
    EXPECT_EQ(card->kind, CardKind::CallInProgress) << c.name;
    EXPECT_EQ(card->candidate_count, c.count) << c.name;
    EXPECT_EQ(card->actions, c.actions) << c.name;
    EXPECT_EQ(card->meeting_id, c.meeting_id) << c.name;
    EXPECT_EQ(card->meeting_title, c.title) << c.name;
    EXPECT_EQ(card->app_name, "Microsoft Teams") << c.name;
    EXPECT_EQ(card->app_short_name, "Teams") << c.name;
  }
  EXPECT_FALSE(call_prompt_card(teams_prompt(), CandidatesWithheld{}));
}

// Lets a test steer the task through answer and show, and keeps what the task passed on. The
// settings argument is ignored, so no settings store is needed.
class FakeCandidates final : public SignalServices {
public:
  bool show_notification(const NotificationCard& card, bool recording) override {
    cards.push_back(card);
    recording_flags.push_back(recording);
    return show;
  }
  CallCandidates call_candidates(AppHandle&, const AppSummary& call,
                                 std::shared_ptr<const settings::Settings>) override {
    // Keeps just the summary's text, enough to show that the prompt's own call reached the search.
    calls.push_back(call.text);
    return answer;
  }
  bool show = true;
  CallCandidates answer = CandidatesAdHoc{};
  std::vector<NotificationCard> cards;
  std::vector<bool> recording_flags;
  std::vector<std::string> calls;
};

class CallPromptTask : public ::testing::Test {
protected:
  // The session registry is needed because the task returns at once without one. Claiming app bit
  // 1 gives settling a mark to keep or release.
  CallPromptTask() : runtime_(1, 1), app_(shell_, runtime_) {
    state_->session = std::make_shared<session::SessionRegistry>();
    app_.register_state(state_);
    app_.manage<SignalServices>(services_);
    (void)prompts_->claim_prompt_apps(app_bit(1));
  }

  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::shared_ptr<FakeCandidates> services_ = std::make_shared<FakeCandidates>();
  // Fetched from the handle, so it is the same object the task settles; it must be declared after
  // app_.
  std::shared_ptr<SharedMicUsers> prompts_ = shared_mic_users(app_);
};

TEST_F(CallPromptTask, ShownSingleCandidateIsRemembered) {
  services_->answer = Candidates{{"m1", "Planning"}};
  run_call_prompt(app_, teams_prompt());
  EXPECT_EQ(services_->calls, std::vector<std::string>{"Microsoft Teams"});
  ASSERT_EQ(services_->cards.size(), 1u);
  // The new session registry has no active meeting, so the flag handed over with the card is
  // false.
  EXPECT_EQ(services_->recording_flags, std::vector<bool>{false});
  // A shown card with one candidate leaves the app's bit paired with that meeting's id.
  EXPECT_EQ(prompts_->prompts(),
            (std::vector<std::pair<session::AppSet, std::string>>{{app_bit(1), "m1"}}));
}

TEST_F(CallPromptTask, SuppressedCardUnmarksTheApp) {
  services_->show = false;
  run_call_prompt(app_, teams_prompt());
  // The card was still handed over, so it is the false result, not a missing card, that releases
  // the mark and leaves no meeting remembered.
  EXPECT_EQ(services_->cards.size(), 1u);
  EXPECT_EQ(prompts_->prompted(), 0u);
  EXPECT_TRUE(prompts_->prompts().empty());
}

TEST_F(CallPromptTask, WithheldPromptIsLoggedAndShowsNothing) {
  services_->answer = CandidatesWithheld{};
  // Has to exist before the run to catch the message logged during it.
  vorma::testing::LogCapture logs;
  run_call_prompt(app_, teams_prompt());
  EXPECT_TRUE(
      logs.contains("Call prompt withheld: this call could be a meeting opted out of auto-record"));
  EXPECT_TRUE(services_->cards.empty());
  // The withheld path returns before settling, so the bit claimed by the fixture is still set.
  EXPECT_EQ(prompts_->prompted(), app_bit(1)) << "a withheld prompt leaves the app prompted";
}

} // namespace
} // namespace vorma::app::recording
