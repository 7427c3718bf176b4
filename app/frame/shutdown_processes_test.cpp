#include "app/frame/shutdown_processes.h"

#include <sys/wait.h>

#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/agent_window/assistant_host.h"
#include "app/calendar/registry.h"
#include "app/frame/state.h"
#include "app/llm/llm_server.h"
#include "platform/process/spawn.h"
#include "platform/process/testing/process_probe.h"
#include "vorma-core/testing/child_process.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app {
namespace {

constexpr const char* kStart = "[shutdown] terminating spawned child processes";
constexpr const char* kDone = "[shutdown] all spawned processes terminated";

// Records each step with the number of shutdown lines logged before it.
class RecordingWork final : public SpawnedWork {
public:
  explicit RecordingWork(const testing::LogCapture& logs) : logs_(logs) {}
  void stop_dictation_worker() override { record("dictation"); }
  void shutdown_speech_engine() override { record("engine"); }
  void stop_llama_server() override { record("llama"); }
  std::vector<std::string> steps;

private:
  void record(const std::string& step) {
    steps.push_back(step + "@" + std::to_string(logs_.lines().size()));
  }
  const testing::LogCapture& logs_;
};

std::vector<std::string> messages(const testing::LogCapture& logs) {
  std::vector<std::string> out;
  for (const auto& line : logs.lines()) {
    EXPECT_EQ(line.target, "vorma_app::state");
    EXPECT_EQ(line.level, log::Level::Info);
    out.push_back(line.message);
  }
  return out;
}

TEST(ShutdownProcesses, RunsEveryStepInOrderBetweenItsTwoLines) {
  testing::LogCapture logs;
  AppState state;
  auto work = std::make_shared<RecordingWork>(logs);
  state.spawned_work = work;
  state.assistant = AssistantHost::create(nullptr, {true, true});
  shutdown_processes(state);
  EXPECT_EQ(work->steps, (std::vector<std::string>{"dictation@1", "engine@1", "llama@1"}));
  EXPECT_EQ(messages(logs), (std::vector<std::string>{kStart, kDone}));
}

TEST(ShutdownProcesses, TheEngineWorkStopsTheLocalModelServer) {
  auto server = std::make_shared<llm::LlamaServer>(llm::LlamaServerOptions{});
  SpeechEngineWork(nullptr, server).stop_llama_server();
  EXPECT_EQ(server->generation(), 1u); // a stop moves the generation on
  SpeechEngineWork(nullptr).stop_llama_server();
}

TEST(ShutdownProcesses, TheEngineWorkStopsDictationOnceItIsAttached) {
  struct CountingStop final : DictationWorkerStop {
    void stop_dictation_worker() override { ++stops; }
    int stops = 0;
  };
  SpeechEngineWork work(nullptr);
  work.stop_dictation_worker(); // nothing attached yet
  auto dictation = std::make_shared<CountingStop>();
  work.set_dictation(dictation);
  work.stop_dictation_worker();
  EXPECT_EQ(dictation->stops, 1);
}

TEST(ShutdownProcesses, CallsOffTheSignInsWaitingOnTheBrowser) {
  AppState state;
  state.calendars = std::make_shared<calendar::ProviderRegistry>(nullptr);
  const std::stop_token pending = state.calendars->sign_in_stop();
  shutdown_processes(state);
  EXPECT_TRUE(pending.stop_requested());
}

TEST(ShutdownProcesses, StateWithoutSpawnedWorkOrAssistantOnlyLogs) {
  testing::LogCapture logs;
  AppState state;
  shutdown_processes(state);
  EXPECT_EQ(messages(logs), (std::vector<std::string>{kStart, kDone}));
}

// The process-wide job service is involved: run in a child process.
TEST(ShutdownProcesses, EndsEveryChildProcessJobLeft) {
  const auto child = vorma::testing::run_in_child([] {
    auto sleeper = process::spawn_child_in_job({.program = "sleep", .args = {"100"}});
    if (!sleeper) throw 1;
    AppState state;
    shutdown_processes(state);
    std::optional<int> status;
    const bool ended = process::testing::eventually([&] {
      auto done = sleeper->try_wait();
      if (done && *done) status = *done;
      return status.has_value();
    });
    if (!ended || !WIFSIGNALED(*status) || WTERMSIG(*status) != SIGKILL) throw 2;
  });
  EXPECT_EQ(child.exit_code(), 0) << child.err;
}

} // namespace
} // namespace vorma::app
