// Decoding one MCP tool's arguments into its record: from a JSON object by key
// (unknown keys skipped) or from a JSON array by position in field order; JSON
// null counts as absent. Failures are the decoder's messages, which the tool
// answers as invalid parameters (-32602).
//
//   constexpr ArgField kFields[] = {{"meeting_id", true}, {"limit", false}};
//   VORMA_ASSIGN_OR_RETURN(auto values, read_tool_args(args, "GetMeetingArgs", kFields));
//   VORMA_ASSIGN_OR_RETURN(std::string id, required_text_arg(values[0], "meeting_id"));
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::mcp_server {

struct ArgField {
  std::string_view key;
  bool required = false;
};

// One value per field, in field order; null where the field is absent.
// "missing field `{key}`" for a required field that is absent or null;
// "invalid length {n}, expected struct {record} with {count} elements" for an
// array shorter than the required fields; "invalid type: {what}, expected
// struct {record}" for anything but an object or an array.
Result<std::vector<Json>> read_tool_args(const Json& args, std::string_view record,
                                         std::span<const ArgField> fields);

// Typed reads of one field's value (null reads as absent). A wrong type gives
// "invalid type: {what}, expected {kind}".
Result<std::optional<std::string>> text_arg(const Json& value);
Result<std::string> required_text_arg(const Json& value, std::string_view key);
// A whole number from 0 up; a negative number or a fraction is refused.
Result<std::optional<std::uint64_t>> count_arg(const Json& value);
Result<std::optional<std::int64_t>> integer_arg(const Json& value);
Result<std::optional<bool>> flag_arg(const Json& value);
// An array of strings.
Result<std::optional<std::vector<std::string>>> text_list_arg(const Json& value);

// For records that refuse what they do not declare (checked before
// `read_tool_args`): an object key outside `fields` gives "unknown field
// `{key}`, expected one of `a`, `b`, `c`" ("expected `a` or `b`" for two
// fields); an array longer than the fields gives "invalid length {n},
// expected fewer elements in array".
Status refuse_undeclared_args(const Json& args, std::span<const ArgField> fields);

// A text that must be one of `choices`; another text gives "unknown variant
// `{value}`, expected one of `a`, `b`, `c`".
Result<std::optional<std::string>> choice_arg(const Json& value,
                                              std::span<const std::string_view> choices);

// How the decoder names a value in its messages: `string "10"`, `integer -1`,
// `floating point 2.5`, `boolean true`, `null`, `sequence`, `map`.
std::string describe_json_value(const Json& value);

} // namespace vorma::app::mcp_server
