/*
 * Drives the listener and the deferred engine reload with a counting engine, a real download
 * manager and callbacks that only raise counters. A test sets the fixture's fields, calls the
 * handler directly, then reads the counters, the owed flag and the captured log. Nothing sleeps: a
 * delayed task is stored together with its delay and runs when time_passes is called. The last
 * test also runs the receiving loop, on the test's own thread.
 */
#include "app/download/models_ready_listener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "app/download/engine_reload.h"
#include "app/session/session.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app {
namespace {

using enum ModelKind;
using vorma::testing::LogCapture;

// Counts restarts and leaves loaded as it was, so a test decides for itself whether the engine has
// models.
class FakeEngine final : public ReloadableEngine {
public:
  bool models_loaded() const override { return loaded; }
  void restart() override { ++restarts; }
  bool loaded = true;
  int restarts = 0;
};

// The engine, the session registry and the stop path are fakes; delayed tasks
// wait in a list until the test lets the time pass.
class ReloadTest : public ::testing::Test {
protected:
  ReloadTest() {
    reload = {engine, sessions, downloads,
              [this](std::chrono::milliseconds delay, std::function<void()> task) {
                delays.push_back(delay);
                later.push_back(std::move(task));
              },
              [this] { ++restarted_events; }};
    // These callbacks read the fixture's fields when called, so a test can change settings or
    // presence after construction and the next batch sees it.
    context.reload = [this] { return reload; };
    context.settings = [this] { return settings; };
    context.local_model_present = [this] { return local_model_present; };
    context.start_local_model_server = [this] { ++server_starts; };
    context.voice_pack_installed = [this] { ++voice_packs; };
    context.local_model_ready = [this] { ++ready_events; };
  }

