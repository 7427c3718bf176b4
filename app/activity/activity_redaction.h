// Keeping people's details out of the activity log's connector rows. A tool
// request's arguments are stored as a reduced copy that keeps identifiers,
// dates and numbers but only the size of free text; and when a person is
// excluded from the library, the stored copies are scrubbed of their traces.
//
//   entry.details = redact_tool_arguments("search-transcripts", arguments);
//   if (auto scrubbed = redact_activity_details(tx.connection(), purged_ids); !scrubbed) ...
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::activity {

// The reduced arguments of a request to `tool` as compact JSON text with its
// keys in byte order: {} for arguments that are not an object,
// {"arguments":"<N fields>"} for a tool outside the catalogue, and
// {"omitted":"arguments too large to record"} when the copy would exceed 1024
// bytes. Never fails.
std::string redact_tool_arguments(std::string_view tool, const Json& arguments);

// Characters (Unicode scalar values) of the value's compact JSON text: the
// input size a connector request's row records.
std::size_t json_text_characters(const Json& value);

// Copies each of `keys` present in `arguments` into `target`: booleans and
// numbers as they are, strings cut to 256 characters; other values left out.
void keep_scalar_fields(Json& target, const Json& arguments,
                        std::span<const std::string_view> keys);

// Writes each of `keys` present in `arguments` into `target` as its size only:
// "<none>" for null, "<N chars>" for a string, "<N items>" for an array, and
// "<N chars>" with the length of its JSON text for anything else.
void keep_fields(Json& target, const Json& arguments, std::span<const std::string_view> keys);

// Scrubs the connector rows on `conn`, inside the caller's transaction (none
// is begun or committed here): every string "query", "speaker_label" and
// "participant" becomes "<redacted>", and "assignee_speaker_id" too where it
// names one of `purged_speaker_ids`. Details that do not read as a JSON object
// are left alone. Errors: "Failed to scan activity details: {}", "Failed to
// read activity details: {}", "Failed to redact activity details: {}".
Status redact_activity_details(database::Connection& conn,
                               std::span<const std::string> purged_speaker_ids);

} // namespace vorma::app::activity
