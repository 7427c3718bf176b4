// Ends the spawned work of the application: the dictation worker, the speech
// engine's workers, the local language-model server, the assistant's running
// turn, the received-row worker, sync's threads and every child-process job, in that order,
// blocking until each has returned. Runs once at exit and in the last stage of a restart.
//
//   shutdown_processes(*state);
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace vorma::app {

struct AppState;
namespace engine {
class SpeechEngine;
}
namespace llm {
class LlamaServer;
}

// The stoppable work of the modules that start threads or processes. Each
// module that is built fills in its step; the rest keep the null form.
class SpawnedWork {
public:
  virtual ~SpawnedWork() = default;
  // Runs the dictation controller's queued callbacks and joins its worker.
  virtual void stop_dictation_worker() = 0;
  // Stops and joins the speech engine's worker threads.
  virtual void shutdown_speech_engine() = 0;
  // Stops the local language-model server and its child process.
  virtual void stop_llama_server() = 0;
};

// Nothing spawned: every step returns at once.
class NoSpawnedWork final : public SpawnedWork {
public:
  void stop_dictation_worker() override {}
  void shutdown_speech_engine() override {}
  void stop_llama_server() override {}
};

// Dictation's part of the exit, set by the dictation module at start-up:
// closes its listen queue for good, releasing every waiter, and ends its driver.
class DictationWorkerStop {
public:
  virtual ~DictationWorkerStop() = default;
  virtual void stop_dictation_worker() = 0;
};

// The speech engine's workers, the local model server and the dictation
// driver, the spawned work built so far; the other steps keep the null form.
// Any may be null.
class SpeechEngineWork final : public SpawnedWork {
public:
  explicit SpeechEngineWork(std::shared_ptr<engine::SpeechEngine> engine,
                            std::shared_ptr<llm::LlamaServer> local_model = nullptr)
      : engine_(std::move(engine)), local_model_(std::move(local_model)) {}
  void stop_dictation_worker() override;
  void shutdown_speech_engine() override;
  void stop_llama_server() override;

  void set_dictation(std::shared_ptr<DictationWorkerStop> dictation);

private:
  std::shared_ptr<engine::SpeechEngine> engine_;
  std::shared_ptr<llm::LlamaServer> local_model_;
  std::mutex dictation_mutex_;
  std::shared_ptr<DictationWorkerStop> dictation_;
};

// Runs every step on the calling thread, one after the other, untimed; with
// the logs "[shutdown] terminating spawned child processes" before and
// "[shutdown] all spawned processes terminated" after. Ends by killing every
// child-process job that is left, so nothing the application started outlives it.
void shutdown_processes(AppState& state);

} // namespace vorma::app