  // A non-zero busy makes the session count as active; the change is made through the registry's
  // lock.
  void recording(bool on) { sessions->lock_session()->busy = on ? 1 : 0; }
  // Runs the tasks whose delay has passed.
  void time_passes() {
    // Takes the list away before running it, so a task that schedules another adds to a fresh
    // list, which waits for the next call. The clear puts the moved-from vector into a known empty
    // state.
    auto due = std::move(later);
    later.clear();
    for (auto& task : due)
      task();
  }
  bool owed() { return downloads->reload_deferred().load(); }

  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
  std::shared_ptr<session::SessionRegistry> sessions = std::make_shared<session::SessionRegistry>();
  std::shared_ptr<DownloadManager> downloads = build_download_manager("/m", {});
  std::vector<std::chrono::milliseconds> delays;
  std::vector<std::function<void()>> later;
  // V2 replaces the struct's V3 default, so batches for the multilingual kinds belong to another
  // tier unless a test says otherwise.
  std::optional<ModelsReadySettings> settings = ModelsReadySettings{.tier = AsrModelVersion::V2};
  bool local_model_present = true;
  int restarted_events = 0, server_starts = 0, voice_packs = 0, ready_events = 0;
  EngineReloadContext reload;
  ModelsReadyContext context;
  LogCapture logs;
};

struct NeedsCase {
  ModelsReady kinds;
  AsrModelVersion tier;
  bool reloads;
};

// Eou and CtcVocab reload only under Fast, whose preview and recogniser they are. Vad and Diarizer
// are shared and reload under any tier. An empty batch reloads nothing.
TEST(BatchNeedsEngineReload, OnlyKindsTheActiveTierUses) {
  using T = AsrModelVersion;
  for (const NeedsCase& c : {
           NeedsCase{{LlmServer, LlmModel}, T::V2, false},
           NeedsCase{{AsrMultilingual, PreviewMultilingual}, T::V2, false},
           NeedsCase{{Asr}, T::V2, true},
           NeedsCase{{Eou}, T::V2, false},
           NeedsCase{{Eou}, T::Fast, true},
           NeedsCase{{CtcVocab}, T::V3, false},
           NeedsCase{{CtcVocab}, T::Fast, true},
           NeedsCase{{Vad}, T::V3, true},
           NeedsCase{{Diarizer}, T::Fast, true},
           NeedsCase{{PocketTts}, T::V2, false},
           NeedsCase{{}, T::V2, false},
       })
    EXPECT_EQ(batch_needs_engine_reload(c.kinds, c.tier), c.reloads)
        << format_kinds(c.kinds) << " " << settings::to_string(c.tier);
}

TEST_F(ReloadTest, ABatchForTheActiveTierRestartsTheEngineAtOnce) {
  handle_models_ready({Vad}, context);
  EXPECT_TRUE(logs.contains("Download batch complete (models: [Vad])"));
  EXPECT_EQ(engine->restarts, 1);
  EXPECT_EQ(restarted_events, 1);
  EXPECT_TRUE(logs.contains("Engine restarted with full model paths"));
}

TEST_F(ReloadTest, LocalModelOrOtherTierBatchesSkipTheEngine) {
  handle_models_ready({AsrMultilingual, PreviewMultilingual}, context);
  // The packs are reported as present here, so the missing wish alone has to hold back both the
  // server and the ready signal.
  settings->local_llm_wanted = false;
  handle_models_ready({LlmServer, LlmModel}, context);
  EXPECT_EQ(engine->restarts, 0);
  EXPECT_TRUE(logs.contains("Download batch had no active-engine models (LLM-only or "
                            "alternate-ASR) — skipping engine restart"));
  EXPECT_EQ(server_starts + ready_events, 0) << "no consumer uses the local model";
}

TEST_F(ReloadTest, AnEngineWithoutModelsIsLeftToItsFirstLoad) {
  engine->loaded = false;
  handle_models_ready({Vad}, context);
  EXPECT_EQ(engine->restarts, 0);
  // Nothing is owed either: the engine's first load picks up the new files, and a later reload
  // would only repeat it.
  EXPECT_FALSE(owed());
}

// PocketTts is in the batch to show that the voice pack is held back too, not just the engine.
TEST_F(ReloadTest, WithoutApplicationStateTheBatchIsDropped) {
  settings.reset();
  handle_models_ready({Vad, PocketTts}, context);
  EXPECT_EQ(engine->restarts, 0);
  EXPECT_EQ(voice_packs, 0);
}

TEST_F(ReloadTest, ABatchDuringARecordingReloadsASecondAfterTheStopWithoutAnEvent) {
  recording(true);
  handle_models_ready({Vad}, context);
  EXPECT_TRUE(owed());
  EXPECT_EQ(engine->restarts, 0);
  EXPECT_TRUE(logs.contains("Active or starting session — deferring engine reload until "
                            "session ends"));

  // A second refusal leaves one owed reload.
  restart_engine_or_defer(reload);
  recording(false); // the stop path
  EXPECT_TRUE(perform_deferred_engine_reload(reload));
  // The first call took the flag, so the second finds nothing to do and schedules nothing.
  EXPECT_FALSE(perform_deferred_engine_reload(reload)) << "one reload per owed reload";
  EXPECT_FALSE(owed());
  // Exactly one entry of one second proves both the length of the wait and that the second call
  // added no task.
  ASSERT_EQ(delays, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(1)}));
  EXPECT_EQ(engine->restarts, 0) << "not before the second has passed";
  time_passes();
  EXPECT_EQ(engine->restarts, 1);
  // The deferred path restarts without the event that an immediate restart sends.
  EXPECT_EQ(restarted_events, 0);
  EXPECT_TRUE(logs.contains("Engine reloaded with new model paths (deferred)"));
}

TEST_F(ReloadTest, ASessionStartingDuringTheWaitKeepsTheReloadOwed) {
  // Sets the flag by hand in place of a batch arriving during a recording.
  downloads->reload_deferred().store(true);
  EXPECT_TRUE(perform_deferred_engine_reload(reload));
  recording(true);
  // The task looks at the session again when it runs, finds the new recording and sets the flag
  // back instead of restarting.
  time_passes();
  EXPECT_EQ(engine->restarts, 0);
  EXPECT_TRUE(owed());
  EXPECT_TRUE(logs.contains("Re-deferring engine reload (starting_or_active=true, "
                            "models_ready=true); will retry on the next stop or ready handshake"));
  recording(false);
  // The flag set back by the task allows a whole new round, with its own wait.
  EXPECT_TRUE(perform_deferred_engine_reload(reload));
  time_passes();
  EXPECT_EQ(engine->restarts, 1);
}

