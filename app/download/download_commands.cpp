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

Result<std::shared_ptr<DownloadManager>> downloads_of(CommandContext& call) {
  auto state = call.state();
  if (!state) return std::unexpected(state.error());
  if (!(*state)->downloads) return fail("Model downloads are not available");
  return (*state)->downloads;
}

Result<AsrModelVersion> version_arg(CommandContext& call) {
  auto version = call.arg<std::string>("version");
  if (!version) return std::unexpected(version.error());
  auto tier = parse_asr_model_version(*version);
  if (!tier) return fail("Unknown ASR version '{}'", *version);
  return *tier;
}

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
  auto downloads = downloads_of(call);
  if (!downloads) return std::unexpected(downloads.error());
  return serialize_download_state((*downloads)->state()->snapshot());
}

CommandResult download_retry_command(CommandContext& call) {
  auto downloads = downloads_of(call);
  if (!downloads) return std::unexpected(downloads.error());
  request_download_retry((*downloads)->requests());
  return OrderedJson(nullptr);
}

CommandResult download_alternate_asr_command(CommandContext& call) {
  auto downloads = downloads_of(call);
  if (!downloads) return std::unexpected(downloads.error());
  auto tier = version_arg(call);
  if (!tier) return std::unexpected(tier.error());
  request_tier_models((*downloads)->requests(), *tier);
  return OrderedJson(nullptr);
}

CommandResult download_local_llm_command(CommandContext& call) {
  auto downloads = downloads_of(call);
  if (!downloads) return std::unexpected(downloads.error());
  request_local_llm_download((*downloads)->requests());
  return OrderedJson(nullptr);
}

CommandResult download_agent_voice_pack_command(CommandContext& call) {
  auto downloads = downloads_of(call);
  if (!downloads) return std::unexpected(downloads.error());
  request_download_kinds((*downloads)->requests(), {ModelKind::PocketTts});
  return OrderedJson(nullptr);
}

CommandResult onboarding_select_language_command(CommandContext& call) {
  auto state = call.state();
  if (!state) return std::unexpected(state.error());
  auto downloads = downloads_of(call);
  if (!downloads) return std::unexpected(downloads.error());
  auto tier = version_arg(call);
  if (!tier) return std::unexpected(tier.error());

  save_tier(call, **state, *tier);
  DownloadManager& manager = **downloads;
  manager.set_language_committed();
  const DownloadPhase phase = manager.state()->snapshot().phase;
  // A batch for the previously chosen tier stops here; the manager resets its partials.
  manager.cancel_current();
  switch (phase.status) {
  case DownloadPhase::Status::Idle:
  case DownloadPhase::Status::Downloading: request_download_start(manager.requests()); break;
  case DownloadPhase::Status::AwaitingOnboarding:
  case DownloadPhase::Status::Complete: request_tier_models(manager.requests(), *tier); break;
  case DownloadPhase::Status::Failed: request_download_retry(manager.requests()); break;
  }
  return OrderedJson(nullptr);
}

} // namespace vorma::app
