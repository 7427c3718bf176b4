#include "app/settings/merge.h"

#include "app/settings/write_checks.h"

namespace vorma::app::settings {

void merge_json_value(Json& target, const Json& incoming) {
  if (target.is_object() && incoming.is_object()) {
    for (const auto& [key, value] : incoming.items())
      merge_json_value(target[key], value);
    return;
  }
  target = incoming;
}

bool merge_into_entries_with_id(Json& entries, std::string_view id, const Json& patch) {
  bool matched = false;
  for (Json& entry : entries) {
    const auto own = entry.find("id");
    if (own == entry.end() || !own->is_string() || own->get_ref<const std::string&>() != id)
      continue;
    merge_json_value(entry, patch);
    matched = true;
  }
  return matched;
}

Result<Settings> merge_settings_partial(const Settings& current, const Json& partial) {
  if (auto writable = check_settings_writable(current); !writable)
    return fail("internal serialize: {}", writable.error().message);
  Json tree = settings_to_value(current);
  VORMA_TRY(check_settings_partial(partial, tree));
  merge_json_value(tree, partial);
  auto merged = settings_from_json(tree);
  if (!merged)
    return fail(
        "merged settings failed to deserialize (rejecting partial; in-memory state unchanged): {}",
        merged.error().message);
  return merged;
}

} // namespace vorma::app::settings
