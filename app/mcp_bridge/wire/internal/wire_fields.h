// Reading the fields of one decoded bridge object by the wire format's rules:
// a required field that is missing or of the wrong JSON type fails, keys the
// reader does not use are ignored, and a record may also come as an array of
// its field values in declaration order.
//
//   WireFields fields(object, "text");
//   VORMA_ASSIGN_OR_RETURN(std::string message, fields.string("message"));
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vorma-core/error.h"
#include "vorma-core/json.h"
#include "vorma-core/strict_json.h"

namespace vorma::app::mcp_bridge::internal {

using vorma::json_type_name;

class WireFields {
public:
  // `record` names the thing read, for the errors ("reply", "McpClient", …).
  WireFields(const Json& object, std::string_view record) : object_(object), record_(record) {}

  // Null when the key is absent.
  const Json* find(std::string_view key) const;

  Result<const Json*> required(std::string_view key) const;
  Result<std::string> string(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  // Absent or null: none.
  Result<std::optional<std::string>> optional_string(std::string_view key) const;

  // The error for a value of the wrong type: "invalid type for `isError` of text: …".
  std::unexpected<Error> wrong_type(std::string_view key, const Json& value,
                                    std::string_view expected) const;

private:
  const Json& object_;
  std::string_view record_;
};

// The union variant that `tag` names: its name, matched exactly, or its
// position in `names` given as a whole number from 0.
Result<std::size_t> read_tag(const WireFields& fields, std::string_view tag,
                             std::span<const std::string_view> names);

// A record given as an array of field values becomes an object with those
// field names; an object stays as it is; anything else fails.
Result<Json> record_object(const Json& value, std::span<const std::string_view> field_names,
                           std::string_view record);

} // namespace vorma::app::mcp_bridge::internal
