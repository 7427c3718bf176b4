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

namespace vorma::app::settings {

// What the reader had to leave behind, by name: a top-level key
// ("asrModelVersion") or a list item ("llm.profiles[1]").
struct UnreadPart {
  std::string name;
  // A list item left out of its list; otherwise a key that took its default.
  bool dropped = false;
  bool operator==(const UnreadPart&) const = default;
};

struct LenientSettings {
  Settings settings;
  std::vector<UnreadPart> unread;
};

// Reads key by key with the rules of settings_from_json. A key that is
// missing though required, or that does not read, takes the value an absent
// key has; an item of `llm.profiles`, `llm.prompts` or `postMeetingActions`
// that does not read is left out of its list. Fails only on a document that
// is not an object.
Result<LenientSettings> settings_from_json_leniently(const Json& document);

} // namespace vorma::app::settings
