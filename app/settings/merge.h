// Partial settings changes: a JSON object holding only the keys to change is
// merged into the current document and read back as a whole new value.
//
//   auto merged = merge_settings_partial(*store.snapshot(), {{"uiScale", 120}});
//   if (!merged) refuse(merged.error().message);  // the current value is untouched
#pragma once

#include <string_view>

#include "app/settings/settings.h"
#include "vorma-core/json.h"

namespace vorma::app::settings {

// Merges `incoming` into `target`: when both are objects each incoming key is
// merged recursively into the target's value for it (a missing key starts as
// null); anything else replaces the target whole. So arrays are replaced, and
// null stores null rather than removing the key.
void merge_json_value(Json& target, const Json& incoming);

// Merges `patch` into every element of the array `entries` whose "id" is the
// text `id` (compared exactly); gives whether any element had it.
bool merge_into_entries_with_id(Json& entries, std::string_view id, const Json& patch);

// The current settings with `partial` merged in, read back as a complete
// value; touches neither the store nor the file. Errors: "internal serialize:
// {}" when the current value cannot be turned into a tree; the refusals of
// check_settings_partial (write_checks.h) for a value it must not write; and
// "merged settings failed to deserialize (rejecting partial; in-memory state
// unchanged): {}" when the merged tree does not read.
Result<Settings> merge_settings_partial(const Settings& current, const Json& partial);

} // namespace vorma::app::settings
