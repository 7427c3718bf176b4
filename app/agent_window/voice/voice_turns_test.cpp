// The voice of whole turns through the windows' controller: a streamed
// spoken part said while the answer is still written (the stand-in agent as
// `claude`), refused during a live capture, held for the user and said on
// request, queued behind a running turn, stopped, and said again.
#include <gtest/gtest.h>

#include <future>

#include "app/agent_window/host/testing/fake_turns.h"
#include "app/agent_window/runner/testing/stand_in_agent.h"
#include "app/agent_window/speech_synthesizer_factory.h"
#include "app/agent_window/voice/hear.h"
#include "app/agent_window/voice/output.h"
#include "app/agent_window/voice/refusal.h"
#include "app/agent_window/voice/speech_state.h"
#include "app/agent_window/voice/testing/fake_voice.h"
#include "app/agent_window/voice/voices.h"
#include "app/agent_window/windows_host.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "platform/audio/testing/pulse_test_env.h"
#include "platform/audio/testing/sink_recording.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"
#include "vorma-inference/tts/testing/pack_fixture.h"

namespace vorma::app::agent_window {
namespace {

using testing::answered;
using testing::FakeDevice;
using testing::FakeRuns;
using testing::FakeSynthesizer;
using testing::RecordedEvents;
using testing::TaskThreads;
namespace step = testing::step;

// A question's turns over the fake runs; `script` plays the run's progress
// before the run waits for the test.
class ScriptedKind final : public TurnHost {
public:
  ScriptedKind(AppHandle& app, std::shared_ptr<RecordedEvents> events, FakeRuns& runs)
      : app_(app), events_(std::move(events)), runs_(runs) {}

  std::function<void(ProgressSink&)> script;

  void turn_changed(const AgentTurn& turn) override { events_->turn(app_, turn); }
  void state_changed(const TurnState& state, std::uint64_t changes) override {
    events_->state(app_, {state, changes});
  }
  void refresh() override {}
  std::string backend() const override { return "claudeCode"; }
  TurnAnswer start_run(const TurnRequest& request, bool, ProgressSink& progress) override {
    if (script) script(progress);
    return runs_.run(request, progress);
  }
  bool speaks() const override { return true; }
  void open_reply_window(const AgentTurn&) override {}
  void turn_settled(const AgentTurn& turn) override { events_->settled(turn); }
  LendAnswer lend(const TurnRequest&) override { return {}; }

private:
  AppHandle& app_;
  std::shared_ptr<RecordedEvents> events_;
  FakeRuns& runs_;
};

HeldToTalk held_now() {
  HeldToTalk held;
  held.heard = std::chrono::steady_clock::now();
  return held;
}

class VoiceTurnsTest : public ::testing::Test {
protected:
  explicit VoiceTurnsTest(bool scripted = true) {
    profile.workspace_id = "ws-1";
    profile.name = "Ada";
    profile.dir = workspace.path().string();
    AssistantCore::Parts parts;
    parts.events = events;
    parts.start_task = [this](AppHandle&, std::function<void()> task) {
      tasks.starter()(std::move(task));
    };
    if (scripted)
      parts.make_kind = [this](AppHandle&, const settings::AgentProfile&,
                               std::optional<ReplyTicket>) { return kind; };
    else
      parts.run_environment = [this](AppHandle&) { return agent.environment(scratch.path()); };
    controller = std::make_shared<AssistantWindows>(std::make_shared<WakeSignal>(), parts);
    auto voice = controller->window_parts()->voice;
    voice->configure(
        [this]() -> Result<std::shared_ptr<inference::tts::SpeechSynthesizer>> {
          return synthesizer;
        },
        testing::fake_opener(device));
    voice->set_pack_finder([] { return std::filesystem::path("pack"); });
    voice->heard_check().set([this] { return hearing.load(); });
    runs = std::make_unique<FakeRuns>(core().run);
    kind = std::make_shared<ScriptedKind>(app, events, *runs);
  }
  ~VoiceTurnsTest() override {
    controller->quit();
    runs->release_all();
    tasks.join();
  }

