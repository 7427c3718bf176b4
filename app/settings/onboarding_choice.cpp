/*
 * Turns one onboarding pick into a partial settings document and hands it to the settings update
 * path. `from_json` parses the argument, the command looks up the store and the offered rows, and
 * `apply_onboarding_pick` condenses those rows into an `OfferedForPick` before the update starts.
 * Inside the update callback `build_pick_partial` works from the `current` settings it receives,
 * so the dropped profiles, the summary profile and the dictation references all come from one
 * state of the document. The helpers keep no state of their own.
 */
#include "app/settings/onboarding_choice.h"

#include <algorithm>
#include <vector>

#include <fmt/core.h>

#include "app/frame/app_handle.h"
#include "app/settings/collection_update.h"
#include "app/settings/onboarding_summaries.h"
#include "app/settings/settings.h"
#include "app/settings/settings_commands.h"
#include "app/settings/store.h"
#include "vorma-core/ids.h"
#include "vorma-core/json.h"

namespace vorma::app::settings {

namespace {

using Kind = OnboardingPick::Kind;

// 302 is the JSON library's id for a value of the wrong type, so missing fields and unknown kinds
// surface just like a failed `get<T>()`. `[[noreturn]]` is what lets `kind_from_name` end without
// a return statement.
[[noreturn]] void refuse_pick(const std::string& detail) {
  throw Json::type_error::create(302, detail, nullptr);
}

Kind kind_from_name(const std::string& name) {
  if (name == "provider") return Kind::Provider;
  if (name == "nothing") return Kind::Nothing;
  if (name == "skip") return Kind::Skip;
  refuse_pick(
      fmt::format("unknown variant `{}`, expected one of `provider`, `nothing`, `skip`", name));
}

// The returned reference points into `value` and must not outlive it.
const Json& required_text(const Json& value, const char* key) {
  const auto found = value.find(key);
  if (found == value.end()) refuse_pick(fmt::format("missing field `{}`", key));
  if (!found->is_string())
    refuse_pick(
        fmt::format("invalid type for `{}`: expected a string, got {}", key, found->type_name()));
  return *found;
}

// Only the offered rows and what they say about the pick's provider.
struct OfferedForPick {
  std::optional<std::string> accepted_model; // the pick's model, if a row of its provider lists it
  std::optional<LlmProfile> candidate;       // the profile a ready row (or the built-in) gives
  std::optional<std::string> row_profile_id; // the first row's existing profile
};

// Runs three separate scans over the rows, each stopping at its first match, so the order of the
// rows decides between several rows of one provider.
OfferedForPick read_offered(const OnboardingPick& pick, const std::vector<SummaryOption>& rows) {
  OfferedForPick found;
  // A model that no row of the provider lists is dropped without an error: with "llama3.2:3b" and
  // "qwen3:4b" offered, a pick of "mistral:7b" leaves `accepted_model` empty and the row's own
  // model is used below.
  if (pick.model)
    for (const SummaryOption& row : rows)
      if (row.provider == pick.provider &&
          std::ranges::find(row.models, *pick.model) != row.models.end()) {
        found.accepted_model = pick.model;
        break;
      }
  // The built-in model needs no offered row. It gets a candidate here in every case, so a Local
  // pick cannot be refused as not ready.
  if (pick.provider == LlmProviderKind::Local) {
    found.candidate = builtin_llm_profile();
    found.candidate->model = found.accepted_model;
  } else {
    for (const SummaryOption& row : rows)
      if (row.provider == pick.provider && row.readiness == SummaryReadiness::Ready) {
        // The new id is made up front but is used only if no existing profile is reused; otherwise
        // the candidate serves merely as a source for a model.
        found.candidate =
            LlmProfile{.id = new_uuid_v4(),
                       .name = row.name,
                       .provider = pick.provider,
                       .model = found.accepted_model ? found.accepted_model : row.model,
                       .base_url = std::nullopt};
        break;
      }
  }
  // Readiness plays no part here: a row that is not ready can still name the profile to reuse.
  for (const SummaryOption& row : rows)
    if (row.provider == pick.provider) {
      found.row_profile_id = row.profile_id;
      break;
    }
  return found;
}

bool has_provider(const LlmSettings& llm, LlmProviderKind provider) {
  return std::ranges::any_of(llm.profiles,
                             [&](const LlmProfile& p) { return p.provider == provider; });
}

// An absent id is in no list, so optional references can be passed in unchecked.
bool contains(const std::vector<std::string>& ids, const std::optional<std::string>& id) {
  return id && std::ranges::find(ids, *id) != ids.end();
}

// The built-in model's profiles, unless the choice keeps them: the built-in
// model itself, or a skipped step of a returning user.
std::vector<std::string> dropped_profile_ids(const OnboardingPick& pick, const Settings& current) {
  if (pick.kind == Kind::Provider && pick.provider == LlmProviderKind::Local) return {};
  if (pick.kind == Kind::Skip && current.onboarded_before) return {};
  std::vector<std::string> ids;
  // Selection is by provider, not by the id "local": each Local profile goes, and a profile of
  // another provider that happens to be called "local" stays.
  for (const LlmProfile& profile : current.llm.profiles)
    if (profile.provider == LlmProviderKind::Local) ids.push_back(profile.id);
  return ids;
}

// The summary profile a provider pick ends with: an existing profile (taking
// the picked or offered model where it has none), else the candidate appended.
std::optional<std::string> choose_provider_profile(const OnboardingPick& pick,
                                                   const OfferedForPick& offered,
                                                   const LlmSettings& current,
                                                   std::vector<LlmProfile>& kept) {
  const LlmProfile* existing = nullptr;
  if (offered.row_profile_id) {
    const auto it = std::ranges::find(current.profiles, *offered.row_profile_id, &LlmProfile::id);
    if (it != current.profiles.end()) existing = &*it;
  }
  // Covers a missing row profile as well as one deleted since the rows were offered. The current
  // summary profile is preferred if it has the right provider, then the first profile that does.
  if (!existing) existing = profile_for_provider(current, pick.provider);
  if (existing) {
    // `existing` points into the current settings, which are read-only here, so the edit goes to
    // the copy in `kept`. A profile that was dropped is not found there and the candidate takes
    // over.
    const auto it = std::ranges::find(kept, existing->id, &LlmProfile::id);
    if (it != kept.end()) {
      // An accepted pick overrides the profile's model; an offered model merely fills a gap. A
      // profile on "mistral:7b" moves to "qwen3:4b" when that is picked and offered, but stays put
      // when no model is picked.
      if (offered.accepted_model)
        it->model = offered.accepted_model;
      else if (!it->model && offered.candidate && offered.candidate->model)
        it->model = offered.candidate->model;
      return it->id;
    }
  }
  // Can be reached when the profile that let the pick through has gone by the time the update
  // runs. The summary profile is then written as null.
  if (!offered.candidate) return std::nullopt;
  LlmProfile added = *offered.candidate;
  // The built-in's fixed id may already name a profile of another provider
  // (one the user made by hand); ids must stay unique.
  if (std::ranges::find(kept, added.id, &LlmProfile::id) != kept.end()) added.id = new_uuid_v4();
  kept.push_back(added);
  return added.id;
}

// Gives an explicit null instead of leaving the key out, because an omitted key leaves the stored
// setting as it is.
Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

Json build_pick_partial(const OnboardingPick& pick, bool complete_onboarding,
                        const OfferedForPick& offered, const Settings& current) {
  const std::vector<std::string> dropped = dropped_profile_ids(pick, current);
  std::vector<LlmProfile> kept;
  for (const LlmProfile& profile : current.llm.profiles)
    if (!contains(dropped, profile.id)) kept.push_back(profile);

  // Stays empty for Nothing, which clears the summary profile. Skip carries the current id over
  // unless its profile is dropped, even an id that names no profile.
  std::optional<std::string> summary_profile_id;
  switch (pick.kind) {
  case Kind::Provider:
    summary_profile_id = choose_provider_profile(pick, offered, current.llm, kept);
    break;
  case Kind::Nothing: break;
  case Kind::Skip:
    if (!contains(dropped, current.llm.summary_profile_id))
      summary_profile_id = current.llm.summary_profile_id;
    break;
  }

  Json profiles = Json::array();
  for (const LlmProfile& profile : kept)
    profiles.push_back(Json(llm_profile_to_json(profile)));
  Json partial = {{"llm",
                   {{"profiles", std::move(profiles)},
                    {"summaryProfileId", optional_text(summary_profile_id)}}}};
  // Written only when true, so a completed onboarding stays completed.
  if (complete_onboarding) partial["onboardingCompleted"] = true;
  // With nothing dropped no dictation reference can dangle, so both dictation keys are left out.
  if (!dropped.empty()) {
    if (contains(dropped, current.dictation_cleanup_profile_id))
      partial["dictationCleanupProfileId"] = nullptr;
    // The overrides are written as a whole list, so the full copy is needed even if a single entry
    // changes.
    std::vector<DictationAppOverride> overrides = current.dictation_app_overrides;
    for (DictationAppOverride& entry : overrides)
      if (contains(dropped, entry.cleanup_profile_id)) entry.cleanup_profile_id.reset();
    partial["dictationAppOverrides"] = Json(dictation_app_overrides_to_json(overrides));
  }
  return partial;
}

} // namespace

void from_json(const Json& value, OnboardingPick& out) {
  if (!value.is_object())
    refuse_pick(fmt::format("expected an onboarding pick, got {}", value.type_name()));
  // Filled locally and moved to `out` at the end, so a throw halfway leaves `out` untouched.
  OnboardingPick pick;
  pick.kind = kind_from_name(required_text(value, "kind").get<std::string>());
  // The other kinds ignore `provider` and `model` even when present, leaving the defaults in
  // place.
  if (pick.kind == Kind::Provider) {
    pick.provider = llm_provider_kind_from_string(
        required_text(value, "provider").get_ref<const std::string&>());
    // An absent model and a null one mean the same; other values that are not strings are refused.
    if (const auto model = value.find("model"); model != value.end() && !model->is_null()) {
      if (!model->is_string())
        refuse_pick(
            fmt::format("invalid type for `model`: expected a string, got {}", model->type_name()));
      pick.model = model->get<std::string>();
    }
  }
  out = std::move(pick);
}

// Gives the enumerator's spelling, not the one used in JSON: "ClaudeCli" here, "claudeCli" in a
// pick.
std::string_view provider_debug_name(LlmProviderKind provider) {
  switch (provider) {
  case LlmProviderKind::OpenAi: return "OpenAi";
  case LlmProviderKind::Anthropic: return "Anthropic";
  case LlmProviderKind::Ollama: return "Ollama";
  case LlmProviderKind::Custom: return "Custom";
  case LlmProviderKind::ClaudeCli: return "ClaudeCli";
  case LlmProviderKind::Codex: return "Codex";
  case LlmProviderKind::Local: break;
  }
  return "Local";
}

CommandResult apply_onboarding_pick(const OnboardingPick& pick, bool complete_onboarding,
                                    SettingsStore& store, const OfferedSummaryOptions& offered,
                                    AppHandle& app) {
  OfferedForPick from_rows;
  if (pick.kind == Kind::Provider) {
    from_rows = read_offered(pick, offered.rows());
    // A back end that was not offered as ready may still have been set up by hand.
    if (!from_rows.candidate && !has_provider(store.snapshot()->llm, pick.provider))
      return fail("{} is not ready to write summaries", provider_debug_name(pick.provider));
  }
  // The callback uses the settings passed to it rather than the snapshot checked above, as the
  // document may have changed in between.
  const auto outcome = update_settings_with(store, [&](const Settings& current) {
    return build_pick_partial(pick, complete_onboarding, from_rows, current);
  });
  // A rejection has been logged and reported by the path; the view only
  // needs the document as it stands.
  return emit_settings_after(app, outcome);
}

CommandResult settings_set_onboarding_summarization_command(CommandContext& call) {
  // Arguments are read before the store is looked up, so a malformed call ends before anything is
  // touched.
  VORMA_ASSIGN_OR_RETURN(const OnboardingPick pick, call.arg<OnboardingPick>("pick"));
  VORMA_ASSIGN_OR_RETURN(const bool complete, call.arg<bool>("completeOnboarding"));
  VORMA_ASSIGN_OR_RETURN(auto store, settings_store(call));
  auto offered = call.app().managed<OfferedSummaryOptions>();
  if (!offered) return fail("the offered summary options are not available");
  return apply_onboarding_pick(pick, complete, *store, *offered, call.app());
}

} // namespace vorma::app::settings
