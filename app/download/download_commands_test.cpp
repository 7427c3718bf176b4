/*
 * Calls each download command as the front end would and inspects the requests it queues, the
 * saved tier and the manager's flags. The fixture takes the request receiver itself and does not
 * start the manager, so requests stay queued until sent() drains them and no download begins.
 * Phases and active tokens are set by hand to stand for a manager at work. The parameterised suite
 * runs the onboarding command once for each phase.
 */
#include "app/download/download_commands.h"

#include <gtest/gtest.h>

#include "app/download/download_manager.h"
#include "app/download/pack_fetcher.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app {
namespace {

using enum ModelKind;
using Phase = DownloadPhase::Status;
using Type = DownloadRequest::Type;

class DownloadCommandsTest : public ::testing::Test {
protected:
  DownloadCommandsTest() {
    settings::Settings first = settings::default_settings();
    // Starts from V2, so a test can tell a saved change to another tier from a call that left the
    // settings alone.
    first.asr_model_version = AsrModelVersion::V2;
    state->settings =
        std::make_shared<settings::SettingsStore>(dir.path() / "settings.json", first);
    state->downloads = build_download_manager(dir.path() / "models");
    // Taking the receiver is a one-time step: a later start() on this manager would find none and
    // fail.
    inbox.emplace(*state->downloads->take_request_receiver());
    app.register_state(state);
  }
  // Stops the runtime while the objects its work might use still exist; members are destroyed
  // after this body.
  ~DownloadCommandsTest() override { runtime.shutdown(); }

  // Builds a fresh context for each call, with an empty object standing for a call without
  // arguments.
  CommandResult call(CommandResult (*body)(CommandContext&), Json args = Json::object()) {
    CommandContext context("test", std::move(args), "main", app);
    return body(context);
  }
  // Empties the queue, so a second call returns just what was sent in between.
  std::vector<DownloadRequest> sent() {
    std::vector<DownloadRequest> out;
    while (auto request = inbox->try_recv())
      out.push_back(*request);
    return out;
  }
  AsrModelVersion saved_tier() const { return state->settings->snapshot()->asr_model_version; }
  // Written without the lock, which works because no manager thread is running in these tests.
  void set_phase(Phase phase) { state->downloads->state()->value.phase = {phase, {}}; }

  vorma::testing::TempFolder dir;
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  // Built from shell and runtime, so both must stay declared above it.
  AppHandle app{shell, runtime};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  // Optional so that a test can destroy it and leave the manager without a reader.
  std::optional<channel::Receiver<DownloadRequest>> inbox;
  vorma::testing::LogCapture logs;
};

TEST_F(DownloadCommandsTest, GetStateRightAfterStartUpIsIdleWithEveryPack) {
  auto answer = call(download_get_state_command);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["phase"].dump(), R"({"status":"idle"})");
  EXPECT_EQ((*answer)["models"].size(), 11u);
  EXPECT_EQ((*answer)["models"]["asr"]["zipBytes"], 664'770'317u);
  // Checks the order of the keys, not just their presence: phase comes first in the answer.
  EXPECT_EQ(answer->begin().key(), "phase");
}

TEST_F(DownloadCommandsTest, RetryLocalModelAndVoicePackSendTheirRequestsAndAnswerNull) {
  EXPECT_EQ(call(download_retry_command).value(), nullptr);
  EXPECT_EQ(call(download_local_llm_command).value(), nullptr);
  EXPECT_EQ(call(download_agent_voice_pack_command).value(), nullptr);
  // One queue serves all three commands, so the requests are expected in the order of the calls.
  const auto requests = sent();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].type, Type::Retry);
  EXPECT_EQ(requests[1].kinds, (std::vector<ModelKind>{LlmServer, LlmModel}));
  EXPECT_EQ(requests[2].kinds, (std::vector<ModelKind>{PocketTts}));
}

TEST_F(DownloadCommandsTest, AlternateAsrFetchesTheTiersPacksAndLeavesTheSettings) {
  EXPECT_EQ(call(download_alternate_asr_command, {{"version", "fast"}}).value(), nullptr);
  const auto requests = sent();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].type, Type::DownloadSpecific);
  // The fast tier maps to a recogniser kind and a preview kind, here CtcVocab and Eou.
  EXPECT_EQ(requests[0].kinds, (std::vector<ModelKind>{CtcVocab, Eou}));
  EXPECT_EQ(saved_tier(), AsrModelVersion::V2);
}

