// A turn's voice while the program shuts down, with the program's own task
// starters over a real runtime: a stream that would start once shutdown has
// begun, from the turn's spoken part or from the user's request to hear a
// held one, never runs on the thread that holds the turn's locks, so the
// turn's drive ends and shutdown returns.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "app/agent_window/host/testing/fake_turns.h"
#include "app/agent_window/voice/testing/fake_voice.h"
#include "app/agent_window/voice/testing/scripted_kind.h"
#include "app/agent_window/windows_host.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::agent_window {
namespace {

using testing::answered;
using testing::FakeDevice;
using testing::FakeRuns;
using testing::FakeSynthesizer;
using testing::kPatience;
using testing::RecordedEvents;
using testing::ScriptedKind;

constexpr std::string_view kNotSaid =
    "agent voice: vorma is shutting down, so the answer is not said";

// The assistant as the program builds it: no starter of the test's own, so
// drives and streams go to the runtime's blocking pool.
struct ProgramAssistant {
  ProgramAssistant() {
    profile.workspace_id = "ws-1";
    profile.name = "Ada";
    profile.dir = workspace.path().string();
    AssistantCore::Parts parts;
    parts.events = events;
    parts.make_kind = [this](AppHandle&, const settings::AgentProfile&,
                             std::optional<ReplyTicket>) { return kind; };
    controller = std::make_shared<AssistantWindows>(std::make_shared<WakeSignal>(), parts);
    auto voice = controller->window_parts()->voice;
    voice->configure(
        [this]() -> Result<std::shared_ptr<inference::tts::SpeechSynthesizer>> {
          return synthesizer;
        },
        testing::fake_opener(device));
    voice->set_pack_finder([] { return std::filesystem::path("pack"); });
    voice->heard_check().set([this] { return hearing.load(); });
    runs = std::make_unique<FakeRuns>(controller->core()->run);
    kind = std::make_shared<ScriptedKind>(app, events, *runs);
  }
  ~ProgramAssistant() {
    controller->quit();
    runs->release_all();
  }

  // Waits until shutdown has begun: the pool refuses what it is offered.
  bool wait_shutdown_begun() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (runtime.try_spawn_blocking([] {})) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  bool settled(const std::string& id) {
    return events->wait_for([&](const RecordedEvents::Log& log) {
      for (const auto& turn : log.settled)
        if (turn.id == id) return true;
      return false;
    });
  }

