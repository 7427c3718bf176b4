// Strict views of an agent's JSON output lines: a listed key that holds a
// value of the wrong kind makes the whole line unreadable, an absent key or
// null leaves the default. Internal to the agent back ends.
//
//   auto object = parse_object(line);
//   std::string type;
//   if (!object || !required_string(*object, "type", type)) return {};
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorma-core/json.h"

namespace vorma::app::llm::cli_agent::internal {

// The line as a JSON object; nothing for any other value or for text that is no JSON.
std::optional<Json> parse_object(std::string_view line);

// The member `key`, or null when absent.
const Json& member(const Json& object, std::string_view key);

// Each returns false when `key` holds a value of another kind than the one
// asked for; an absent or null value leaves `out` unchanged.
bool optional_string(const Json& object, std::string_view key, std::optional<std::string>& out);
bool optional_bool(const Json& object, std::string_view key, bool& out);
bool optional_u64(const Json& object, std::string_view key, std::optional<std::uint64_t>& out);
// False also when the key is absent or null.
bool required_string(const Json& object, std::string_view key, std::string& out);

// Compact JSON with keys in alphabetical order and invalid UTF-8 replaced.
std::string compact(const Json& value);

} // namespace vorma::app::llm::cli_agent::internal
