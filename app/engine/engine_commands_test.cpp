/*
 * Tests the engine's status commands through the settings command fixture. A small engine with a
 * settable loaded version shows how readiness follows both the settings and the engine, and a
 * hand-filled import batch shows the exact JSON the front end receives.
 */
#include "app/engine/engine_commands.h"

#include <mutex>
#include <optional>

#include <gtest/gtest.h>

#include "app/engine/import_batch.h"
#include "app/engine/speech_engine.h"
#include "app/settings/testing/command_fixture.h"

namespace vorma::app::engine {
namespace {

using settings::AsrModelVersion;
using settings::Settings;
using settings::testing::SettingsCommandTest;

// An engine whose loaded model set the test sets.
class TestEngine final : public NullSpeechEngine {
public:
  bool is_variant_loaded(AsrModelVersion version) const override {
    std::lock_guard lock(mutex);
    // An empty optional equals no version, so nothing loaded is never reported as ready.
    return loaded_version == version;
  }
  void load(std::optional<AsrModelVersion> version) {
    std::lock_guard lock(mutex);
    loaded_version = version;
  }
  // Mutable because the const query has to lock it too.
  mutable std::mutex mutex;
  std::optional<AsrModelVersion> loaded_version;
};

TEST_F(SettingsCommandTest, ModelsReadyOnlyForTheLoadedVersion) {
  app.register_state(state);
  const auto ready = [&] {
    auto answer = run(engine_get_models_ready_command, "engine_get_models_ready");
    EXPECT_TRUE(answer);
    return answer && answer->get<bool>();
  };
  EXPECT_FALSE(ready()); // no engine yet

  auto engine = std::make_shared<TestEngine>();
  // Registered under the base type, since that is the type the commands look up.
  app.manage<SpeechEngine>(engine);
  EXPECT_FALSE(ready()); // nothing loaded
  engine->load(AsrModelVersion::V3);
  EXPECT_TRUE(ready());

  Settings switched = now();
  // The settings now ask for Fast while the engine still holds V3; readiness compares the two and
  // turns false at once.
  switched.asr_model_version = AsrModelVersion::Fast;
  use_settings(switched);
  EXPECT_FALSE(ready()); // until the engine has reloaded
  engine->load(std::nullopt);
  EXPECT_FALSE(ready());
  engine->load(AsrModelVersion::Fast);
  EXPECT_TRUE(ready());
}

TEST(NullSpeechEngine, NeverReady) {
  NullSpeechEngine engine;
  for (auto version : {AsrModelVersion::V2, AsrModelVersion::Fast, AsrModelVersion::V3})
    EXPECT_FALSE(engine.is_variant_loaded(version));
}

// ---- engine_get_import_batch -----------------------------------------------

TEST_F(SettingsCommandTest, ImportBatchAnswersBeforeStartUpAndNullWithoutABatch) {
  const auto batch_answer = [&] {
    auto answer = run(engine_get_import_batch_command, "engine_get_import_batch");
    EXPECT_TRUE(answer);
    return answer ? answer->dump() : std::string("refused");
  };
  EXPECT_EQ(batch_answer(), "null"); // nothing registered, no state
  auto batch = std::make_shared<ImportBatch>();
  app.manage(batch);
  EXPECT_EQ(batch_answer(), "null");
  {
    // The inner block ends this guard before the command reads the same batch.
    auto held = batch->lock_import_batch();
    // One file taken out of four makes the current position 2. The queued entry's title is its
    // file name without the extension.
    held->taken = 1;
    held->total = 4;
    held->wait_reason = BatchWait::Recording;
    held->queue = {{11, {.path = "/imports/standup.m4a", .companion = std::nullopt, .replaces = {}}}};
  }
  EXPECT_EQ(batch_answer(),
            R"({"position":2,"queued":[{"fileName":"standup.m4a","id":11,"title":"standup"}],)"
            R"("total":4,"waiting":"recording"})");
}

} // namespace
} // namespace vorma::app::engine
