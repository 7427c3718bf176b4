/*
 * Each command follows one path: decode the arguments, fetch the store, give update_settings_with
 * a callback that builds a partial document from the current settings, and hand the outcome to
 * emit_settings_after. A misfit argument returns before the store is fetched. The partials carry
 * the complete override list, not just the entry that changed, so a callback must start from
 * `current` or it would lose the other overrides.
 */
#include "app/settings/dictation_override_commands.h"

#include <algorithm>
#include <utility>

#include "app/settings/collection_update.h"
#include "app/settings/merge.h"
#include "app/settings/settings_commands.h"
#include "app/settings/store.h"
#include "vorma-core/json.h"

namespace vorma::app::settings {

namespace {

// The `appOverride` argument: id and apps required, the four choices null
// when left out, other keys skipped. A misfit throws the JSON library's type
// error so the command layer words it as an argument error.
struct OverrideArgument {
  DictationAppOverride value;
};

void from_json(const Json& json, OverrideArgument& out) {
  // The settings reader reads overrides as a list; one element is one override.
  auto read = dictation_app_overrides_from_json(Json::array({json}));
  if (!read) throw Json::type_error::create(302, read.error().message, nullptr);
  out.value = std::move(read->front());
}

Json overrides_json(const std::vector<DictationAppOverride>& overrides) {
  return Json(dictation_app_overrides_to_json(overrides));
}

Json overrides_partial(Json overrides) {
  return Json{{"dictationAppOverrides", std::move(overrides)}};
}

} // namespace

std::vector<DictationAppOverride>
keep_overrides_without_apps(const std::vector<DictationAppOverride>& overrides,
                            const std::set<std::string>& app_ids) {
  std::vector<DictationAppOverride> kept;
  for (const DictationAppOverride& existing : overrides) {
    // The input is const, so the apps are erased from a copy. With A:{x,y}, B:{z} and ids {y,z}, A
    // is kept as {x} and B, now empty, is dropped.
    DictationAppOverride copy = existing;
    std::erase_if(copy.apps,
                  [&](const DictationAppRef& app) { return app_ids.contains(app.app_id); });
    if (!copy.apps.empty()) kept.push_back(std::move(copy));
  }
  return kept;
}

CommandResult settings_add_dictation_override_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto argument, call.arg<OverrideArgument>("appOverride"));
  const DictationAppOverride added = std::move(argument.value);
  VORMA_ASSIGN_OR_RETURN(auto store, settings_store(call));

  // The list is computed inside the callback, from the settings the update path passes in, so it
  // builds on those rather than on an earlier read.
  const auto outcome = update_settings_with(*store, [&](const Settings& current) -> Json {
    std::set<std::string> app_ids;
    for (const DictationAppRef& app : added.apps)
      app_ids.insert(app.app_id);
    auto overrides = keep_overrides_without_apps(current.dictation_app_overrides, app_ids);
    // Appending after the strip keeps the new override's own apps. An override sent without apps
    // survives its own add, but the next add drops it, because keep_overrides_without_apps
    // discards empty entries.
    overrides.push_back(added);
    return overrides_partial(overrides_json(overrides));
  });
  return emit_settings_after(call.app(), outcome);
}

CommandResult settings_update_dictation_override_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("id"));
  VORMA_ASSIGN_OR_RETURN(auto patch, call.arg<Json>("patch"));
  VORMA_ASSIGN_OR_RETURN(auto store, settings_store(call));

  const auto outcome = update_settings_with(*store, [&](const Settings& current) -> Json {
    // The patch is merged as JSON rather than into the struct, so a null can clear a choice while
    // an absent key leaves it alone. The merge's result is ignored: with an unknown id the same
    // list goes through the path.
    Json overrides = overrides_json(current.dictation_app_overrides);
    (void)merge_into_entries_with_id(overrides, id, patch);
    return overrides_partial(std::move(overrides));
  });
  return emit_settings_after(call.app(), outcome);
}

CommandResult settings_remove_dictation_override_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("id"));
  VORMA_ASSIGN_OR_RETURN(auto store, settings_store(call));

  const auto outcome = update_settings_with(*store, [&](const Settings& current) -> Json {
    std::vector<DictationAppOverride> kept;
    for (const DictationAppOverride& existing : current.dictation_app_overrides)
      if (existing.id != id) kept.push_back(existing);
    return overrides_partial(overrides_json(kept));
  });
  return emit_settings_after(call.app(), outcome);
}

} // namespace vorma::app::settings
