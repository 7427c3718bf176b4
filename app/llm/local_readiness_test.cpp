/*
 * Takes local_readiness to each of its outcomes and checks the result, the progress events in
 * order, the server starts and the activity rows. StepTime is both the sleeper and, where wanted,
 * the clock, so limits of minutes pass at once. Its on_pause callback runs between two polls,
 * which is where a test changes the packs, installs the files or goes live. Tests about a limit
 * use the test clock; most that depend on the server's start, which runs in the background, use
 * the real one with short pauses.
 */
#include "app/llm/local_readiness.h"

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/llm/testing/local_model_fixture.h"
#include "platform/process/testing/process_probe.h"

namespace vorma::app::llm {
namespace {

using namespace std::chrono_literals;
using process::testing::eventually;
using Events = std::vector<std::string>;

// Events are compared as status, progress and message joined by spaces.
const std::string kLoading = "loading 0 Preparing the local model";
const std::string kError = "error 0 The local model failed to load";
const std::string kDownloadAsked = "downloading 0 Downloading the local model";

// The wait's pauses: each one counts, runs the test's step, moves the test
// clock on by what was asked (unless frozen) and waits a moment for real.
class StepTime final : public Sleeper {
public:
  // The clock moves before the callback runs, so a step that reads it sees the time after the
  // pause. The callback runs on the waiting thread, between two looks at the state.
  void sleep_for(std::chrono::milliseconds duration) override {
    const int pause = ++pauses;
    if (advance) offset_ms_ += duration.count();
    if (on_pause) on_pause(pause);
    std::this_thread::sleep_for(real_pause);
  }
  std::chrono::steady_clock::time_point now() const {
    // Only sleep_for moves this clock: real time spent in a test doesn't count towards a limit.
    return base_ + std::chrono::milliseconds(offset_ms_.load());
  }

  std::function<void(int)> on_pause; // told each pause's number, from 1
  std::chrono::milliseconds real_pause{0};
  // False freezes the test clock, which keeps a deadline away while something real finishes.
  bool advance = true;
  std::atomic<int> pauses{0};

private:
  const std::chrono::steady_clock::time_point base_ = std::chrono::steady_clock::now();
  std::atomic<std::int64_t> offset_ms_{0};
};

class ReadinessTest : public testing::LocalModelTest {
protected:
  // On the test clock: the limits pass without waiting for them.
  ReadinessOptions on_test_clock() {
    // The limits and poll intervals keep their defaults, which is what makes the pause counts
    // below predictable.
    return {.sleeper = &step, .now = [this] { return step.now(); }};
  }
  // On the real clock with short pauses: for waits that end with the server.
  ReadinessOptions on_real_clock() {
    // No `now` is given, so the deadline runs on the steady clock and the 120 s loading limit
    // remains as a real upper bound.
    step.real_pause = 10ms;
    return {.loading_poll = 10ms, .sleeper = &step};
  }
  LocalReadiness ready(const ReadinessOptions& options, KickReason reason = KickReason::Summary) {
    return local_readiness(app_, settings::builtin_llm_profile(), reason, options);
  }
  Events events_since(std::size_t seen) const {
    // Capping `seen` at the size keeps the iterator in range and gives an empty list when nothing
    // new came.
    const auto all = progress_events();
    return Events(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())), all.end());
  }
  void set_pack(ModelKind kind, PackProgress progress) {
    // The download state is shared, so the entry is changed under its mutex.
    std::lock_guard lock(state_->downloads->state()->mutex);
    state_->downloads->state()->value.models[kind] = progress;
  }

  StepTime step;
};

LocalFailed failed(std::string_view message) { return LocalFailed{std::string(message)}; }

TEST_F(ReadinessTest, AnyOtherKindIsReadyAtOnceAndSilent) {
  using K = settings::LlmProviderKind;
  // The rest of the profile stays that of the built-in model, so the provider kind alone decides.
  for (const K kind : {K::OpenAi, K::Anthropic, K::Ollama, K::Custom, K::ClaudeCli, K::Codex}) {
    auto profile = settings::builtin_llm_profile();
    profile.provider = kind;
    EXPECT_EQ(local_readiness(app_, profile, KickReason::Summary), LocalReadiness{LocalReady{}});
  }
  EXPECT_TRUE(progress_events().empty());
}

TEST_F(ReadinessTest, AComputerThatCannotRunTheModelIsToldSo) {
  const auto unsupported =
      failed("This device can't run the local model. Choose a different summary provider in "
             "settings.");
  state_->capabilities.total_ram_gb = 6.7;
  // With the files in place, only the device check is left to refuse.
  install();
  EXPECT_EQ(ready(on_test_clock()), LocalReadiness{unsupported});
  EXPECT_EQ(progress_events(), Events{kError});

  // Without the application state the same.
  shell::testing::FakeShell shell;
  // A handle without state takes the same branch as an unfit device: same sentence, one event.
  AppHandle bare(shell, runtime_);
  EXPECT_EQ(local_readiness(bare, settings::builtin_llm_profile(), KickReason::Summary),
            LocalReadiness{unsupported});
  EXPECT_EQ(shell.emitted_text().size(), 1u);
  EXPECT_TRUE(starts().empty());
}

