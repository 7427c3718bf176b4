// A question asked outside a meeting through everything real below the
// assistant: the hold-to-talk commands, the host's gate and the companion
// listener, the live ear, dictation's listen session on its driver with the
// fixture models, and the test PulseAudio daemon's microphone, fed a tone
// (the fixture voice activity model hears speech in it). The assistant
// itself is the recording stand-in, which writes down the question asked.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/agent_window/ears/companion.h"
#include "app/agent_window/ears/question_mic.h"
#include "app/agent_window/testing/recording_assistant.h"
#include "app/agent_window/window/parts.h"
#include "app/audio_capture/device_commands.h"
#include "app/dictation/dictation_driver.h"
#include "app/dictation/listen_session.h"
#include "app/dictation/testing/fixture_dictation_models.h"
#include "platform/audio/audio_system.h"
#include "platform/audio/testing/pulse_test_env.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/prerequisite.h"
#include "vorma-core/thread.h"

namespace vorma::app::agent_window {
namespace {

using namespace std::chrono_literals;
using vorma::audio::testing::PulseTestEnv;
using vorma::audio::testing::TonePlayer;

// Long enough for any healthy step; only a fault reaches it.
constexpr auto kPatience = 60s;

class QuestionThroughDictation : public testing::AssistantCommandTest {
protected:
  void SetUp() override {
    env = PulseTestEnv::find();
    if (!env) VORMA_SKIP_MISSING("no test PulseAudio server (tests/services/start-pulse.sh)");
    auto audio = vorma::audio::connect_pulse("vorma-tests");
    ASSERT_TRUE(audio) << audio.error().message;
    app.manage(std::make_shared<audio_capture::AudioSystemHolder>(*audio));
    app.manage(std::make_shared<dictation::ListenSessionRequester>());
    app.manage<WindowParts>(std::make_shared<WindowParts>());
    state->assistant = AssistantHost::create(
        std::make_shared<NoDictationRefusal>(), {true, true},
        [this](auto, auto) { return assistant; }, make_companion_listener(app));
    start_driver();
    set_up_assistant("Ada");
  }
  void TearDown() override { dictation::stop_dictation_driver(app); }

  void start_driver() {
    auto models = dictation::testing::fixture_dictation_models();
    ASSERT_TRUE(models);
    auto [commands, inbox] = channel::make_bounded<vorma::engine::DictationCommandPtr>(
        vorma::engine::kDictationChannelCapacity);
    auto body = std::make_shared<std::pair<channel::Receiver<vorma::engine::DictationCommandPtr>,
                                           vorma::engine::DictationModels>>(std::move(inbox),
                                                                            std::move(*models));
    auto thread = NamedThread::spawn("dictation-driver", [this, body] {
      dictation::run_dictation_driver(app, std::move(body->first), std::move(body->second));
    });
    ASSERT_TRUE(thread);
    dictation::install_dictation_driver(app, dictation::DriverHandle(std::move(*thread),
                                                                     std::move(commands),
                                                                     inference::AsrVariant::V3));
  }
  bool wait_for_log(const vorma::testing::LogCapture& logs, std::string_view text) {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (!logs.contains(text)) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  std::optional<PulseTestEnv> env;
};

TEST_F(QuestionThroughDictation, WhatTheMicrophoneHeardDuringTheHoldIsAsked) {
  vorma::testing::LogCapture logs;
  const auto started = dispatch("agent_listen_start", Json::object(), "agent-ear");
  ASSERT_TRUE(started.ok) << started.value.dump();
  ASSERT_TRUE(wait_for_log(logs, "[listen] microphone open in"));
  {
    // Speech for a second and a half, then a pause before the release.
    TonePlayer tone(env->mic_feed_sink, 437.0, 1.5);
    std::this_thread::sleep_for(2500ms);
  }
  const auto asked = dispatch("agent_listen_stop", Json::object(), "agent-ear");
  ASSERT_TRUE(asked.ok) << asked.value.dump();
  ASSERT_TRUE(assistant->last_ask);
  EXPECT_FALSE(assistant->last_ask->question.empty());
  EXPECT_TRUE(assistant->last_ask->held);
  EXPECT_TRUE(logs.contains("[listen] session closed after"));
  EXPECT_FALSE(window_parts(app)->listening->mic->is_listening());
}

} // namespace
} // namespace vorma::app::agent_window
