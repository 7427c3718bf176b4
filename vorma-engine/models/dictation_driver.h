// The dictation driver as the engine starts it: the models a load hands it, the
// bounded control channel it drains, and the handle that keeps both. The
// commands themselves belong to the application's dictation module, which
// derives them from `DictationCommand`; the engine only carries them.
//
//   auto [commands, inbox] = channel::make_bounded<DictationCommandPtr>(kDictationChannelCapacity);
//   ... start "dictation-driver" with the inbox and `new_dictation_models(...)` ...
//   commands.offer(std::make_unique<StartDictation>(...));   // the application's command
#pragma once

#include <memory>

#include "vorma-core/channel.h"
#include "vorma-core/thread.h"
#include "vorma-engine/models/pipeline_models.h"
#include "vorma-inference/asr_variant.h"
#include "vorma-inference/preview_bundle.h"
#include "vorma-inference/preview_stream.h"
#include "vorma-inference/vad.h"

namespace vorma::engine {

// A message on the driver's control channel; the dictation module defines the
// kinds.
struct DictationCommand {
  virtual ~DictationCommand() = default;
};
using DictationCommandPtr = std::unique_ptr<DictationCommand>;

// Commands waiting for the driver; senders never wait on it.
inline constexpr std::size_t kDictationChannelCapacity = 8;

// What one load gives the driver: its own preview decoder and voice activity
// state over the shared sessions, a clone of the batch handles, and the tier
// they were loaded for.
struct DictationModels {
  inference::PreviewDecoder preview;
  inference::VadState vad;
  inference::BatchHandles batch;
  inference::AsrVariant tier = inference::AsrVariant::V2;
};

DictationModels new_dictation_models(const inference::PreviewBundle& preview,
                                     const PipelineModels& models, inference::AsrVariant tier);

// A running driver. Dropping it closes the control channel first, so the
// driver ends at its next receive, and then waits for its thread.
struct DictationDriver {
  NamedThread thread;
  channel::Sender<DictationCommandPtr> commands;
  inference::AsrVariant tier = inference::AsrVariant::V2;

  DictationDriver() = default;
  DictationDriver(NamedThread t, channel::Sender<DictationCommandPtr> c, inference::AsrVariant v)
      : thread(std::move(t)), commands(std::move(c)), tier(v) {}
  DictationDriver(DictationDriver&&) noexcept = default;
  DictationDriver& operator=(DictationDriver&& other) noexcept;
  ~DictationDriver();
};

// The driver's body while dictation has no sessions to run: takes every
// command and drops it, until the channel closes.
void ignore_dictation_commands(channel::Receiver<DictationCommandPtr>& commands);

} // namespace vorma::engine