TEST_F(ReadinessTest, AReadyServerNeedsNoKickAndNoEvents) {
  install();
  // Started directly and not through a kick, so this is the one start counted below and it leaves
  // no activity row.
  ASSERT_TRUE(std::holds_alternative<LlamaStarted>(spawn_llama_server(*server_, 0)));
  EXPECT_EQ(ready(on_test_clock()), LocalReadiness{LocalReady{}});
  EXPECT_TRUE(progress_events().empty());
  // Lets queued work finish first; otherwise an unwanted kick could start a server after the count
  // was taken.
  drain_blocking();
  EXPECT_EQ(starts().size(), 1u);
  EXPECT_EQ(server_rows(), "");
}

TEST_F(ReadinessTest, StartsTheInstalledServerAndWaitsUntilItAnswers) {
  install({{"unhealthy", 1}});
  EXPECT_EQ(ready(on_real_clock()), LocalReadiness{LocalReady{}});
  // The "complete" event comes from the start and not from the wait, so it may arrive shortly
  // after the wait has returned.
  ASSERT_TRUE(eventually([&] { return progress_events().size() == 2; }));
  EXPECT_EQ(progress_events(), (Events{kLoading, "complete 1 Model ready"}));
  EXPECT_EQ(rows("SELECT reason, outcome FROM activity"), "server-start-summary|ok");
}

TEST_F(ReadinessTest, DownloadsMissingFilesFollowingTheirProgressThenStarts) {
  auto inbox = state_->downloads->take_request_receiver();
  // Pause 1 makes 25 / 100 = 0.25. Pause 2 changes nothing and sends nothing, as 3 s have not
  // passed. Pause 3 makes (50 + 50) / (50 + 150) = 0.5, and the extracting pack changes the
  // message. After pause 4 the files are found and the loading begins.
  step.on_pause = [&](int pause) {
    switch (pause) {
    case 1: set_pack(ModelKind::LlmModel, {PackStatus::Downloading, 25, 100}); break;
    case 2: break; // the same percentage again
    case 3:
      set_pack(ModelKind::LlmServer, {PackStatus::Extracting, 50, 50});
      set_pack(ModelKind::LlmModel, {PackStatus::Downloading, 50, 150});
      break;
    case 4:
      install();
      // The start takes real time: the test clock stands still for about 20 s of it.
      step.advance = false;
      step.real_pause = 10ms;
      break;
    // If the server never answers, the clock runs again from here and the loading limit still ends
    // the test.
    case 2000: step.advance = true; break;
    }
  };
  EXPECT_EQ(ready(on_test_clock(), KickReason::Download), LocalReadiness{LocalReady{}});
  ASSERT_TRUE(eventually([&] { return progress_events().size() == 6; }));
  EXPECT_EQ(
      progress_events(),
      (Events{kDownloadAsked, kDownloadAsked, "downloading 0.25 Downloading the local model",
              "downloading 0.5 Preparing the local model", kLoading, "complete 1 Model ready"}));
  const auto asked = inbox->try_recv();
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->kinds, (std::vector<ModelKind>{ModelKind::LlmServer, ModelKind::LlmModel}));
  EXPECT_EQ(rows("SELECT reason, outcome FROM activity"), "server-start-download|ok");
}

TEST_F(ReadinessTest, ADownloadEndsTheWaitWhenItFailsIsCancelledOrTakesHalfAnHour) {
  const auto failed_download =
      failed("Couldn't download the local model. Check your connection and try again.");
  // The first pass has already reported 0 percent when this pause marks the pack failed; the
  // second pass ends the wait.
  step.on_pause = [&](int) { set_pack(ModelKind::LlmServer, {PackStatus::Failed, 1, 2}); };
  EXPECT_EQ(ready(on_test_clock()), LocalReadiness{failed_download});
  EXPECT_EQ(progress_events(), (Events{kDownloadAsked, kDownloadAsked, kError}));

  auto seen = progress_events().size();
  // A pack left failed would end the next wait before it asked for anything. 1 of 2 bytes gives
  // the standing 0.5.
  set_pack(ModelKind::LlmServer, {PackStatus::Downloading, 1, 2});
  step.pauses = 0;
  step.on_pause = nullptr;
  EXPECT_EQ(ready(on_test_clock()),
            LocalReadiness{failed("The local model download timed out. Try again when your "
                                  "connection is stable.")});
  EXPECT_EQ(step.pauses, 3600); // every 500 ms for 1800 s
  // The unchanged state again every 3 s, for a view that opens meanwhile.
  Events standing(600, "downloading 0.5 Downloading the local model");
  standing.insert(standing.begin(), kDownloadAsked);
  standing.push_back(kError);
  EXPECT_EQ(events_since(seen), standing);

  seen = progress_events().size();
  CancelSource stop;
  auto options = on_test_clock();
  options.cancel = stop.watch();
  // Set during the first pause, so the two events counted are the one for the request and the one
  // from the first pass.
  step.on_pause = [&](int) { stop.set(true); };
  EXPECT_EQ(ready(options), LocalReadiness{failed("Cancelled")});
  EXPECT_EQ(events_since(seen).size(), 2u) << "a cancelled wait sends no error";
}

