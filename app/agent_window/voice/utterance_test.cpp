#include "app/agent_window/voice/utterance.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "app/agent_window/voice/testing/fake_voice.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::agent_window {
namespace {

using testing::FakeDevice;
using testing::FakeSynthesizer;

// What a turn is shown and told while an utterance voices it.
class RecordingTurn final : public UtteranceTurn {
public:
  struct Shown {
    std::optional<TurnVoicing> voicing;
    std::optional<std::string> said;
  };
  std::string voice_name() override { return "tovi"; }
  void publish(const UtteranceRequest& request) override {
    shown.push_back({request.voicing, request.said});
  }
  void store_said(const UtteranceRequest& request) override { stored = request.said; }
  void completed(const UtteranceRequest&) override { ++completions; }

  std::vector<Shown> shown;
  std::optional<std::optional<std::string>> stored;
  int completions = 0;
};

class UtteranceTest : public ::testing::Test {
protected:
  UtteranceRequest request(std::string text, UtteranceCue cue = UtteranceCue::Settle) {
    return {.text = std::move(text),
            .turn_id = "turn-1",
            .cue = cue,
            .reference = std::chrono::steady_clock::now(),
            .turn = turn,
            .runtime = runtime};
  }
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const auto& line : logs.lines())
      if (line.level == log::Level::Warn && line.target == "agent_window::voice::utterance")
        out.push_back(line.message);
    return out;
  }

  ::vorma::testing::LogCapture logs;
  std::shared_ptr<FakeSynthesizer> synthesizer = std::make_shared<FakeSynthesizer>();
  std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
  std::shared_ptr<std::atomic<bool>> hearing = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<VoiceRuntime> runtime = testing::fake_runtime(synthesizer, device, hearing);
  std::shared_ptr<RecordingTurn> turn = std::make_shared<RecordingTurn>();
};

TEST_F(UtteranceTest, ASaidTurnShowsItsVoicingThenTheSaidTextAndReportsCompletion) {
  auto said = request("  It is one. It is two.");
  utterance_task(said);
  EXPECT_EQ(said.said, "It is one. It is two.");
  EXPECT_EQ(turn->stored, std::optional<std::string>("It is one. It is two."));
  EXPECT_EQ(turn->completions, 1);
  ASSERT_EQ(turn->shown.size(), 5u);
  // Offsets are UTF-16 units into the trimmed text.
  EXPECT_EQ(turn->shown[0].voicing, (TurnVoicing{0, 10}));
  EXPECT_EQ(turn->shown[1].voicing, (TurnVoicing{10, 10}));
  EXPECT_EQ(turn->shown[2].voicing, (TurnVoicing{10, 21}));
  EXPECT_EQ(turn->shown[3].voicing, (TurnVoicing{21, 21}));
  EXPECT_EQ(turn->shown[4].voicing, std::nullopt);
  EXPECT_EQ(turn->shown[4].said, "It is one. It is two.");
  EXPECT_FALSE(said.voicing);
  EXPECT_TRUE(logs.contains("agent voice: first sample "));
  EXPECT_TRUE(logs.contains("after the run started, cue=Settle"));
}

// Refusals are decided before anything plays, in this order: the
// recogniser, the synthesizer, the output.
TEST_F(UtteranceTest, RefusalsComeInOrderSayNothingAndAreLoggedOnce) {
  struct Case {
    const char* name;
    bool hearing;
    bool no_pack;
    bool no_device;
    std::string logged;
  };
  const Case cases[] = {
      {"all three", true, true, true, fmt::format("agent voice: {}", kHeardByRecogniser)},
      {"no pack, no device", false, true, true, fmt::format("agent voice: {}", kNoVoicePack)},
      {"no device", false, false, true, fmt::format("agent voice: {}", kNoAudioOutput)},
  };
  for (const Case& c : cases) {
    logs.clear();
    hearing->store(c.hearing);
    device = std::make_shared<FakeDevice>();
    if (c.no_device) device->refuse = "no sink";
    runtime = std::make_shared<VoiceRuntime>(
        [this,
         no_pack = c.no_pack]() -> Result<std::shared_ptr<inference::tts::SpeechSynthesizer>> {
          if (no_pack) return fail("no voice pack is installed");
          return synthesizer;
        },
        testing::fake_opener(device));
    runtime->heard_check().set([this] { return hearing->load(); });
    turn = std::make_shared<RecordingTurn>();
    auto refused = request("It is one. It is two.");
    utterance_task(refused);
    EXPECT_EQ(refused.said, std::nullopt) << c.name;
    EXPECT_EQ(warnings(), std::vector<std::string>{c.logged}) << c.name;
    EXPECT_EQ(device->opened_count(), 0) << c.name;
    EXPECT_EQ(turn->completions, 0) << c.name;
    EXPECT_TRUE(turn->shown.empty()) << c.name;
  }
}