  vorma::testing::TempFolder workspace{"vorma-voice-ws"};
  settings::AgentProfile profile;
  shell::testing::FakeShell shell;
  Runtime runtime{1, 2};
  AppHandle app{shell, runtime};
  std::shared_ptr<RecordedEvents> events = std::make_shared<RecordedEvents>();
  std::shared_ptr<FakeSynthesizer> synthesizer = std::make_shared<FakeSynthesizer>();
  std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
  std::atomic<bool> hearing{false};
  std::shared_ptr<AssistantWindows> controller;
  std::unique_ptr<FakeRuns> runs;
  std::shared_ptr<ScriptedKind> kind;
};

// A step on a thread of its own, waited for with patience. One that hangs
// ends the test program with the hang named, rather than waiting on it for
// ever or leaving a thread behind.
class Background {
public:
  Background(std::shared_ptr<ProgramAssistant> assistant,
             std::function<void(ProgramAssistant&)> step) {
    auto done = std::make_shared<std::promise<void>>();
    done_ = done->get_future();
    thread_ = std::thread([assistant = std::move(assistant), done, step = std::move(step)] {
      step(*assistant);
      done->set_value();
    });
  }
  ~Background() { (void)returned(); }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  bool returned() {
    if (!thread_.joinable()) return returned_;
    returned_ = done_.wait_for(kPatience) == std::future_status::ready;
    if (!returned_) {
      std::fprintf(stderr, "%s: a step still hangs after %lld s\n",
                   ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                   static_cast<long long>(kPatience.count()));
      std::abort();
    }
    thread_.join();
    return returned_;
  }

private:
  std::future<void> done_;
  std::thread thread_;
  bool returned_ = false;
};

void shut_down(ProgramAssistant& assistant) { assistant.runtime.shutdown(); }

// The reproduction: the spoken part of a turn asked aloud arrives while
// shutdown waits for the turn's drive on the blocking pool.
TEST(VoiceAtShutdown, ASpokenPartArrivingWhileShuttingDownLetsTheDriveAndShutdownEnd) {
  ::vorma::testing::LogCapture logs;
  auto assistant = std::make_shared<ProgramAssistant>();
  std::promise<void> run_began;
  assistant->kind->script = [&](ProgressSink& progress) {
    run_began.set_value();
    if (!assistant->wait_shutdown_begun()) return;
    progress.voice_spoken_piece("It is three.");
    progress.voice_spoken_closed();
  };
  HeldToTalk held;
  held.heard = std::chrono::steady_clock::now();
  ASSERT_TRUE(assistant->controller->ask_assistant(assistant->app,
                                                   {assistant->profile, "What time is it?", held}));
  ASSERT_EQ(run_began.get_future().wait_for(kPatience), std::future_status::ready);

  Background shutdown(assistant, shut_down);
  const bool run_went_on = assistant->runs->wait_started(1);
  assistant->runs->finish("turn-1", answered("It is three.", "It is three."));
  ASSERT_TRUE(shutdown.returned())
      << "shutdown still waits for the turn's drive: its stream ran on the drive's thread";
  EXPECT_TRUE(run_went_on);
  ASSERT_TRUE(assistant->settled("turn-1"));
  const auto turn = assistant->events->last_of("turn-1");
  ASSERT_TRUE(turn);
  EXPECT_EQ(turn->status, TurnStatus::Answered);
  EXPECT_EQ(turn->said, std::nullopt);
  EXPECT_EQ(assistant->device->opened_count(), 0);
  EXPECT_TRUE(logs.contains(kNotSaid));
}

// The user asks to hear an overheard turn's held spoken part while the turn
// still runs and shutdown waits for it: the request takes the held part under
// the host's speech lock, which the stream's end may take too.
TEST(VoiceAtShutdown, AHearRequestWhileShuttingDownReturnsAndTheDriveEnds) {
  ::vorma::testing::LogCapture logs;
  auto assistant = std::make_shared<ProgramAssistant>();
  std::promise<void> held_part_closed;
  assistant->kind->script = [&](ProgressSink& progress) {
    // While a recording would hear it, the closed part is held, not voiced.
    assistant->hearing = true;
    progress.voice_spoken_piece("It is three.");
    progress.voice_spoken_closed();
    assistant->hearing = false;
    held_part_closed.set_value();
  };
  AskRequest ask{assistant->profile, "Ada, what time is it?"};
  ask.addressed = RequestAsker{.label = "Ana", .channel = AskerChannel::Call};
  ASSERT_TRUE(assistant->controller->ask_assistant(assistant->app, ask));
  ASSERT_EQ(held_part_closed.get_future().wait_for(kPatience), std::future_status::ready);
  ASSERT_TRUE(assistant->runs->wait_started(1));

  Background shutdown(assistant, shut_down);
  ASSERT_TRUE(assistant->wait_shutdown_begun());
  Background hear(assistant, [](ProgramAssistant& a) {
    (void)a.controller->hear_held_answer(a.app, "turn-1");
  });
  EXPECT_TRUE(hear.returned()) << "the hear request ran its stream under the speech lock";
  assistant->runs->finish("turn-1", answered("It is three.", "It is three."));
  ASSERT_TRUE(shutdown.returned()) << "shutdown still waits for the turn's drive";
  ASSERT_TRUE(assistant->settled("turn-1"));
  const auto turn = assistant->events->last_of("turn-1");
  ASSERT_TRUE(turn);
  EXPECT_EQ(turn->said, std::nullopt);
  EXPECT_EQ(assistant->device->opened_count(), 0);
  EXPECT_TRUE(logs.contains(kNotSaid));
}

} // namespace
} // namespace vorma::app::agent_window
