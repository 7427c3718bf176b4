// An MCP tool's argument record described as data: its fields in field order,
// each with its JSON key, its kind, whether it is required and the text the
// client's model reads. The schema generator turns one into a JSON Schema.
//
//   constexpr SchemaField kFields[] = {
//       {"meeting_id", FieldKind::String, Presence::Required, "The meeting's id."}};
//   constexpr SchemaRecord kGetMeetingArgs{"GetMeetingArgs", kFields};
#pragma once

#include <span>
#include <string_view>
#include <variant>

namespace vorma::app::mcp_server::internal {

enum class FieldKind {
  String,
  StringOrNull,
  BoolOrNull,
  BoolDefaultFalse,
  Uint64OrNull,
  StringArray,
  // The kinds below name a type of the record's `defs` in `SchemaField::type_name`.
  RecordArray,
  RecordArrayOrNull,
  Enum,
  EnumOrNull,
};

enum class Presence {
  Required,
  Optional,
  // Optional, and the schema declares `"default": null`.
  DefaultNull,
};

struct SchemaField {
  std::string_view key;
  FieldKind kind = FieldKind::String;
  Presence presence = Presence::Optional;
  std::string_view description;
  std::string_view type_name = {};
};

struct SchemaEnum {
  std::string_view name;
  std::span<const std::string_view> values;
};

struct SchemaRecord;
using NamedType = std::variant<const SchemaRecord*, const SchemaEnum*>;

struct SchemaRecord {
  std::string_view name;
  std::span<const SchemaField> fields;
  // Written as `"additionalProperties": false`.
  bool closed = false;
  // Every named type the record's fields use, at any depth; a nested record
  // lists none of its own.
  std::span<const NamedType> defs = {};
};

} // namespace vorma::app::mcp_server::internal
