/*
 * Runs the mute command through the settings command fixture, first with no engine registered and
 * then with one that records its calls. The recorded pairs show which lane each source name was
 * mapped to, and an empty record shows that a refusal never reached the engine.
 */
#include "app/engine/mute_command.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/engine/speech_engine.h"
#include "app/settings/testing/command_fixture.h"

namespace vorma::app::engine {
namespace {

using settings::testing::SettingsCommandTest;

// Records the mutes it is asked for.
class MuteRecordingEngine final : public NullSpeechEngine {
public:
  // Overrides the one call these tests look at; the rest comes from NullSpeechEngine.
  void set_source_muted(Lane lane, bool muted) override {
    std::lock_guard lock(mutex);
    calls.emplace_back(lane, muted);
  }
  std::mutex mutex;
  std::vector<std::pair<Lane, bool>> calls;
};

TEST_F(SettingsCommandTest, SetMutedNamesTheSourceAndAnswersNull) {
  const auto set_muted = [&](std::string source, bool muted) {
    auto answer = run(engine_set_muted_command, "engine_set_muted",
                      Json{{"source", std::move(source)}, {"muted", muted}});
    // Folds both outcomes into one string, the JSON text or the error message, so a refusal shows
    // its message in the failed comparison.
    return answer ? answer->dump() : answer.error().message;
  };
  EXPECT_EQ(set_muted("microphone", true), "null"); // no engine yet: nothing to mute

  auto engine = std::make_shared<MuteRecordingEngine>();
  app.manage<SpeechEngine>(engine);
  EXPECT_EQ(set_muted("microphone", true), "null");
  EXPECT_EQ(set_muted("system", false), "null");
  EXPECT_EQ(engine->calls,
            (std::vector<std::pair<Lane, bool>>{{Lane::Mic, true}, {Lane::System, false}}));
}

TEST_F(SettingsCommandTest, SetMutedRefusesAnUnknownSourceAndMutesNothing) {
  auto engine = std::make_shared<MuteRecordingEngine>();
  app.manage<SpeechEngine>(engine);
  // Only the two exact names are sources; near misses are refused too.
  for (const std::string source : {"speakers", "mic", "Microphone", "", "system "}) {
    auto answer = run(engine_set_muted_command, "engine_set_muted",
                      Json{{"source", source}, {"muted", true}});
    ASSERT_FALSE(answer) << source;
    EXPECT_EQ(answer.error().message, "engine_set_muted: unknown source '" + source + "'");
  }
  // The source is valid here but `muted` is missing: the command reads both arguments before it
  // looks for the engine, so nothing is muted.
  EXPECT_FALSE(run(engine_set_muted_command, "engine_set_muted", Json{{"source", "system"}}));
  EXPECT_TRUE(engine->calls.empty());
}

} // namespace
} // namespace vorma::app::engine