  TurnCore& core() { return *controller->core(); }
  Result<TurnState> ask_aloud(std::string question) {
    return controller->ask_assistant(app, {profile, std::move(question), held_now()});
  }
  // A scripted kind records its settled turns; the program's kind only
  // publishes the turn's last record.
  bool settled(const std::string& id) {
    return events->wait_for([&](const RecordedEvents::Log& log) {
      for (const auto& turn : log.settled)
        if (turn.id == id) return true;
      for (const auto& turn : log.turns)
        if (turn.id == id && turn.status != TurnStatus::Queued &&
            turn.status != TurnStatus::Working)
          return true;
      return false;
    });
  }
  bool idle() {
    return events->wait_for([](const RecordedEvents::Log& log) {
      return !log.states.empty() && !log.states.back().state.busy();
    });
  }
  bool shows(const std::string& id, const std::function<bool(const AgentTurn&)>& done) {
    return events->wait_for([&](const RecordedEvents::Log& log) {
      for (auto it = log.turns.rbegin(); it != log.turns.rend(); ++it)
        if (it->id == id) return done(*it);
      return false;
    });
  }

  ::vorma::testing::LogCapture logs;
  testing::StandInAgent agent;
  vorma::testing::TempFolder workspace{"vorma-voice-ws"};
  vorma::testing::TempFolder scratch{"vorma-voice-tmp"};
  settings::AgentProfile profile;
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  std::shared_ptr<RecordedEvents> events = std::make_shared<RecordedEvents>();
  std::shared_ptr<FakeSynthesizer> synthesizer = std::make_shared<FakeSynthesizer>();
  std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
  std::atomic<bool> hearing{false};
  TaskThreads tasks;
  std::shared_ptr<AssistantWindows> controller;
  std::unique_ptr<FakeRuns> runs;
  std::shared_ptr<ScriptedKind> kind;
};

class StandInVoiceTest : public VoiceTurnsTest {
protected:
  StandInVoiceTest() : VoiceTurnsTest(/*scripted=*/false) {
    profile.tools = {settings::WorkspaceTool::Bash};
    profile.commands_need_confirmation = true;
  }
};

// The spoken part sounds while the agent still works: here it waits for a
// permission answer after writing it.
TEST_F(StandInVoiceTest, AStreamedSpokenPartIsSaidWhileTheTurnIsStillWriting) {
  agent.scenario("claude",
                 {step::message(), step::text("<spoken>It is three. It is late.</spoken>"),
                  step::ask("req-1", "ls -la"), step::text("The clock says three."),
                  step::result()});
  ASSERT_TRUE(ask_aloud("What time is it?"));
  ASSERT_TRUE(device->wait_for_samples(600));
  ASSERT_TRUE(shows("turn-1", [](const AgentTurn& turn) {
    return turn.status == TurnStatus::Working && turn.said == "It is three. It is late.";
  }));
  bool voiced_while_working = false;
  for (const auto& turn : events->log().turns)
    if (turn.status == TurnStatus::Working && turn.voicing == TurnVoicing{0, 12})
      voiced_while_working = true;
  EXPECT_TRUE(voiced_while_working);
  EXPECT_EQ(controller->turn_state(), TurnState::working(TurnKind::Asked));

  const std::optional<ConsentRequest> asked = events->wait_for_ask();
  ASSERT_TRUE(asked);
  ASSERT_TRUE(controller->decide(app, asked->id, "allow"));
  ASSERT_TRUE(settled("turn-1"));
  ASSERT_TRUE(idle());
  const auto turn = events->last_of("turn-1");
  ASSERT_TRUE(turn);
  EXPECT_EQ(turn->status, TurnStatus::Answered);
  EXPECT_EQ(turn->spoken, "It is three. It is late.");
  EXPECT_EQ(turn->said, "It is three. It is late.");
  EXPECT_EQ(turn->voicing, std::nullopt);
  EXPECT_EQ(turn->speech, std::nullopt);
  EXPECT_EQ(device->opened_count(), 1);
}

TEST_F(StandInVoiceTest, DuringALiveCaptureTheSpokenPartIsRefusedAndSaysSo) {
  hearing = true;
  agent.scenario(
      "claude",
      {step::message(), step::text("<spoken>It is three.</spoken>It is three."), step::result()});
  ASSERT_TRUE(ask_aloud("What time is it?"));
  ASSERT_TRUE(settled("turn-1"));
  ASSERT_TRUE(idle());
  const auto turn = events->last_of("turn-1");
  ASSERT_TRUE(turn);
  EXPECT_EQ(turn->speech, SpeechHold::Refused);
  EXPECT_EQ(turn->said, std::nullopt);
  EXPECT_EQ(device->opened_count(), 0);
  EXPECT_TRUE(logs.contains(
      "agent voice: Speech is unavailable here because vorma would transcribe its own voice."));
}

// The program's own voice: the fixture pack's synthesizer (its voice also
// under the default voice's name) played on the test sound server's sink,
// heard through the sink's monitor.
class StandInVoiceOnSinkTest : public StandInVoiceTest {
protected:
  void SetUp() override {
    env = audio::testing::PulseTestEnv::find();
    if (!env) GTEST_SKIP() << "no test PulseAudio server (tests/services/start-pulse.sh)";
    auto system = audio::connect_pulse("vorma-tests");
    ASSERT_TRUE(system) << system.error().message;
    audio_system = *system;
    std::filesystem::copy_file(pack.file("voices/ash.safetensors"),
                               pack.file("voices/" + std::string(kDefaultVoice) + ".safetensors"));
    std::filesystem::create_directory_symlink(pack.dir(), models.path() / "pocket-tts-english-3");
    auto voice = controller->window_parts()->voice;
    voice->configure(speech_synthesizer_factory(models.path()),
                     default_output_opener(audio_system));
    voice->set_pack_finder([dir = models.path()] { return voice_pack_dir(dir); });
  }