// The name is matched by case: V3 is refused while v3 is accepted elsewhere in these tests. A
// refusal must come before any side effect, so the queue, the saved tier and the commitment are
// all checked afterwards.
TEST_F(DownloadCommandsTest, AnUnknownVersionIsRefusedQuotingItAndSendsNothing) {
  for (auto body : {download_alternate_asr_command, onboarding_select_language_command}) {
    auto answer = call(body, {{"version", "V3"}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, "Unknown ASR version 'V3'");
    // Called without arguments, the command fails while reading the version, before it can be
    // parsed.
    EXPECT_FALSE(call(body).has_value()) << "a missing version";
  }
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(saved_tier(), AsrModelVersion::V2);
  EXPECT_FALSE(state->downloads->language_committed());
}

// One row: the phase the manager is in, and the request type and kinds the command must send. The
// kinds are empty for Start and Retry.
struct OnboardingCase {
  Phase phase;
  Type request;
  std::vector<ModelKind> kinds;
};
class OnboardingLanguageTest : public DownloadCommandsTest,
                               public ::testing::WithParamInterface<OnboardingCase> {};

// Saving the tier and committing the language do not depend on the phase; the single request does.
TEST_P(OnboardingLanguageTest, SavesTheTierCommitsTheLanguageAndAsksByPhase) {
  set_phase(GetParam().phase);
  EXPECT_EQ(call(onboarding_select_language_command, {{"version", "v3"}}).value(), nullptr);
  EXPECT_EQ(saved_tier(), AsrModelVersion::V3);
  EXPECT_TRUE(state->downloads->language_committed());
  const auto requests = sent();
  // Exactly one request, so a phase does not fall through to a second one.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].type, GetParam().request);
  EXPECT_EQ(requests[0].kinds, GetParam().kinds);
  EXPECT_FALSE(shell.emitted_text().empty()) << "settings:changed keeps the windows in step";
}

// With v3 chosen, the two phases after the first batch ask for the multilingual recogniser and
// preview by name, as a plain Start there would plan the second batch.
INSTANTIATE_TEST_SUITE_P(Phases, OnboardingLanguageTest,
                         ::testing::Values(OnboardingCase{Phase::Idle, Type::Start, {}},
                                           OnboardingCase{Phase::Downloading, Type::Start, {}},
                                           OnboardingCase{Phase::AwaitingOnboarding,
                                                          Type::DownloadSpecific,
                                                          {AsrMultilingual, PreviewMultilingual}},
                                           OnboardingCase{Phase::Complete,
                                                          Type::DownloadSpecific,
                                                          {AsrMultilingual, PreviewMultilingual}},
                                           OnboardingCase{Phase::Failed, Type::Retry, {}}));

TEST_F(DownloadCommandsTest, ChangingTheLanguageCancelsTheRunningBatch) {
  set_phase(Phase::Downloading);
  // Stands for a running batch. The returned token shares its flag with the one the manager keeps,
  // so the cancel can be seen through it.
  const CancellationToken batch = state->downloads->install_active_token();
  ASSERT_TRUE(call(onboarding_select_language_command, {{"version", "v3"}}));
  EXPECT_TRUE(batch.is_cancelled());
  EXPECT_TRUE(logs.contains("Download: cancel_current — flipping active token"));
  // The request to start again is queued although the phase still reads Downloading, since the
  // manager would handle it after the cancelled batch ends.
  EXPECT_EQ(sent().at(0).type, Type::Start);
}

TEST_F(DownloadCommandsTest, AStoppedManagerStillAnswersNull) {
  // Destroys the reader, as when the manager's loop has ended. The senders ignore a failed send,
  // so the commands still succeed.
  inbox.reset();
  EXPECT_EQ(call(download_retry_command).value(), nullptr);
  EXPECT_EQ(call(onboarding_select_language_command, {{"version", "fast"}}).value(), nullptr);
}

} // namespace
} // namespace vorma::app
