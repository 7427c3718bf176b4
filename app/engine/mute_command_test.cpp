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
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::engine {
namespace {

using settings::testing::SettingsCommandTest;

// Records the mutes it is asked for.
class MuteRecordingEngine final : public NullSpeechEngine {
public:
  void set_source_muted(Lane lane, bool muted) override {
    std::lock_guard lock(mutex);
    calls.emplace_back(lane, muted);
  }
  std::mutex mutex;
  std::vector<std::pair<Lane, bool>> calls;
};

TEST_F(SettingsCommandTest, SetMutedNamesTheSourceAndAnswersNullEvenForAnUnknownOne) {
  vorma::testing::LogCapture logs;
  const auto set_muted = [&](std::string source, bool muted) {
    auto answer = run(engine_set_muted_command, "engine_set_muted",
                      Json{{"source", std::move(source)}, {"muted", muted}});
    EXPECT_TRUE(answer);
    return answer ? answer->dump() : std::string("refused");
  };
  EXPECT_EQ(set_muted("microphone", true), "null"); // no engine yet: nothing to mute

  auto engine = std::make_shared<MuteRecordingEngine>();
  app.manage<SpeechEngine>(engine);
  EXPECT_EQ(set_muted("microphone", true), "null");
  EXPECT_EQ(set_muted("system", false), "null");
  EXPECT_EQ(set_muted("speakers", true), "null");
  EXPECT_EQ(engine->calls,
            (std::vector<std::pair<Lane, bool>>{{Lane::Mic, true}, {Lane::System, false}}));
  EXPECT_TRUE(logs.contains("engine_set_muted: unknown source 'speakers'"));

  EXPECT_FALSE(run(engine_set_muted_command, "engine_set_muted", Json{{"source", "system"}}));
  EXPECT_EQ(engine->calls.size(), 2u);
}

} // namespace
} // namespace vorma::app::engine
