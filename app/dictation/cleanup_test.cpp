/*
 * Tests the clean-up of dictated text by a language model, from the system prompt to what happens
 * when no usable reply comes back. The first test checks prompt text alone. The fixture then
 * points chat profiles at a scripted server and hands the wait for the built-in server a fake
 * clock, so that failures, deadlines and busy ports can be staged. A run is judged by its return
 * value, the requests the server received, the log and the activity rows. The last test goes
 * through the whole finish of a dictation, so it also covers how settings choose the prompt and
 * what is stored.
 */
#include "app/dictation/cleanup.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/dictation/dictation_finish.h"
#include "app/dictation/dictation_manager.h"
#include "app/dictation/internal/app_session_host.h"
#include "app/dictation/testing/session_rig.h"
#include "app/llm/streaming.h"
#include "app/llm/testing/local_model_fixture.h"
#include "app/llm/testing/stream_fixture.h"
#include "app/settings/secret_store.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "platform/credentials/testing/memory_store.h"

namespace vorma::app::dictation {
namespace {

using namespace std::chrono_literals;
using llm::testing::End;
using llm::testing::sse_content;
using llm::testing::sse_data;

TEST(CleanupPrompt, TheBodyOrTheDefaultThenTheSuffix) {
  const std::string suffix = "\n\n" + std::string(kCleanupPromptSuffix);
  // The two sizes pin the exact wording: 392 characters for the default, and 248 for the suffix,
  // of which two are the line feeds. A changed word in either constant shows up here.
  EXPECT_EQ(kDefaultCleanupPrompt.size(), 392u);
  EXPECT_EQ(suffix.size(), 248u);
  EXPECT_EQ(cleanup_prompt_from_body("  Tidy it.\n"), "Tidy it." + suffix);
  // A body that is blank once trimmed counts as no body, so it gives the same prompt as nullopt.
  EXPECT_EQ(cleanup_prompt_from_body(" \t\n"), std::string(kDefaultCleanupPrompt) + suffix);
  EXPECT_EQ(cleanup_prompt_from_body(std::nullopt), std::string(kDefaultCleanupPrompt) + suffix);

  settings::Settings s;
  // The id does match an entry, but one of the Summary kind, so the default must still win:
  // matching the id alone is not enough.
  s.llm.prompts = {{"p1", "Summary", "Summarise.", settings::PromptKind::Summary}};
  s.dictation_cleanup_prompt_id = "p1";
  EXPECT_EQ(cleanup_system_prompt(s), std::string(kDefaultCleanupPrompt) + suffix);
}

class Cleanup : public llm::testing::LocalModelTest {
protected:
  void SetUp() override {
    LocalModelTest::SetUp();
    // Puts the state's secrets on the in-memory store, so that the tests keep away from the
    // platform's own credentials.
    state_->secrets = std::make_shared<settings::SecretStore>(credentials_);
  }

  CleanupRequest request(settings::LlmProfile profile,
                         CleanupReason reason = CleanupReason::Delivery) const {
    return {.system_prompt = "Tidy.",
            .text = "ship it friday",
            .profile = std::move(profile),
            .reason = reason};
  }
  // The id "p1" is what the last test names as its clean-up profile, and the name "Work" is what
  // it expects in the stored row.
  settings::LlmProfile custom() const {
    return {"p1", "Work", settings::LlmProviderKind::Custom, "m", chat_.base() + "/v1"};
  }
  static settings::LlmProfile local() { return settings::builtin_llm_profile(); }

  std::optional<std::string> run(const CleanupRequest& r) {
    return cleanup_dictation_text(app_, r, options_);
  }
  void reply_with(std::vector<llm::testing::Piece> pieces, End end = End::Close) {
    chat_.answer({.pieces = std::move(pieces), .end = end});
  }
  std::uint64_t local_cleanups() { return dictation_manager(app_)->local_cleanups.load(); }

