/*
 * Builds the models a driver runs on and ends its thread in a fixed order: sender dropped, then
 * join. Joining first could wait forever on a driver blocked in its receive.
 */
#include "vorma-engine/models/dictation_driver.h"

#include <utility>

namespace vorma::engine {

DictationModels new_dictation_models(const inference::PreviewBundle& preview,
                                     const PipelineModels& models, inference::AsrVariant tier) {
  return DictationModels{
      .preview = inference::new_preview_stream(preview),
      .vad = inference::new_vad_state(models.vad),
      .batch = inference::clone_model_handles(models.batch),
      .tier = tier,
  };
}

DictationDriver& DictationDriver::operator=(DictationDriver&& other) noexcept {
  // Self-assignment must not end the running driver.
  if (this != &other) {
    // The old driver must see its channel close before we wait for it.
    commands = {};
    if (thread.joinable()) thread.join();
    thread = std::move(other.thread);
    commands = std::move(other.commands);
    tier = other.tier;
  }
  return *this;
}

DictationDriver::~DictationDriver() {
  commands = {};
  if (thread.joinable()) thread.join();
}

void ignore_dictation_commands(channel::Receiver<DictationCommandPtr>& commands) {
  // The received command is destroyed at the end of each condition check.
  while (commands.recv()) {
  }
}

} // namespace vorma::engine
