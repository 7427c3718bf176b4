/*
 * Supplies the errors a command's argument readers report and the lookups of application state a
 * command body makes. library() goes through state(), so a missing state gives its own error
 * before the database is considered; json_string_field builds on json_field in the same way.
 */
#include "app/commands/command_context.h"

#include <fmt/core.h>

#include "app/frame/state.h"
#include "platform/shell/shell.h"

namespace vorma::app {

std::string CommandContext::missing_key(std::string_view key) const {
  return fmt::format("command {} missing required key {}", command_, key);
}

std::string CommandContext::invalid_arg(std::string_view key, std::string_view detail) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, detail);
}

Result<std::shared_ptr<AppState>> CommandContext::state() const {
  if (auto state = app_.state()) return state;
  return fail("state not managed for field `state` on command `{}`", command_);
}

Result<std::shared_ptr<database::DbPool>> CommandContext::library() const {
  VORMA_ASSIGN_OR_RETURN(auto state, this->state());
  if (!state->db) return fail("The library database is not open");
  return state->db;
}

std::shared_ptr<shell::Window> CommandContext::window() const {
  return app_.shell().window(window_label_);
}

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
  case Json::value_t::null: return "null";
  case Json::value_t::boolean: return fmt::format("boolean `{}`", value.dump());
  // The JSON parser stores 3 as unsigned and -3 as signed; both read as integers in the message.
  case Json::value_t::number_integer:
  case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.dump());
  case Json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
  case Json::value_t::string: return fmt::format("string {}", value.dump());
  case Json::value_t::array: return "sequence";
  case Json::value_t::object: return "map";
  // Reached by the kinds JSON text can't hold, binary and discarded.
  default: return value.type_name();
  }
}

std::unexpected<Error> invalid_json_type(const Json& value, std::string_view expected) {
  return fail("invalid type: {}, expected {}", describe_json_value(value), expected);
}

Result<const Json*> json_field(const Json& object, std::string_view name) {
  // On a value that isn't an object, find gives end(), so that too is reported as a missing field.
  auto it = object.find(name);
  if (it == object.end()) return fail("missing field `{}`", name);
  // Points into object, so it is good only while object lives unchanged. A null member counts as
  // present.
  return &*it;
}

Result<std::string> json_string_field(const Json& object, std::string_view name) {
  VORMA_ASSIGN_OR_RETURN(const Json* value, json_field(object, name));
  if (!value->is_string()) return invalid_json_type(*value, "a string");
  return value->get<std::string>();
}

} // namespace vorma::app
