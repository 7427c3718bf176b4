#include "app/settings/llm_profiles.h"

#include <optional>
#include <string>

#include "app/frame/state.h"
#include "app/settings/collection_update.h"
#include "app/settings/llm_defaults.h"
#include "app/settings/merge.h"
#include "app/settings/secret_store.h"
#include "app/settings/settings_commands.h"
#include "app/settings/store.h"
#include "app/text/unicode.h"
#include "vorma-core/log.h"

namespace vorma::app::settings {

namespace {

constexpr std::string_view kTarget = "vorma_app::settings::llm_profiles";
constexpr std::string_view kBuiltinProfileId = "local";

// The `profile` argument, read as the document reads a profile; a reading
// error becomes the command layer's argument error.
struct ProfileArgument {
  LlmProfile profile;
};

void from_json(const Json& value, ProfileArgument& out) {
  auto read = llm_profile_from_json(value);
  if (!read) throw Json::type_error::create(302, read.error().message, nullptr);
  out.profile = std::move(*read);
}

Result<std::shared_ptr<SecretStore>> secret_store(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  if (!state->secrets) return fail("credential store not available");
  return state->secrets;
}

// The normalised address; none when nothing is left of it.
std::optional<std::string> normalized_base_url(std::string_view text) {
  std::string normalized = normalize_llm_base_url(text);
  if (normalized.empty()) return std::nullopt;
  return normalized;
}

bool has_profile(const Settings& settings, std::string_view id) {
  for (const auto& profile : settings.llm.profiles)
    if (profile.id == id) return true;
  return false;
}

// Whether summaries have a profile: one is named and it still exists.
bool chosen_summary_profile(const Settings& settings) {
  const auto& chosen = settings.llm.summary_profile_id;
  return chosen && has_profile(settings, *chosen);
}

Json profiles_json(const std::vector<LlmProfile>& profiles) {
  Json list = Json::array();
  for (const auto& profile : profiles)
    list.push_back(Json(llm_profile_to_json(profile)));
  return list;
}

// Where summaries go once their profile is deleted: the built-in profile if
// it remains, else the first remaining one, else nowhere.
Json next_summary_profile(const std::vector<LlmProfile>& remaining) {
  for (const auto& profile : remaining)
    if (profile.id == kBuiltinProfileId) return profile.id;
  if (!remaining.empty()) return remaining.front().id;
  return nullptr;
}

Json deletion_partial(const Settings& current, const std::string& profile_id) {
  std::vector<LlmProfile> remaining;
  for (const auto& profile : current.llm.profiles)
    if (profile.id != profile_id) remaining.push_back(profile);
  Json partial = {{"llm", {{"profiles", profiles_json(remaining)}}}};
  if (current.llm.summary_profile_id == profile_id)
    partial["llm"]["summaryProfileId"] = next_summary_profile(remaining);
  if (current.dictation_cleanup_profile_id == profile_id)
    partial["dictationCleanupProfileId"] = nullptr;
  std::vector<DictationAppOverride> overrides = current.dictation_app_overrides;
  bool referred = false;
  for (auto& entry : overrides) {
    if (entry.cleanup_profile_id != profile_id) continue;
    entry.cleanup_profile_id.reset();
    referred = true;
  }
  if (referred) partial["dictationAppOverrides"] = Json(dictation_app_overrides_to_json(overrides));
  return partial;
}

// Deletes the key of a profile whose deletion is saved. While the deletion
// lives only in memory (the write failed, or the language-model section is
// held back for this run) the key stays for the profile that comes back.
void forget_api_key(CommandContext& call, const SettingsStore& store,
                    const SettingsUpdateOutcome& outcome, const std::string& profile_id) {
  if (outcome.error || store.llm_frozen()) {
    log::warn(kTarget,
              "delete_profile: deletion not persisted \u2014 keeping {}'s credential entry",
              profile_id);
    return;
  }
  auto secrets = secret_store(call);
  Status deleted = secrets ? (*secrets)->write_llm_api_key(profile_id, "")
                           : Status(std::unexpected(secrets.error()));
  if (!deleted)
    log::warn(kTarget, "delete_profile: credential delete for {} failed: {}", profile_id,
              deleted.error().message);
}

} // namespace

CommandResult settings_add_llm_profile_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto argument, call.arg<ProfileArgument>("profile"));
  LlmProfile profile = std::move(argument.profile);
  // The id is stored as given; only its blankness is tested.
  if (text::unicode_trim(profile.id).empty()) return fail(std::string(kProfileIdEmpty));
  if (profile.base_url) profile.base_url = normalized_base_url(*profile.base_url);
  VORMA_ASSIGN_OR_RETURN(auto store, settings_store(call));
  // An early answer without the lock; the pass below decides.
  if (has_profile(*store->snapshot(), profile.id)) return fail(std::string(kProfileIdTaken));

  std::optional<std::string> verdict;
  const auto outcome = update_settings_with(*store, [&](const Settings& current) -> Json {
    if (has_profile(current, profile.id)) {
      verdict = std::string(kProfileIdTaken);
      return Json::object();
    }
    std::vector<LlmProfile> profiles = current.llm.profiles;
    profiles.push_back(profile);
    Json partial = {{"llm", {{"profiles", profiles_json(profiles)}}}};
    // With no summary profile every automatic summary is skipped; the LLM a
    // user adds then is the one meant to write them.
    if (!chosen_summary_profile(current)) partial["llm"]["summaryProfileId"] = profile.id;
    return partial;
  });
  return finish_collection_update(call.app(), outcome, verdict);
}

