// The models-ready listener: hears every batch of newly installed packs on
// the download manager's broadcast and acts on it: the local language model
// is started or signalled ready, the assistant learns of its voice pack, and
// the speech engine reloads (or owes the reload during a recording) when the
// batch holds a kind the active tier uses.
//
//   auto listener = spawn_download_listeners(downloads->models_ready().subscribe(), context);
//   if (listener) downloads->keep_subscriber(std::move(*listener));  // joined when it ends
//   handle_models_ready({ModelKind::Vad}, context);   // one batch, as the loop does
#pragma once

#include <functional>
#include <optional>

#include "vorma-core/broadcast.h"
#include "app/download/download_manager.h"
#include "app/download/engine_reload.h"
#include "app/settings/settings_view_state.h"
#include "vorma-core/error.h"
#include "vorma-core/thread.h"

namespace vorma::app {

// What the listener reads of the settings for one batch.
struct ModelsReadySettings {
  AsrModelVersion tier = AsrModelVersion::V3;
  // Some consumer uses the built-in local model and this computer can run it.
  bool local_llm_wanted = false;
  settings::LlmWarmPolicy warm_policy = settings::LlmWarmPolicy::EvictOnIdle;
};

struct ModelsReadyContext {
  // Taken afresh for each batch: the listener lives as long as the download
  // manager and must not keep it (or the engine) alive itself.
  std::function<EngineReloadContext()> reload;
  // Nothing while the application state cannot be read: the batch is dropped.
  std::function<std::optional<ModelsReadySettings>()> settings;
  // Both local-model packs ("llmServer" and "llmModel") are installed.
  std::function<bool()> local_model_present;
  // Asks the local model server to start (reason: a download).
  std::function<void()> start_local_model_server;
  // Tells the assistant its voice pack is installed.
  std::function<void()> voice_pack_installed;
  // `llm:model-progress` "complete", 1.0, "Model ready".
  std::function<void()> local_model_ready;
};

// Whether a batch of `kinds` needs the engine to reload under `tier`: some
// kind restarts the engine and is the tier's recogniser or preview, or a kind
// after Eou (the shared speech models).
bool batch_needs_engine_reload(const ModelsReady& kinds, AsrModelVersion tier);

// Acts on one batch.
void handle_models_ready(const ModelsReady& kinds, const ModelsReadyContext& context);

// Handles batches until the broadcast closes; a lag is logged and skipped.
void on_models_ready(channel::BroadcastReceiver<ModelsReady>& batches,
                     const ModelsReadyContext& context);

// Runs `on_models_ready` on its own thread, "download-listen".
Result<NamedThread> spawn_download_listeners(channel::BroadcastReceiver<ModelsReady> batches,
                                             ModelsReadyContext context);

} // namespace vorma::app
