// What a partial settings update may write. Reading settings.json stays
// lenient (validation clamps and normalises what it finds); a partial update
// is refused instead when it asks to store a value that would be silently
// replaced or that no real use reaches: an unknown choice, a number outside
// its range, an oversized text.
//
//   VORMA_TRY(check_settings_partial(partial, settings_to_value(current)));  // else nothing is stored
#pragma once

#include <cstddef>

#include "app/settings/settings_json_fwd.h"
#include "vorma-core/error.h"

namespace vorma::app::settings {

// Longest text (and object key), in UTF-8 bytes, a setting may hold.
inline constexpr std::size_t kMaxSettingTextBytes = 64 * 1024;
// Longest prompt or document-template body.
inline constexpr std::size_t kMaxSettingBodyBytes = 1024 * 1024;

// Checks `partial` against `current`, the current document as a tree. A value
// equal to the one stored at its place passes whatever it is, so a document
// read from an older file can always be sent back. Refusals name the setting
// by its dotted path and end in "; settings unchanged":
//   "asrModelVersion=x is not a known value (expected one of: v2, fast, v3)",
//   "notifications.displayDurationMs=100 is out of range (expected 2000 to 15000)",
//   "llm.prompts[0].body is longer than 1 MiB (1048577 bytes)".
Status check_settings_partial(const Json& partial, const Json& current);

} // namespace vorma::app::settings