CommandResult settings_update_llm_profile_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto profile_id, call.arg<std::string>("profileId"));
  VORMA_ASSIGN_OR_RETURN(auto partial, call.arg<Json>("partial"));
  VORMA_ASSIGN_OR_RETURN(auto store, settings_store(call));
  if (partial.is_object()) {
    // A profile's identity and back end are fixed once it exists.
    partial.erase("id");
    partial.erase("provider");
    if (auto base = partial.find("baseUrl"); base != partial.end() && base->is_string()) {
      auto normalized = normalized_base_url(base->get_ref<const std::string&>());
      *base = normalized ? Json(*normalized) : Json(nullptr);
    }
  }

  std::optional<std::string> verdict;
  const auto outcome = update_settings_with(*store, [&](const Settings& current) -> Json {
    Json profiles = profiles_json(current.llm.profiles);
    if (!merge_into_entries_with_id(profiles, profile_id, partial)) {
      verdict = "no LLM profile with id " + profile_id;
      return Json::object();
    }
    return Json{{"llm", {{"profiles", std::move(profiles)}}}};
  });
  return finish_collection_update(call.app(), outcome, verdict);
}

CommandResult settings_delete_llm_profile_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto profile_id, call.arg<std::string>("profileId"));
  VORMA_ASSIGN_OR_RETURN(auto store, settings_store(call));

  const auto outcome = update_settings_with(
      *store, [&](const Settings& current) { return deletion_partial(current, profile_id); });
  // A refused pass keeps the profile, and with it its key.
  if (outcome.rejected || has_profile(*outcome.after, profile_id))
    return fail(outcome.error.value_or(std::string(kSettingsUpdateRejected)));
  // The credential store is called only once the writer lock is released.
  forget_api_key(call, *store, outcome, profile_id);
  return finish_collection_update(call.app(), outcome);
}

CommandResult settings_set_api_key_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto profile_id, call.arg<std::string>("profileId"));
  VORMA_ASSIGN_OR_RETURN(auto api_key, call.arg<std::string>("apiKey"));
  VORMA_ASSIGN_OR_RETURN(auto secrets, secret_store(call));
  // Without a keyring the key is not kept at all: never in the clear
  // elsewhere. The profile itself stays as it was saved.
  // The page shows what the user can do; the store's own words go to the log.
  auto written = secrets->write_llm_api_key(profile_id, api_key);
  if (!written && is_keyring_failure(written.error().message)) {
    log::warn(kTarget, "API key of profile {} not changed: {}", profile_id,
              written.error().message);
    return fail("{}", kApiKeyKeyringUnreachableText);
  }
  VORMA_TRY(std::move(written));
  return OrderedJson(nullptr);
}

} // namespace vorma::app::settings