TEST_F(ReadinessTest, APackWhoseLastDownloadFailedFailsAtOnceUntilARetry) {
  const auto failed_download =
      failed("Couldn't download the local model. Check your connection and try again.");
  auto inbox = state_->downloads->take_request_receiver();
  set_pack(ModelKind::LlmModel, {PackStatus::Failed, 5, 10});
  EXPECT_EQ(ready(on_test_clock()), LocalReadiness{failed_download});
  EXPECT_EQ(progress_events(), Events{kError});
  // No pause and no request: the failure is found before the download is asked for.
  EXPECT_EQ(step.pauses, 0);
  EXPECT_FALSE(inbox->try_recv()) << "the failed download was asked for again";

  // A retry puts the pack back to pending: the next wait asks again and
  // follows that attempt to its end.
  set_pack(ModelKind::LlmModel, {PackStatus::Pending, 0, 0});
  step.on_pause = [&](int) { set_pack(ModelKind::LlmModel, {PackStatus::Failed, 0, 0}); };
  EXPECT_EQ(ready(on_test_clock()), LocalReadiness{failed_download});
  EXPECT_EQ(step.pauses, 1);
  const auto asked = inbox->try_recv();
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->kinds, (std::vector<ModelKind>{ModelKind::LlmServer, ModelKind::LlmModel}));
}

TEST_F(ReadinessTest, AStartYieldingAtTheKickIsDeferredSilently) {
  install();
  // Live before the kick, so the yield is already known when the kick returns and no "loading"
  // event goes out.
  go_live("m1");
  EXPECT_EQ(ready(on_test_clock()), LocalReadiness{LocalDeferred{KickReason::Summary}});
  EXPECT_TRUE(progress_events().empty());
  drain_blocking();
  EXPECT_TRUE(starts().empty());
}

TEST_F(ReadinessTest, AStartYieldingLaterIsDeferredWithAnError) {
  install();
  // Holding the pool keeps the start from running until "loading" has been sent. The first pause
  // then goes live before it releases the pool, so the start meets the recording and yields.
  hold_blocking_pool();
  step.on_pause = [&](int pause) {
    if (pause != 1) return;
    go_live("m1");
    release_blocking_pool();
  };
  EXPECT_EQ(ready(on_real_clock(), KickReason::Dictation),
            LocalReadiness{LocalDeferred{KickReason::Dictation}});
  EXPECT_EQ(progress_events(), (Events{kLoading, kError}));
  EXPECT_TRUE(starts().empty());
}

TEST_F(ReadinessTest, ATakenPortIsTheFailureTheUserSees) {
  install();
  // The port is occupied before the start, so the start fails on it. The returned sentence names
  // the port while the event keeps its fixed text.
  squat_port();
  EXPECT_EQ(ready(on_real_clock()),
            LocalReadiness{failed(port_in_use_message(server_->options().port))});
  EXPECT_EQ(progress_events(), (Events{kLoading, kError}));
}

TEST_F(ReadinessTest, NotReadyInTwoMinutesIsStillLoadingAndTheStartStillFinishes) {
  install({{"unhealthy", 1}});
  // share() makes the future copyable, as a callable kept in a std::function has to be; a plain
  // std::future can only be moved.
  std::promise<void> gave_up;
  // The server's first health pause lasts until the wait has given up.
  time_.on_next_pause = [done = gave_up.get_future().share()] { done.wait(); };
  EXPECT_EQ(ready(on_test_clock()),
            LocalReadiness{failed("Local LLM is still loading the model. Please wait a moment.")});
  EXPECT_EQ(step.pauses, 480); // every 250 ms for 120 s
  EXPECT_EQ(progress_events(), (Events{kLoading, kError}));

  // Giving up did not stop the start: once its health pause is released it reaches ready and
  // writes its row as usual.
  gave_up.set_value();
  ASSERT_TRUE(eventually([&] { return progress_events().size() == 3; }));
  EXPECT_EQ(progress_events().back(), "complete 1 Model ready");
  EXPECT_EQ(rows("SELECT reason, outcome FROM activity"), "server-start-summary|ok");
}

} // namespace
} // namespace vorma::app::llm
