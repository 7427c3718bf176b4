// The start-up reader of settings.json: one bad part of a stored document must
// not cost the user every other setting. Updates keep the strict
// settings_from_json.
//
//   auto read = settings_from_json_leniently(document);
//   for (const UnreadPart& part : read->unread) log_name_only(part.name);
#pragma once

#include <string>
#include <vector>

#include "app/settings/settings.h"
#include "app/settings/unread_parts.h"

namespace vorma::app::settings {

struct LenientSettings {
  Settings settings;
  std::vector<UnreadPart> unread;
};

// Reads with the rules of settings_from_json, nested records member by member
// and lists item by item. A key or member that is missing though required,
// or that does not read, takes the value an absent one has; a list item that
// does not read is left out of its list. Each is named once, by its path.
// Fails only on a document that is not an object.
Result<LenientSettings> settings_from_json_leniently(const Json& document);

} // namespace vorma::app::settings
