/*
 * Takes batches off the broadcast one at a time and handles each to its end before receiving the
 * next. The settings are read once per batch, then the local model, the voice pack and the engine
 * get their turn in that order. Each callback in the context may be empty and is tested before it
 * is called. The engine step either restarts at once, leaves a flag in the download manager during
 * a session, or does nothing.
 */
#include "app/download/models_ready_listener.h"

#include <algorithm>
#include <memory>
#include <variant>

#include "app/session/session.h"
#include "vorma-core/log.h"

namespace vorma::app {

namespace {

constexpr std::string_view kTarget = "vorma_app::download::listeners";
constexpr std::string_view kReloadTarget = "vorma_app::download::reload";

bool holds(const ModelsReady& kinds, ModelKind kind) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

void handle_local_model(const ModelsReadySettings& settings, const ModelsReadyContext& context) {
  const bool present = context.local_model_present && context.local_model_present();
  if (!settings.local_llm_wanted || !present) return;
  // Only PreWarm starts the server, and it sends no ready signal from here; the other policies
  // signal ready and start nothing.
  if (settings.warm_policy == settings::LlmWarmPolicy::PreWarm) {
    if (context.start_local_model_server) context.start_local_model_server();
    return;
  }
  log::info(kTarget, "Local LLM downloaded under a lazy policy — signalling ready; server stays "
                     "cold");
  if (context.local_model_ready) context.local_model_ready();
}

void handle_engine(const ModelsReady& kinds, AsrModelVersion tier,
                   const ModelsReadyContext& context) {
  if (!batch_needs_engine_reload(kinds, tier)) {
    log::info(kTarget, "Download batch had no active-engine models (LLM-only or alternate-ASR) — "
                       "skipping engine restart");
    return;
  }
  if (!context.reload) return;
  const EngineReloadContext reload = context.reload();
  // Must stay ahead of the dereferences of engine, sessions and downloads below.
  if (!reload_context_ready(reload)) return;
  // Its first load reads the new paths.
  if (!reload.engine->models_loaded()) return;
  if (session::session_active_or_starting(*reload.sessions)) {
    log::info(kReloadTarget,
              "Active or starting session — deferring engine reload until session ends");
    // A flag and not a count, so several batches during one recording still owe a single reload.
    reload.downloads->reload_deferred().store(true);
    return;
  }
  reload.engine->restart();
  log::info(kTarget, "Engine restarted with full model paths");
  if (reload.emit_restarted) reload.emit_restarted();
}

} // namespace

bool batch_needs_engine_reload(const ModelsReady& kinds, AsrModelVersion tier) {
  const std::string_view tier_text = settings::to_string(tier);
  return std::any_of(kinds.begin(), kinds.end(), [&](ModelKind kind) {
    // Keeps out LlmServer, LlmModel and PocketTts, whose enum values also lie after Eou and would
    // pass the last comparison below.
    if (!kind_restarts_engine(kind, tier_text)) return false;
    // Under V2, AsrMultilingual gets past the first test but is neither that tier's recogniser nor
    // its preview, so it causes no reload. Vad comes after Eou in the enum, though not in the
    // catalogue, and so counts for every tier.
    return kind == preview_kind(tier) || kind == recogniser_kind(tier) ||
           static_cast<std::uint8_t>(kind) > static_cast<std::uint8_t>(ModelKind::Eou);
  });
}

void handle_models_ready(const ModelsReady& kinds, const ModelsReadyContext& context) {
  log::info(kTarget, "Download batch complete (models: {})", format_kinds(kinds));
  const auto settings = context.settings ? context.settings() : std::nullopt;
  if (!settings) return;
  if (holds(kinds, ModelKind::LlmServer) || holds(kinds, ModelKind::LlmModel))
    handle_local_model(*settings, context);
  if (holds(kinds, ModelKind::PocketTts) && context.voice_pack_installed)
    context.voice_pack_installed();
  handle_engine(kinds, settings->tier, context);
}

void on_models_ready(channel::BroadcastReceiver<ModelsReady>& batches,
                     const ModelsReadyContext& context) {
  for (;;) {
    auto item = batches.recv();
    if (std::holds_alternative<channel::Closed>(item)) {
      log::info(kTarget, "download models-ready channel closed — subscriber exiting");
      return;
    }
    // The missed batches are gone; the next recv goes on with those still held.
    if (const auto* lagged = std::get_if<channel::Lagged>(&item)) {
      log::warn(kTarget, "download models-ready subscriber lagged by {} — continuing",
                lagged->missed);
      continue;
    }
    handle_models_ready(std::get<ModelsReady>(item), context);
  }
}

Result<NamedThread> spawn_download_listeners(channel::BroadcastReceiver<ModelsReady> batches,
                                             ModelsReadyContext context) {
  // Captures are const inside the lambda, while on_models_ready needs a receiver it can change;
  // the shared pointer gives access to one and keeps it alive with the thread's function.
  auto inbox = std::make_shared<channel::BroadcastReceiver<ModelsReady>>(std::move(batches));
  return NamedThread::spawn("download-listen", [inbox, context = std::move(context)] {
    on_models_ready(*inbox, context);
  });
}

} // namespace vorma::app
