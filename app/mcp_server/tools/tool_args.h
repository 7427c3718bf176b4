// Decoding one MCP tool's arguments into its record: from a JSON object by key
// (unknown keys skipped) or from a JSON array by position in field order; JSON
// null counts as absent. Failures are the decoder's messages, which the tool
// answers as invalid parameters (-32602).
//
//   constexpr ArgField kFields[] = {{"meeting_id", true}, {"limit", false}};
//   VORMA_ASSIGN_OR_RETURN(auto values, read_tool_args(args, "GetMeetingArgs", kFields));
//   VORMA_ASSIGN_OR_RETURN(std::string id, required_text_arg(values[0]));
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

// One field's value as received, with its key so that a refusal can name it
// (for a field of a nested record, its place: "attendees[0].email").
struct ArgValue {
  std::string key;
  Json value;
};

// One value per field, in field order; null where the field is absent.
// "missing field `{key}`" for a required field that is absent or null;
// "invalid length {n}, expected struct {record} with {count} elements" for an
// array shorter than the required fields; "invalid type: {what}, expected
// struct {record}" for anything but an object or an array.
Result<std::vector<ArgValue>> read_tool_args(const Json& args, std::string_view record,
                                             std::span<const ArgField> fields);

// The fields of a record nested in an argument, such as one element of a list
// at `place` ("attendees[0]"): as `read_tool_args`, but a value that is neither
// an object nor an array gives "`{place}`: invalid type: {what}, expected an
// object with `{required key}` (or an array in that key order)", a short array
// "`{place}`: invalid length …", and each value's key is its place
// ("attendees[0].email"), so that "missing field `attendees[0].email`" and the
// typed reads name it.
Result<std::vector<ArgValue>> read_nested_args(const Json& value, std::string_view place,
                                               std::string_view record,
                                               std::span<const ArgField> fields);

// Typed reads of one field's value (null reads as absent). A wrong type gives
// "`{key}`: invalid type: {what}, expected {kind}": a client that sent many
// fields learns which one was wrong.
Result<std::optional<std::string>> text_arg(const ArgValue& value);
Result<std::string> required_text_arg(const ArgValue& value);
// A whole number from 0 up; a negative number or a fraction is refused. A
// float with no fraction counts as its integer (`1000.0` is 1000, `-0.0` is 0),
// and is refused as that integer would be.
Result<std::optional<std::uint64_t>> count_arg(const ArgValue& value);
// A whole number in the 64-bit signed range, read as `count_arg` reads.
Result<std::optional<std::int64_t>> integer_arg(const ArgValue& value);
Result<std::optional<bool>> flag_arg(const ArgValue& value);
// An array of strings.
Result<std::optional<std::vector<std::string>>> text_list_arg(const ArgValue& value);
// An array whose items the caller decodes.
Result<std::optional<Json>> sequence_arg(const ArgValue& value);

// For records that refuse what they do not declare (checked before
// `read_tool_args`): an object key outside `fields` gives "unknown field
// `{key}`, expected one of `a`, `b`, `c`" ("expected `a` or `b`" for two
// fields); an array longer than the fields gives "invalid length {n},
// expected fewer elements in array". For a nested record, each starts with
// "`{place}`: ".
Status refuse_undeclared_args(const Json& args, std::span<const ArgField> fields,
                              std::string_view place = {});

// A text that must be one of `choices`; another text gives "`{key}`: unknown
// variant `{value}`, expected one of `a`, `b`, `c`".
Result<std::optional<std::string>> choice_arg(const ArgValue& value,
                                              std::span<const std::string_view> choices);

// The audio sources a transcript line is stored with.
inline constexpr std::string_view kAudioSources[] = {"microphone", "system"};

// A filter text that must be one of `allowed`, compared exactly; another text
// gives "Invalid `{key}`: {value}. Use \"a\", \"b\" or \"c\"." The tools answer
// it as an error result: a misspelt filter must not read as "nothing matches".
Status allowed_filter_value(std::string_view key, const std::optional<std::string>& value,
                            std::span<const std::string_view> allowed);

// How the decoder names a value in its messages: `string "10"`, `integer -1`,
// `floating point 2.5`, `boolean true`, `null`, `sequence`, `map`.
std::string describe_json_value(const Json& value);

} // namespace vorma::app::mcp_server
