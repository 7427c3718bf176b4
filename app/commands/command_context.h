// What a command body receives: its decoded call, the calling window and the
// application. Argument readers give the errors pages see for bad arguments.
//
//   Result<Json> perf_mark(CommandContext& call) {
//     auto name = call.arg<std::string>("name");
//     if (!name) return std::unexpected(name.error());
//     ...
//   }
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::shell {
class Window;
}

namespace vorma::app {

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
  template <class T>
  Result<T> arg(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr) return fail(missing_key(key));
    return convert<T>(key, *value);
  }

  // An optional JSON argument: missing and null both read as absent.
  template <class T>
  Result<std::optional<T>> optional_arg(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr) return std::optional<T>();
    auto converted = convert<T>(key, *value);
    if (!converted) return std::unexpected(converted.error());
    return std::optional<T>(std::move(*converted));
  }

  // The application state, or the error for a command that needs it before
  // start-up has registered it.
  Result<std::shared_ptr<AppState>> state() const;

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

  template <class T>
  Result<T> convert(std::string_view key, const Json& value) const {
    try {
      return value.get<T>();
    } catch (const Json::exception& e) {
      return fail(invalid_arg(key, e.what()));
    }
  }

  std::string command_;
  Json args_;
  std::string window_label_;
  AppHandle& app_;
};

}  // namespace vorma::app