  std::shared_ptr<credentials::testing::MemoryCredentialStore> credentials_ =
      std::make_shared<credentials::testing::MemoryCredentialStore>();
  // Members are initialised in the order they are declared: the server must come before the stream
  // options, which ask for its address, and those before the clean-up options that point to them.
  llm::testing::PieceServer chat_;
  // The local address leads to the same server as the custom profile, so an empty request list
  // proves that no chat was sent for a local profile either.
  llm::StreamOptions stream_{.addresses = {.local = chat_.base() + "/v1"}, .drain_grace = 200ms};
  // The clock and the pauses both come from `time_`, so the wait for the built-in server needs no
  // real 30 s.
  CleanupOptions options_{
      .now = [this] { return time_.now(); }, .sleeper = &time_, .stream = &stream_};
};

// The reply comes with blanks on both sides and must be returned without them, while the two
// messages are sent exactly as the request holds them.
TEST_F(Cleanup, GivesTheTrimmedReplyOfTheTwoMessages) {
  reply_with({{sse_content("  Ship it on Friday. ")}, {"data: [DONE]\n\n"}});
  EXPECT_EQ(run(request(custom())), "Ship it on Friday.");
  ASSERT_EQ(chat_.requests().size(), 1u);
  const auto body = nlohmann::json::parse(chat_.requests()[0].body);
  EXPECT_EQ(body.at("messages"),
            nlohmann::json::parse(R"([{"role":"system","content":"Tidy."},)"
                                  R"({"role":"user","content":"ship it friday"}])"));
  EXPECT_EQ(rows("SELECT reason, outcome FROM activity"), "dictation-cleanup|ok");
}

// Each case is a reply that must give none, so that the caller keeps its own text. A null warning
// means that the case makes no demand on the log, as with a reply that holds nothing but
// reasoning. The last case sends content but no [DONE], and even its readable "Ship it" must not
// be used.
TEST_F(Cleanup, UnusableRepliesKeepTheSourceText) {
  struct Case {
    const char* what;
    std::vector<llm::testing::Piece> pieces;
    int status;
    const char* warning;
  };
  const std::vector<Case> cases = {
      {"only reasoning",
       {{sse_content("<think>weighing it</think>  ")}, {"data: [DONE]\n\n"}},
       200,
       nullptr},
      {"cut off",
       {{sse_data(R"({"choices":[{"delta":{"content":"Ship"},"finish_reason":"length"}]})")},
        {"data: [DONE]\n\n"}},
       200,
       "[dictation] cleanup was cut off, keeping source text"},
      {"a failed call",
       {{R"({"error":{"message":"overloaded"}})"}},
       500,
       "[dictation] cleanup failed, keeping source text: "},
      {"an answer whose body ends before it is done",
       {{sse_content("Ship it")}},
       200,
       "[dictation] cleanup failed, keeping source text: The model's server closed the answer "
       "before it finished."},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so that a warning from an earlier one cannot satisfy the check.
    logs_.clear();
    chat_.answer({.status = c.status, .pieces = c.pieces});
    EXPECT_EQ(run(request(custom())), std::nullopt) << c.what;
    if (c.warning) {
      EXPECT_TRUE(logs_.contains(c.warning)) << c.what;
    }
  }
}

TEST_F(Cleanup, AReplyStillStreamingAtTheDeadlineIsDropped) {
  options_.budget = 300ms;
  // The server sends one piece and then keeps the answer open, so the deadline has to end the
  // call. The "Ship" already received is dropped, not returned.
  reply_with({{sse_content("Ship")}}, End::Hang);
  EXPECT_EQ(run(request(custom(), CleanupReason::Refine)), std::nullopt);
  // The message counts in whole seconds, so the 300 ms budget appears as 0s.
  EXPECT_TRUE(logs_.contains("[dictation] cleanup timed out after 0s, keeping source text"));
  EXPECT_EQ(rows("SELECT reason, outcome FROM activity"), "dictation-refine|cancelled");
}

// With the port taken, the built-in server cannot start, and the wait must notice that instead of
// using up its budget.
TEST_F(Cleanup, ABusyPortEndsTheWaitForTheBuiltInServerAtOnce) {
  install();
  squat_port();
  // The start runs once the wait has paused for the first time.
  hold_blocking_pool();
  std::optional<std::uint64_t> counted_while_waiting;
  // Runs while the wait is pausing, the moment at which the clean-up must already be counted.
  // Releasing the pool here lets the start go on and fail.
  time_.on_next_pause = [&] {
    counted_while_waiting = local_cleanups();
    release_blocking_pool();
  };
  EXPECT_EQ(run(request(local())), std::nullopt);
  EXPECT_TRUE(logs_.contains(
      "[dictation] local model not ready within cleanup budget, keeping source text"));
  // Far fewer pauses than the 120 a whole budget takes.
  EXPECT_LT(time_.pauses().size(), 60u);
  EXPECT_EQ(counted_while_waiting, 1u);
  // The count has to fall back to 0 on the failing path too, not just after a reply.
  EXPECT_EQ(local_cleanups(), 0u);
  EXPECT_TRUE(chat_.requests().empty());
}

// A live recording has precedence over the start: the clean-up gives up without a single pause,
// and no server start is recorded.
TEST_F(Cleanup, AStartThatYieldsToARecordingEndsTheWait) {
  install();
  go_live("m1");
  EXPECT_EQ(run(request(local())), std::nullopt);
  EXPECT_TRUE(time_.pauses().empty());
  EXPECT_TRUE(logs_.contains("[dictation] local model not ready within cleanup budget"));
  EXPECT_TRUE(starts().empty());
}

// Unlike the two tests before it, this one does not call install(), so there is no server to wait
// for.
TEST_F(Cleanup, AMissingBuiltInServerIsNotReady) {
  EXPECT_EQ(run(request(local())), std::nullopt);
  EXPECT_TRUE(logs_.contains("[dictation] local model not ready within cleanup budget"));
  EXPECT_TRUE(chat_.requests().empty());
  EXPECT_EQ(local_cleanups(), 0u);
}

// A dictation finished by the application's host: the prompt the settings
// name for the target (its own override first, then the global choice)
// reaches the chat server trimmed and followed by the suffix, and the
// cleaned text is what is stored.
TEST_F(Cleanup, AConfiguredPromptIsSentTrimmedWithTheSuffix) {
  const std::string suffix = "\n\n" + std::string(kCleanupPromptSuffix);
  const struct {
    const char* name;
    std::optional<std::string> global_id;
    std::optional<std::string> override_id;
    std::string system;
  } cases[] = {
      {"the global prompt", "commas", std::nullopt, "Fix the commas only." + suffix},
      {"the target's own prompt", "commas", "plain", "Plain words." + suffix},
      {"a summary prompt is not a clean-up prompt", "summary", std::nullopt,
       std::string(kDefaultCleanupPrompt) + suffix},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings::Settings s;
    s.llm.profiles = {custom()};
    s.llm.prompts = {
        {"commas", "Commas", "  Fix the commas only.\n\t", settings::PromptKind::DictationCleanup},
        {"plain", "Plain", "\nPlain words. ", settings::PromptKind::DictationCleanup},
        {"summary", "Summary", "Summarise.", settings::PromptKind::Summary},
    };
    s.dictation_cleanup_enabled = true;
    s.dictation_cleanup_profile_id = "p1";
    s.dictation_cleanup_prompt_id = c.global_id;
    settings::DictationAppOverride editor;
    editor.id = "o1";
    editor.apps = {{"editor", "Editor"}};
    // The override covers "editor", the target used below. Where its prompt id is empty, as in the
    // first and third cases, the global id decides.
    editor.cleanup_prompt_id = c.override_id;
    s.dictation_app_overrides = {editor};
    // A fresh store for each case, so that no choice of prompt carries over from the one before.
    state_->settings = std::make_shared<settings::SettingsStore>(root_.path() / "settings.json", s);
    // Leaves this case's dictation as the only row, since the query at the end has no filter.
    exec("DELETE FROM dictation");
    // The server keeps its requests across the cases, so the check is for one more than before,
    // and the newest one is examined.
    const std::size_t asked = chat_.requests().size();
    reply_with({{sse_content("Ship it, on Friday.")}, {"data: [DONE]\n\n"}});

    testing::WordRecognizer recognizer;
    (void)recognizer.push(std::vector<float>(160, 0.5f));
    // Nothing is sent on the channel, so the text "w1" has to come from the recognizer fed above.
    auto [results_tx, results_rx] = channel::make_unbounded<RegionResult>();
    internal::AppSessionHost host(app_, dictation_manager(app_));
    FinishInputs in{
        .end = {SessionEnd::Kind::Finish, DictationTarget{.app_id = "editor", .name = "Editor"}},
        .recognizer = recognizer,
        .results = results_rx,
        .active_duration = 2s,
        .settings = state_->settings->snapshot(),
    };
    finish_dictation(host, in);

    ASSERT_EQ(chat_.requests().size(), asked + 1);
    const auto body = nlohmann::json::parse(chat_.requests().back().body);
    EXPECT_EQ(body.at("messages").at(0).at("content"), c.system);
    EXPECT_EQ(body.at("messages").at(1).at("content"), "w1");
    EXPECT_EQ(rows("SELECT text, cleanedText, refinedWith FROM dictation"),
              "w1|Ship it, on Friday.|Work");
  }
}

} // namespace
} // namespace vorma::app::dictation