// Three states in a row: loaded and idle restarts with an event, no models does nothing, and
// loaded while recording leaves a reload owed. The restart count stays at 1 after the first step.
TEST_F(ReloadTest, SettingsChangeReloadsNowOrDefers) {
  restart_engine_or_defer(reload);
  EXPECT_EQ(engine->restarts, 1);
  EXPECT_EQ(restarted_events, 1);
  EXPECT_TRUE(logs.contains("Engine restarted via settings change"));

  engine->loaded = false;
  restart_engine_or_defer(reload);
  EXPECT_EQ(engine->restarts, 1);
  EXPECT_FALSE(owed());

  engine->loaded = true;
  recording(true);
  restart_engine_or_defer(reload);
  EXPECT_EQ(engine->restarts, 1);
  EXPECT_TRUE(owed());
}

// One policy with the counts expected after a single batch; exactly one of the two is 1 in each
// case below.
struct WarmCase {
  settings::LlmWarmPolicy policy;
  int server_starts;
  int ready_events;
};
// Adds the policy parameter to the reload fixture, so each case starts with fresh counters.
class LocalModelTest : public ReloadTest, public ::testing::WithParamInterface<WarmCase> {};

TEST_P(LocalModelTest, PreWarmStartsTheServerOtherPoliciesSignalReady) {
  settings->local_llm_wanted = true;
  settings->warm_policy = GetParam().policy;
  handle_models_ready({LlmServer, LlmModel}, context);
  EXPECT_EQ(server_starts, GetParam().server_starts);
  EXPECT_EQ(ready_events, GetParam().ready_events);
  // Neither local-model pack restarts the speech engine, whichever policy applies.
  EXPECT_EQ(engine->restarts, 0);
}

INSTANTIATE_TEST_SUITE_P(Policies, LocalModelTest,
                         ::testing::Values(WarmCase{settings::LlmWarmPolicy::PreWarm, 1, 0},
                                           WarmCase{settings::LlmWarmPolicy::KeepWarm, 0, 1},
                                           WarmCase{settings::LlmWarmPolicy::EvictOnIdle, 0, 1}));

// The model has arrived without its server. The user's wish is set, so presence is what stops both
// the start and the signal.
TEST_F(ReloadTest, NothingForTheLocalModelUntilBothPacksAreInstalled) {
  settings->local_llm_wanted = true;
  local_model_present = false;
  handle_models_ready({LlmModel}, context);
  EXPECT_EQ(server_starts + ready_events, 0);
}

TEST_F(ReloadTest, TheVoicePackIsAnnouncedToTheAssistant) {
  handle_models_ready({PocketTts}, context);
  EXPECT_EQ(voice_packs, 1);
  EXPECT_EQ(engine->restarts, 0);
}

// The 18 batches are sent before anything is received, into a channel that holds 16. The oldest
// two are lost, so the loop first sees a lag of 2 and then handles the remaining 16.
TEST_F(ReloadTest, TheListenerLogsALagAndCarriesOnUntilTheChannelCloses) {
  auto [sender, receiver] = channel::make_broadcast<ModelsReady>(kModelsReadyCapacity);
  for (int i = 0; i < 18; ++i)
    sender.send({PocketTts});
  { auto gone = std::move(sender); }
  // The inner scope above has destroyed the sender, so the loop ends once the held batches are
  // used up; with a live sender this call would block for good.
  on_models_ready(receiver, context);
  EXPECT_TRUE(logs.contains("download models-ready subscriber lagged by 2 — continuing"));
  EXPECT_EQ(voice_packs, 16);
  EXPECT_TRUE(logs.contains("download models-ready channel closed — subscriber exiting"));
}

} // namespace
} // namespace vorma::app