  static constexpr std::uint32_t kRate = 24000; // the fixture synthesizer's
  std::optional<audio::testing::PulseTestEnv> env;
  std::shared_ptr<audio::AudioSystem> audio_system;
  inference::tts::testing::PackFixture pack;
  vorma::testing::TempFolder models{"vorma-voice-models"};
};

// Said while the agent still waits for the user's answer to its ask.
TEST_F(StandInVoiceOnSinkTest, AStreamedSpokenPartSoundsOnTheSinkWhileTheTurnStillWrites) {
  auto recording =
      audio::testing::SinkRecording::start(*audio_system, env->system_sink + ".monitor", kRate);
  ASSERT_TRUE(recording) << recording.error().message;
  agent.scenario("claude",
                 {step::message(), step::text("<spoken>Hello, how are you?</spoken>"),
                  step::ask("req-1", "ls -la"), step::text("Fine, thanks."), step::result()});
  const std::size_t before = (*recording)->size();
  ASSERT_TRUE(ask_aloud("How are you?"));
  ASSERT_TRUE(shows("turn-1", [](const AgentTurn& turn) {
    return turn.status == TurnStatus::Working && turn.said == "Hello, how are you?";
  }));
  // The monitor trails the sink: half a second more.
  (*recording)->wait_for((*recording)->size() + kRate / 2);
  const std::vector<float> heard = (*recording)->samples();
  EXPECT_GT(audio::testing::loudest_tone(heard, before, 440.0, kRate).power, 0.005)
      << "the fixture voice's tone was not heard on the sink";
  EXPECT_EQ(controller->turn_state(), TurnState::working(TurnKind::Asked));

  const std::optional<ConsentRequest> asked = events->wait_for_ask();
  ASSERT_TRUE(asked);
  ASSERT_TRUE(controller->decide(app, asked->id, "allow"));
  ASSERT_TRUE(settled("turn-1"));
  EXPECT_EQ(events->last_of("turn-1")->status, TurnStatus::Answered);
  EXPECT_EQ(events->last_of("turn-1")->said, "Hello, how are you?");
}

// Overheard in a meeting, the answer waits while the recording would hear
// it; the user's hear request says it once the turn has ended.
TEST_F(VoiceTurnsTest, AnOverheardAnswerIsHeldDuringACaptureAndSaidOnRequest) {
  hearing = true;
  kind->script = [](ProgressSink& progress) {
    progress.voice_spoken_piece("It is three.");
    progress.voice_spoken_closed();
  };
  AskRequest ask{profile, "Ada, what time is it?"};
  ask.addressed = RequestAsker{.label = "Ana", .channel = AskerChannel::Call};
  ASSERT_TRUE(controller->ask_assistant(app, ask));
  ASSERT_TRUE(runs->wait_started(1));
  runs->finish("turn-1", answered("It is three.", "It is three."));
  ASSERT_TRUE(settled("turn-1"));
  ASSERT_TRUE(idle());
  EXPECT_EQ(events->last_of("turn-1")->speech, SpeechHold::Held);
  EXPECT_EQ(speech_view(*core().speech, nullptr).held_turn, "turn-1");
  EXPECT_TRUE(synthesizer->texts().empty());

  hearing = false;
  controller->hear_held_answer(app, "turn-1");
  ASSERT_TRUE(shows("turn-1", [](const AgentTurn& turn) { return turn.said == "It is three."; }));
  tasks.join();
  EXPECT_EQ(events->last_of("turn-1")->speech, std::nullopt);
  EXPECT_EQ(synthesizer->texts(), (std::vector<std::string>{"It is three."}));
  const SpeechView view = speech_view(*core().speech, nullptr);
  EXPECT_EQ(view.held_turn, std::nullopt);
  EXPECT_EQ(view.again_turn, "turn-1");
  // Nothing held any more: a second request does nothing.
  controller->hear_held_answer(app, "turn-1");
  controller->hear_held_answer(app, "turn-7");
  tasks.join();
  EXPECT_EQ(synthesizer->texts().size(), 1u);
}

// With no recording to hear it, an overheard answer is said as soon as its
// spoken part is complete; one that never streamed is said once it settles.
TEST_F(VoiceTurnsTest, AnOverheardAnswerIsSaidOnceItsSpokenPartIsCompleteOrTheTurnSettles) {
  for (const bool streamed : {true, false}) {
    kind->script = [streamed](ProgressSink& progress) {
      if (!streamed) return;
      progress.voice_spoken_piece("It is three.");
      progress.voice_spoken_closed();
    };
    const std::string id = streamed ? "turn-1" : "turn-2";
    AskRequest ask{profile, "Ada, what time is it?"};
    ask.addressed = RequestAsker{.label = "Ana", .channel = AskerChannel::Call};
    ASSERT_TRUE(controller->ask_assistant(app, ask));
    ASSERT_TRUE(runs->wait_started(streamed ? 1 : 2));
    if (streamed) {
      ASSERT_TRUE(device->wait_for_samples(300)); // said before the turn ends
    }
    runs->finish(id, answered("It is three.", "It is three."));
    ASSERT_TRUE(settled(id));
    ASSERT_TRUE(idle());
    tasks.join();
    const auto turn = events->last_of(id);
    EXPECT_EQ(turn->said, "It is three.") << id;
    EXPECT_EQ(turn->speech, std::nullopt) << id;
    EXPECT_EQ(speech_view(*core().speech, nullptr).again_turn, id);
  }
  EXPECT_EQ(synthesizer->texts(), (std::vector<std::string>{"It is three.", "It is three."}));
}

KeptAnswer kept_answer(std::string id, std::string spoken) {
  AgentTurn turn = new_turn({.id = std::move(id), .question = "q", .kind = TurnKind::Addressed},
                            TurnStatus::Answered, spoken, "claudeCode");
  turn.spoken = std::move(spoken);
  turn.speech = SpeechHold::Held;
  return {turn, 0};
}

// While a turn runs, a hear request goes first in the queue: a voicing that
// waited is replaced, the waiting questions keep their places.
TEST_F(VoiceTurnsTest, AHearRequestWhileATurnRunsGoesFirstInTheQueue) {
  ASSERT_TRUE(controller->ask_assistant(app, {profile, "First?"}));
  ASSERT_TRUE(runs->wait_started(1));
  ASSERT_TRUE(controller->ask_assistant(app, {profile, "Second?"}));
  for (const char* id : {"turn-8", "turn-9"}) {
    {
      std::lock_guard lock(core().speech->mutex);
      core().speech->held = kept_answer(id, std::string("It is ") + id + ".");
    }
    controller->hear_held_answer(app, id);
    EXPECT_EQ(events->log().states.back().state, TurnState::running(TurnKind::Asked, 2)) << id;
    EXPECT_EQ(latch_heard_text(*core().speech), id);
  }
  EXPECT_EQ(core().slot.waiting(), 2u);

  runs->finish("turn-1", answered("One."));
  ASSERT_TRUE(runs->wait_started(2));
  // The voicing ran before the question that waited.
  EXPECT_EQ(synthesizer->texts(), (std::vector<std::string>{"It is turn-9."}));
  EXPECT_EQ(runs->started().back().id, "turn-2");
  runs->finish("turn-2", answered("Two."));
  ASSERT_TRUE(settled("turn-2"));
}

TEST_F(VoiceTurnsTest, AStopWhileTheVoiceSpeaksKeepsWhatWasSaidOnTheStoppedTurn) {
  std::promise<void> second_playing;
  std::promise<void> stopped;
  auto stopped_future = stopped.get_future().share();
  synthesizer->before_block = [&](const std::string& text, std::size_t block) {
    if (text == "It is two." && block == 0) {
      second_playing.set_value();
      stopped_future.wait();
    }
  };
  kind->script = [](ProgressSink& progress) {
    progress.voice_spoken_piece("It is one. It is two. It is three.");
  };
  ASSERT_TRUE(ask_aloud("Count."));
  second_playing.get_future().wait();
  EXPECT_EQ(controller->speaking_turn(), "turn-1");
  controller->stop_current_turn(app);
  EXPECT_EQ(events->last_of("turn-1")->status, TurnStatus::Stopped);
  EXPECT_EQ(events->last_of("turn-1")->said, "It is one.");
  stopped.set_value();
  ASSERT_TRUE(shows("turn-1", [](const AgentTurn& turn) {
    return turn.status == TurnStatus::Stopped && turn.said == "It is one.\u2026";
  }));
  tasks.join();
  EXPECT_EQ(device->halted_count(), 1);
  EXPECT_EQ(controller->speaking_turn(), std::nullopt);
}

TEST_F(VoiceTurnsTest, TheAnswerLastSpokenCanBeSaidAgainUnlessAVoiceOrAnAnswerIsUnderWay) {
  kind->script = [](ProgressSink& progress) {
    progress.voice_spoken_piece("It is three.");
    progress.voice_spoken_closed();
  };
  ASSERT_TRUE(ask_aloud("What time is it?"));
  ASSERT_TRUE(runs->wait_started(1));
  // Working: neither a replay nor a one-off say (the streamed voice may already be playing).
  const std::string refusal = controller->say_again(app, "turn-1").error().message;
  EXPECT_TRUE(refusal == kAnswerUnderWay || refusal == kVoiceAlreadyPlaying) << refusal;
  EXPECT_EQ(controller->say_with_voice("Hello there.", "tovi").error().message, kAnswerUnderWay);
  runs->finish("turn-1", answered("It is three.", "It is three."));
  ASSERT_TRUE(settled("turn-1"));
  ASSERT_TRUE(idle());
  tasks.join();
  EXPECT_EQ(speech_view(*core().speech, nullptr).again_turn, "turn-1");
  EXPECT_EQ(controller->say_again(app, "turn-5").error().message, kCannotSayAgain);

  std::promise<void> replaying;
  std::promise<void> checked;
  auto checked_future = checked.get_future().share();
  synthesizer->before_block = [&](const std::string&, std::size_t block) {
    if (block != 0) return;
    replaying.set_value();
    checked_future.wait();
  };
  ASSERT_TRUE(controller->say_again(app, "turn-1"));
  replaying.get_future().wait();
  EXPECT_EQ(controller->say_again(app, "turn-1").error().message, kVoiceAlreadyPlaying);
  EXPECT_EQ(controller->say_with_voice("Hello there.", "tovi").error().message,
            kVoiceAlreadyPlaying);
  EXPECT_EQ(controller->speaking_turn(), "turn-1");
  checked.set_value();
  tasks.join();
  EXPECT_EQ(synthesizer->texts(), (std::vector<std::string>{"It is three.", "It is three."}));
  EXPECT_EQ(events->last_of("turn-1")->said, "It is three.");
  EXPECT_EQ(events->last_of("turn-1")->status, TurnStatus::Answered);
}

} // namespace
} // namespace vorma::app::agent_window
