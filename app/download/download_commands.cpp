/*
 * Turns front-end calls into reads of the download state or requests queued for the
 * DownloadManager. Each command first finds the manager through the application state and, where
 * it takes a version, parses it; a failure in either ends the command before anything is sent. The
 * answers do not wait for a download. Choosing the onboarding language does more: it saves the
 * tier, commits the language, cancels the running batch and picks the request that the current
 * phase will accept.
 */
#include "app/download/download_commands.h"

#include <memory>
#include <string>

#include "app/download/download_manager.h"
#include "app/frame/state.h"
#include "app/settings/store.h"
#include "vorma-core/log.h"

namespace vorma::app {

namespace {

constexpr std::string_view kOnboardingTarget = "vorma_app::download::onboarding";

// Fails when the application state cannot be had or holds no manager, so callers get a non-null
// pointer or return the error.
Result<std::shared_ptr<DownloadManager>> downloads_of(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  if (!state->downloads) return fail("Model downloads are not available");
  return state->downloads;
}

// A missing argument and an unknown name fail separately; the second quotes the name as it was
// given.
Result<AsrModelVersion> version_arg(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto version, call.arg<std::string>("version"));
  auto tier = parse_asr_model_version(version);
  if (!tier) return fail("Unknown ASR version '{}'", version);
  return *tier;
}

// Failures are logged and not returned, so onboarding goes on when the choice could not be saved.
// Without a settings store nothing is done.
void save_tier(CommandContext& call, AppState& state, AsrModelVersion tier) {
  if (!state.settings) return;
  const Json partial = {{"asrModelVersion", std::string(settings::to_string(tier))}};
  auto change = settings::update_and_broadcast(call.app(), *state.settings, partial);
  if (!change)
    log::warn(kOnboardingTarget, "onboarding_select_language: settings persist failed: {}",
              change.error().message);
  else if (change->persist_error)
    log::warn(kOnboardingTarget, "onboarding_select_language: settings persist failed: {}",
              *change->persist_error);
}

} // namespace

CommandResult download_get_state_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto downloads, downloads_of(call));
  return serialize_download_state(downloads->state()->snapshot());
}

CommandResult download_retry_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto downloads, downloads_of(call));
  request_download_retry(downloads->requests());
  return OrderedJson(nullptr);
}

CommandResult download_alternate_asr_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto downloads, downloads_of(call));
  VORMA_ASSIGN_OR_RETURN(auto tier, version_arg(call));
  request_tier_models(downloads->requests(), tier);
  return OrderedJson(nullptr);
}

CommandResult download_local_llm_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto downloads, downloads_of(call));
  request_local_llm_download(downloads->requests());
  return OrderedJson(nullptr);
}

CommandResult download_agent_voice_pack_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto downloads, downloads_of(call));
  request_download_kinds(downloads->requests(), {ModelKind::PocketTts});
  return OrderedJson(nullptr);
}

CommandResult onboarding_select_language_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  VORMA_ASSIGN_OR_RETURN(auto downloads, downloads_of(call));
  VORMA_ASSIGN_OR_RETURN(auto tier, version_arg(call));

  // Comes before the request, so that the tier is stored by the time the manager plans a batch
  // from its settings.
  save_tier(call, *state, tier);
  DownloadManager& manager = *downloads;
  // Must precede the Start below: with onboarding unfinished, an idle manager ignores Start until
  // the language is committed.
  manager.set_language_committed();
  const DownloadPhase phase = manager.state()->snapshot().phase;
  // A batch for the previously chosen tier stops here; the manager resets its partials.
  manager.cancel_current();
  // Start is ignored in Failed and plans the second batch once the first is done, so those phases
  // need other requests. While Downloading, the queued Start is handled after the cancelled batch
  // has returned the phase to Idle.
  switch (phase.status) {
  case DownloadPhase::Status::Idle:
  case DownloadPhase::Status::Downloading: request_download_start(manager.requests()); break;
  case DownloadPhase::Status::AwaitingOnboarding:
  case DownloadPhase::Status::Complete: request_tier_models(manager.requests(), tier); break;
  case DownloadPhase::Status::Failed: request_download_retry(manager.requests()); break;
  }
  return OrderedJson(nullptr);
}

} // namespace vorma::app
