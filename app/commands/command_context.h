// What a command body receives: its decoded call, the calling window and the
// application. Argument readers give the errors pages see for bad arguments.
//
//   CommandResult perf_mark(CommandContext& call) {
//     VORMA_ASSIGN_OR_RETURN(auto name, call.arg<std::string>("name"));
//     ...
//   }
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app/commands/command_result.h"
#include "app/frame/app_handle.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::shell {
class Window;
}

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app {

// How an argument decoder names a value of the wrong kind in its message:
// "null", "boolean `true`", "integer `3`", "floating point `2.5`",
// "string \"x\"", "sequence", "map".
std::string describe_json_value(const Json& value);

// The refusals argument decoders share: "invalid type: {value}, expected
// {expected}", "missing field `{name}`".
std::unexpected<Error> invalid_json_type(const Json& value, std::string_view expected);
// The member `name` of `object`; a missing one is an error.
Result<const Json*> json_field(const Json& object, std::string_view name);
// The member `name` of `object`, which must be a string.
Result<std::string> json_string_field(const Json& object, std::string_view name);

class CommandContext {
public:
  CommandContext(std::string command, Json args, std::string window_label, AppHandle& app)
      : command_(std::move(command)), args_(std::move(args)),
        window_label_(std::move(window_label)), app_(app) {}

  const std::string& command() const { return command_; }
  const std::string& window_label() const { return window_label_; }
  const Json& args() const { return args_; }
  AppHandle& app() const { return app_; }

  // A required JSON argument. Missing (or null): "command {} missing required key {}";
  // of the wrong type: "invalid args `{}` for command `{}`: {}".
  template <class T> Result<T> arg(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr) return fail(missing_key(key));
    return convert<T>(key, *value);
  }

  // An optional JSON argument: missing and null both read as absent.
  template <class T> Result<std::optional<T>> optional_arg(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr) return std::optional<T>();
    VORMA_ASSIGN_OR_RETURN(auto converted, convert<T>(key, *value));
    return std::optional<T>(std::move(converted));
  }

  // The application state, or the error for a command that needs it before
  // start-up has registered it.
  Result<std::shared_ptr<AppState>> state() const;
  // The library database of the application state, or the state's error, or
  // "The library database is not open".
  Result<std::shared_ptr<database::DbPool>> library() const;

  // The window whose page made the call (null when it has gone).
  std::shared_ptr<shell::Window> window() const;

private:
  const Json* find(std::string_view key) const {
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(key);
    if (it == args_.end() || it->is_null()) return nullptr;
    return &*it;
  }
  std::string missing_key(std::string_view key) const;
  std::string invalid_arg(std::string_view key, std::string_view detail) const;

  // Numbers and booleans are read strictly: the JSON reader on its own would
  // wrap -1 into a huge unsigned value, cut 1.5 to 1 and read true as 1.
  template <class T> Result<T> convert(std::string_view key, const Json& value) const {
    if constexpr (std::is_same_v<T, bool>) {
      if (!value.is_boolean()) return fail(invalid_arg(key, wrong_type("a boolean", value)));
      return value.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
      return convert_integer<T>(key, value);
    } else if constexpr (std::is_floating_point_v<T>) {
      if (!value.is_number()) return fail(invalid_arg(key, wrong_type("a number", value)));
      return value.get<T>();
    } else {
      try {
        return value.get<T>();
      } catch (const Json::exception& e) {
        return fail(invalid_arg(key, e.what()));
      }
    }
  }

  template <class T> Result<T> convert_integer(std::string_view key, const Json& value) const {
    const std::string expected = std::is_signed_v<T> ? "an integer" : "an unsigned integer";
    if (value.is_number_unsigned()) {
      const auto number = value.get<std::uint64_t>();
      if (std::in_range<T>(number)) return static_cast<T>(number);
      return fail(invalid_arg(key, "expected " + expected + ", got a number out of range"));
    }
    if (value.is_number_integer()) {
      const auto number = value.get<std::int64_t>();
      if (std::in_range<T>(number)) return static_cast<T>(number);
      const char* found =
          number < 0 && std::is_unsigned_v<T> ? "a negative number" : "a number out of range";
      return fail(invalid_arg(key, "expected " + expected + ", got " + found));
    }
    if (value.is_number_float())
      return fail(invalid_arg(key, "expected " + expected + ", got a floating-point number"));
    return fail(invalid_arg(key, wrong_type(expected, value)));
  }

  static std::string wrong_type(std::string_view expected, const Json& value) {
    return "expected " + std::string(expected) + ", got " + value.type_name();
  }

  std::string command_;
  Json args_;
  std::string window_label_;
  AppHandle& app_;
};

} // namespace vorma::app