TEST_F(UtteranceTest, ARefusedReplayKeepsTheTextSaidBefore) {
  hearing->store(true);
  auto replay = request("It is one. It is two.", UtteranceCue::Replayed);
  replay.said = "It is one.";
  utterance_task(replay);
  EXPECT_EQ(replay.said, "It is one.");
  EXPECT_EQ(turn->stored, std::optional<std::string>("It is one."));
  ASSERT_EQ(turn->shown.size(), 1u);
  EXPECT_EQ(turn->shown[0].said, "It is one.");
  EXPECT_EQ(turn->completions, 0);
}

TEST_F(UtteranceTest, AStoppedUtteranceIsCutAndNotReportedComplete) {
  auto stopped = request("It is one. It is two.");
  synthesizer->before_block = [&](const std::string& text, std::size_t block) {
    if (text == "It is two." && block == 0) stopped.cancel->store(true);
  };
  utterance_task(stopped);
  EXPECT_EQ(stopped.said, "It is one.\u2026");
  EXPECT_EQ(turn->completions, 0);
}

TEST(VoiceRuntime, AFailingPackIsLoggedOnceAndAgainOnlyWhenItsErrorChanges) {
  ::vorma::testing::LogCapture logs;
  std::vector<std::string> errors = {"voice pack at /p: bad", "voice pack at /p: bad",
                                     "voice pack at /p: worse"};
  std::size_t calls = 0;
  VoiceRuntime runtime(
      [&]() -> Result<std::shared_ptr<inference::tts::SpeechSynthesizer>> {
        return fail(errors[calls++]);
      },
      {});
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(runtime.synthesizer(), nullptr);
  EXPECT_EQ(calls, 3u); // a failed build is not kept
  std::vector<std::string> lines;
  for (const auto& line : logs.lines())
    if (line.target == "agent_window::voice::lazily") {
      EXPECT_EQ(line.level, log::Level::Info);
      lines.push_back(line.message);
    }
  EXPECT_EQ(lines, (std::vector<std::string>{"agent voice: voice pack at /p: bad",
                                             "agent voice: voice pack at /p: worse"}));
  EXPECT_FALSE(runtime.voice_usable());
}

class SayOnceTest : public UtteranceTest {};

TEST_F(SayOnceTest, SaysTheTextAndCallsStartedOnce) {
  int started = 0;
  auto said = say_once(
      runtime.get(), [] { return false; }, "It is one. It is two.", "zoe", [&] { ++started; });
  EXPECT_TRUE(said) << said.error().message;
  EXPECT_EQ(started, 1);
  EXPECT_EQ(synthesizer->texts(), (std::vector<std::string>{"It is one.", "It is two."}));
  EXPECT_EQ(synthesizer->voices().front(), "zoe");
  EXPECT_FALSE(runtime->one_off_in_progress());
  EXPECT_TRUE(runtime->spoke_within(std::chrono::hours(1)));
}

TEST_F(SayOnceTest, RefusalsReachTheCallerAsSentences) {
  EXPECT_EQ(say_once(nullptr, {}, "Hi there.", "tovi", {}).error().message, kNoVoicePack);

  auto busy = say_once(runtime.get(), [] { return true; }, "Hi there.", "tovi", {});
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().message, kAnswerUnderWay);
  EXPECT_TRUE(synthesizer->texts().empty());
  EXPECT_FALSE(runtime->one_off_in_progress()); // the refused say let its slot go

  hearing->store(true);
  auto heard = say_once(runtime.get(), [] { return false; }, "Hi there.", "tovi", {});
  ASSERT_FALSE(heard);
  EXPECT_EQ(heard.error().message, kHeardByRecogniser);
}

TEST_F(SayOnceTest, ASecondSayWhileOnePlaysIsRefusedAndAnAnswersVoiceEndsTheFirstQuietly) {
  std::promise<void> playing;
  std::promise<void> checked;
  auto checked_future = checked.get_future();
  synthesizer->before_block = [&](const std::string&, std::size_t block) {
    if (block != 0) return;
    playing.set_value();
    checked_future.wait();
  };
  int started = 0;
  auto first = std::async(std::launch::async, [&] {
    return say_once(
        runtime.get(), [] { return false; }, "Hi there.", "tovi", [&] { ++started; });
  });
  playing.get_future().wait();
  auto second = say_once(runtime.get(), [] { return false; }, "Hello you.", "tovi", {});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, kVoiceAlreadyPlaying);
  runtime->cancel_one_off(); // an answer starts to be voiced
  checked.set_value();
  auto said = first.get();
  EXPECT_TRUE(said) << said.error().message;
  EXPECT_EQ(started, 1);
  EXPECT_FALSE(runtime->one_off_in_progress());
}

} // namespace
} // namespace vorma::app::agent_window
