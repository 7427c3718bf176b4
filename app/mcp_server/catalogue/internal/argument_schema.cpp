#include "app/mcp_server/catalogue/internal/argument_schema.h"

#include <string>
#include <unordered_map>

namespace vorma::app::mcp_server::internal {
namespace {

Json type_ref(std::string_view type_name) {
  return Json{{"$ref", "#/$defs/" + std::string(type_name)}};
}

// The field's schema before its `default` and `description`.
Json field_type_schema(const SchemaField& field) {
  switch (field.kind) {
  case FieldKind::String: return {{"type", "string"}};
  case FieldKind::StringOrNull: return {{"type", {"string", "null"}}};
  case FieldKind::BoolOrNull: return {{"type", {"boolean", "null"}}};
  case FieldKind::BoolDefaultFalse: return {{"type", "boolean"}, {"default", false}};
  case FieldKind::Uint64OrNull:
    return {{"type", {"integer", "null"}}, {"format", "uint64"}, {"minimum", 0}};
  case FieldKind::StringArray: return {{"type", "array"}, {"items", {{"type", "string"}}}};
  case FieldKind::RecordArray: return {{"type", "array"}, {"items", type_ref(field.type_name)}};
  case FieldKind::RecordArrayOrNull:
    return {{"type", {"array", "null"}}, {"items", type_ref(field.type_name)}};
  case FieldKind::Enum: return type_ref(field.type_name);
  case FieldKind::EnumOrNull:
    return {{"anyOf", {type_ref(field.type_name), Json{{"type", "null"}}}}};
  }
  return Json::object();
}

// The shape a record shares with its nested records: no `$schema`, `title`
// or `$defs`.
Json record_body(const SchemaRecord& record) {
  Json properties = Json::object();
  Json required = Json::array();
  for (const SchemaField& field : record.fields) {
    Json schema = field_type_schema(field);
    if (field.presence == Presence::DefaultNull) schema["default"] = nullptr;
    schema["description"] = field.description;
    properties[std::string(field.key)] = std::move(schema);
    if (field.presence == Presence::Required) required.push_back(field.key);
  }
  Json body{{"type", "object"}, {"properties", std::move(properties)}};
  if (!required.empty()) body["required"] = std::move(required);
  if (record.closed) body["additionalProperties"] = false;
  return body;
}

struct DefSchema {
  Json operator()(const SchemaRecord* record) const { return record_body(*record); }
  Json operator()(const SchemaEnum* enumeration) const {
    Json values = Json::array();
    for (std::string_view value : enumeration->values)
      values.push_back(value);
    return {{"type", "string"}, {"enum", std::move(values)}};
  }
};

std::string_view def_name(const NamedType& type) {
  return std::visit([](const auto* named) { return named->name; }, type);
}

} // namespace

Json generate_argument_schema(const SchemaRecord& record) {
  Json schema = record_body(record);
  schema["$schema"] = kSchemaDialect;
  schema["title"] = record.name;
  if (!record.defs.empty()) {
    Json defs = Json::object();
    for (const NamedType& type : record.defs)
      defs[std::string(def_name(type))] = std::visit(DefSchema{}, type);
    schema["$defs"] = std::move(defs);
  }
  return schema;
}

std::shared_ptr<const Json> argument_schema(const SchemaRecord& record) {
  // Records are constants, so their addresses name them for the thread's life.
  thread_local std::unordered_map<const SchemaRecord*, std::shared_ptr<const Json>> cache;
  auto [slot, inserted] = cache.try_emplace(&record);
  if (inserted) slot->second = std::make_shared<const Json>(generate_argument_schema(record));
  return slot->second;
}

} // namespace vorma::app::mcp_server::internal
