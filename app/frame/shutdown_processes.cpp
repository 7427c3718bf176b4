#include "app/frame/shutdown_processes.h"

#include "app/agent_window/assistant_host.h"
#include "app/calendar/registry.h"
#include "app/engine/speech_engine.h"
#include "app/frame/state.h"
#include "app/llm/llm_server.h"
#include "app/speaker/row_worker_thread.h"
#include "app/sync/real/sync_service.h"
#include "platform/process/job.h"
#include "vorma-core/log.h"

namespace vorma::app {

namespace {
constexpr const char* kTarget = "vorma_app::state";
} // namespace

void SpeechEngineWork::set_dictation(std::shared_ptr<DictationWorkerStop> dictation) {
  std::lock_guard lock(dictation_mutex_);
  dictation_ = std::move(dictation);
}

void SpeechEngineWork::stop_dictation_worker() {
  std::shared_ptr<DictationWorkerStop> dictation;
  {
    std::lock_guard lock(dictation_mutex_);
    dictation = dictation_;
  }
  if (dictation) dictation->stop_dictation_worker();
}

void SpeechEngineWork::shutdown_speech_engine() {
  if (engine_) engine_->shutdown();
}

void SpeechEngineWork::stop_llama_server() {
  if (local_model_) llm::stop_llama_server(*local_model_);
}

void shutdown_processes(AppState& state) {
  log::info(kTarget, "[shutdown] terminating spawned child processes");
  NoSpawnedWork nothing;
  SpawnedWork& work = state.spawned_work ? *state.spawned_work : nothing;
  // A sign-in waiting on the browser's consent holds a blocking thread for up
  // to five minutes, which the runtime's end would wait out.
  if (state.calendars) state.calendars->cancel_sign_ins();
  work.stop_dictation_worker();
  work.shutdown_speech_engine();
  work.stop_llama_server();
  if (state.assistant) state.assistant->quit();
  state.row_maybes_thread->stop_and_join(state);
  if (state.sync) state.sync->shutdown();
  // Whatever a step left running (and every child a module started) ends with its job.
  process::end_all_jobs();
  log::info(kTarget, "[shutdown] all spawned processes terminated");
}

} // namespace vorma::app
