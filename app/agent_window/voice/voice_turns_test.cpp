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
#include "app/agent_window/voice/testing/scripted_kind.h"
#include "app/agent_window/voice/voices.h"
#include "app/agent_window/windows_host.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "platform/audio/testing/pulse_test_env.h"
#include "platform/audio/testing/sink_recording.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/prerequisite.h"
#include "vorma-core/testing/temp_dir.h"
#include "vorma-inference/tts/testing/pack_fixture.h"

namespace vorma::app::agent_window {
namespace {

using testing::answered;
using testing::FakeDevice;
using testing::FakeRuns;
using testing::FakeSynthesizer;
using testing::RecordedEvents;
using testing::ScriptedKind;
using testing::TaskThreads;
namespace step = testing::step;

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
  // Overheard in a meeting: addressed, and not cued.
  Result<TurnState> ask_overheard(std::string question) {
    AskRequest ask{profile, std::move(question)};
    ask.addressed = RequestAsker{.label = "Ana", .channel = AskerChannel::Call};
    return controller->ask_assistant(app, ask);
  }
  // The settlement lines logged since the last `logs.clear()`.
  std::vector<std::string> settlement_lines() const {
    std::vector<std::string> out;
    for (const auto& line : logs.lines())
      if (line.target == "agent_window::voice::handover") out.push_back(line.message);
    return out;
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

// The settlement of answers the stand-in agent wrote: one with no spoken
// part is read and says why; an overheard one whose spoken part was still
// open when the run ended is held, and said once the user asks to hear it.
TEST_F(StandInVoiceTest, TheSettlementReadsOrHoldsWhatTheAgentWrote) {
  struct Case {
    const char* name;
    bool overheard;
    std::string text;
    std::optional<SpeechHold> speech;
    std::string log;
    std::optional<std::string> said_on_request;
  };
  const Case cases[] = {
      {"no spoken part", false, "It is three.", SpeechHold::NoSpokenPart,
       "agent turn settled (Asked, Answered): read, not spoken: it wrote no spoken part",
       std::nullopt},
      {"overheard, spoken part left open", true, "<spoken>It is three.", SpeechHold::Held,
       "agent turn settled (Addressed, Answered): spoken part held until the user asks to hear "
       "it",
       "It is three."},
  };
  int index = 0;
  for (const auto& c : cases) {
    const std::string id = "turn-" + std::to_string(++index);
    logs.clear();
    agent.scenario("claude", {step::message(), step::text(c.text), step::result()});
    ASSERT_TRUE(c.overheard ? ask_overheard("Ada, what time is it?")
                            : ask_aloud("What time is it?"))
        << c.name;
    ASSERT_TRUE(settled(id)) << c.name;
    ASSERT_TRUE(idle()) << c.name;
    tasks.join();
    EXPECT_EQ(events->last_of(id)->speech, c.speech) << c.name;
    EXPECT_EQ(settlement_lines(), std::vector<std::string>{c.log}) << c.name;
    EXPECT_EQ(device->opened_count(), 0) << c.name;

    controller->hear_held_answer(app, id);
    tasks.join();
    EXPECT_EQ(events->last_of(id)->said, c.said_on_request) << c.name;
  }
}

// The program's own voice: the fixture pack's synthesizer (its voice also
// under the default voice's name) played on the test sound server's sink,
// heard through the sink's monitor.
class StandInVoiceOnSinkTest : public StandInVoiceTest {
protected:
  void SetUp() override {
    env = audio::testing::PulseTestEnv::find();
    if (!env) VORMA_SKIP_MISSING("no test PulseAudio server (tests/services/start-pulse.sh)");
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

// What the settlement makes of a spoken part that no stream voiced while
// the answer was written, by how the question came and what the voice can do.
TEST_F(VoiceTurnsTest, TheSettlementSaysHoldsOrReadsASpokenPartNothingVoicedYet) {
  struct Case {
    const char* name;
    bool overheard = false;  // addressed in the meeting (not cued), else held to talk (cued)
    bool hearing = false;    // a recording would hear the voice
    bool streamed = false;   // the spoken part came in pieces while written
    bool superseded = false; // another voicing took the current-request entry first
    std::optional<std::string> spoken = "It is three.";
    std::optional<SpeechHold> speech{};
    std::string log;
    std::vector<std::string> said{};
    bool reply_window = false; // the asker may answer back without the name
  };
  const Case cases[] = {
      {.name = "no spoken part",
       .spoken = std::nullopt,
       .speech = SpeechHold::NoSpokenPart,
       .log = "agent turn settled (Asked, Answered): read, not spoken: it wrote no spoken part",
       .reply_window = true},
      {.name = "cued, a recording would hear it",
       .hearing = true,
       .speech = SpeechHold::Refused,
       .log = "agent turn settled (Asked, Answered): read, not spoken: the recogniser would hear "
              "it",
       .reply_window = true},
      {.name = "overheard, a recording would hear it",
       .overheard = true,
       .hearing = true,
       .streamed = true,
       .speech = SpeechHold::Refused,
       .log = "agent turn settled (Addressed, Answered): read, not spoken: the recogniser would "
              "hear it",
       .reply_window = true},
      {.name = "cued",
       .log = "agent turn settled (Asked, Answered): spoken now",
       .said = {"It is three."}},
      {.name = "not cued",
       .overheard = true,
       .speech = SpeechHold::Held,
       .log = "agent turn settled (Addressed, Answered): spoken part held until the user asks "
              "to hear it"},
      {.name = "superseded",
       .superseded = true,
       .log = "agent turn settled (Asked, Answered): cut or not heard"},
  };
  int index = 0;
  for (const auto& c : cases) {
    const std::string id = "turn-" + std::to_string(++index);
    hearing = c.hearing;
    const std::size_t before = synthesizer->texts().size();
    logs.clear();
    kind->script = [&c](ProgressSink& progress) {
      if (!c.streamed) return;
      progress.voice_spoken_piece(*c.spoken);
      progress.voice_spoken_closed();
    };
    kind->after_run = [&] {
      if (!c.superseded) return;
      std::lock_guard lock(core().speech->mutex);
      core().speech->current = WorkedOnVoice{"turn-99", TurnKind::Asked, nullptr, nullptr, true};
    };
    ASSERT_TRUE(c.overheard ? ask_overheard("Ada, what time is it?")
                            : ask_aloud("What time is it?"))
        << c.name;
    ASSERT_TRUE(runs->wait_started(index)) << c.name;
    runs->finish(id, answered("It is three.", c.spoken));
    ASSERT_TRUE(settled(id)) << c.name;
    ASSERT_TRUE(idle()) << c.name;
    tasks.join();
    const auto turn = events->last_of(id);
    ASSERT_TRUE(turn) << c.name;
    EXPECT_EQ(turn->speech, c.speech) << c.name;
    EXPECT_EQ(settlement_lines(), std::vector<std::string>{c.log}) << c.name;
    const std::vector<std::string> texts = synthesizer->texts();
    EXPECT_EQ(std::vector<std::string>(texts.begin() + before, texts.end()), c.said) << c.name;
    EXPECT_EQ(turn->said, c.said.empty() ? std::nullopt : std::optional(c.said.front())) << c.name;
    const bool held = speech_view(*core().speech, nullptr).held_turn == id;
    EXPECT_EQ(held, c.speech == SpeechHold::Held) << c.name;
    const auto windows = kind->reply_windows();
    EXPECT_EQ(!windows.empty() && windows.back().id == id, c.reply_window) << c.name;
  }
  kind->script = nullptr;
  kind->after_run = nullptr;
}

// Overheard in a meeting, an answer whose spoken part came only with the
// answer is held; the user's hear request says it once the turn has ended.
TEST_F(VoiceTurnsTest, AnOverheardAnswerIsHeldAndSaidOnRequest) {
  ASSERT_TRUE(ask_overheard("Ada, what time is it?"));
  ASSERT_TRUE(runs->wait_started(1));
  runs->finish("turn-1", answered("It is three.", "It is three."));
  ASSERT_TRUE(settled("turn-1"));
  ASSERT_TRUE(idle());
  EXPECT_EQ(events->last_of("turn-1")->speech, SpeechHold::Held);
  EXPECT_EQ(speech_view(*core().speech, nullptr).held_turn, "turn-1");
  EXPECT_TRUE(synthesizer->texts().empty());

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
// spoken part is complete, while the turn still works.
TEST_F(VoiceTurnsTest, AnOverheardAnswerIsSaidOnceItsSpokenPartIsComplete) {
  kind->script = [](ProgressSink& progress) {
    progress.voice_spoken_piece("It is three.");
    progress.voice_spoken_closed();
  };
  ASSERT_TRUE(ask_overheard("Ada, what time is it?"));
  ASSERT_TRUE(runs->wait_started(1));
  ASSERT_TRUE(device->wait_for_samples(300)); // said before the turn ends
  runs->finish("turn-1", answered("It is three.", "It is three."));
  ASSERT_TRUE(settled("turn-1"));
  ASSERT_TRUE(idle());
  tasks.join();
  const auto turn = events->last_of("turn-1");
  EXPECT_EQ(turn->said, "It is three.");
  EXPECT_EQ(turn->speech, std::nullopt);
  EXPECT_EQ(speech_view(*core().speech, nullptr).again_turn, "turn-1");
  EXPECT_EQ(synthesizer->texts(), (std::vector<std::string>{"It is three."}));
  // Heard to its end: the asker may answer back, once the voice is done.
  const auto windows = kind->reply_windows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows.front().said, "It is three.");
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
