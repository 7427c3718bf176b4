#include "app/recording/call_apps_change.h"

#include <array>
#include <utility>

#include <fmt/core.h>

#include "app/commands/command_context.h"

namespace vorma::app::recording {

namespace {

using namespace call_apps;

constexpr std::array<std::string_view, 9> kRefusalCodes = {
    "empty_id",    "empty_name",  "name_taken", "shared_host", "cap",
    "unknown_key", "shipped_app", "too_broad",  "unknown_id"};

constexpr std::string_view kChangeKinds =
    "`assign`, `removeId`, `rename`, `setBrowser`, `delete`, `ignore`, `unignore`, `widen`, "
    "`setBehaviour`, `setEveryBehaviour`";
constexpr std::string_view kTargetKinds = "`existing`, `new`";

Result<bool> bool_member(const Json& object, std::string_view name) {
  VORMA_ASSIGN_OR_RETURN(const Json* value, json_field(object, name));
  if (!value->is_boolean()) return invalid_json_type(*value, "a boolean");
  return value->get<bool>();
}

Result<CallAppBehaviour> behaviour_of(const Json& value) {
  if (!value.is_string()) return invalid_json_type(value, "a string");
  return settings::call_app_behaviour_from_string(value.get_ref<const std::string&>());
}

Result<CallAppBehaviour> behaviour_member(const Json& object, std::string_view name) {
  VORMA_ASSIGN_OR_RETURN(const Json* value, json_field(object, name));
  return behaviour_of(*value);
}

// The "kind" tag of an internally tagged object.
Result<std::string> kind_of(const Json& value, std::string_view type) {
  if (!value.is_object())
    return invalid_json_type(value, fmt::format("internally tagged enum {}", type));
  return json_string_field(value, "kind");
}

Result<Target> target_from_json(const Json& value) {
  VORMA_ASSIGN_OR_RETURN(auto kind, kind_of(value, "Target"));
  if (kind == "existing") {
    VORMA_ASSIGN_OR_RETURN(auto key, json_string_field(value, "key"));
    return ExistingTarget{std::move(key)};
  }
  if (kind == "new") {
    VORMA_ASSIGN_OR_RETURN(auto name, json_string_field(value, "name"));
    VORMA_ASSIGN_OR_RETURN(auto browser, bool_member(value, "browser"));
    std::optional<CallAppBehaviour> behaviour;
    if (auto it = value.find("behaviour"); it != value.end() && !it->is_null()) {
      VORMA_ASSIGN_OR_RETURN(behaviour, behaviour_of(*it));
    }
    return NewTarget{std::move(name), browser, behaviour};
  }
  return fail("unknown variant `{}`, expected one of {}", kind, kTargetKinds);
}

Result<CallAppsChange> change_of_kind(std::string_view kind, const Json& v) {
  if (kind == "assign") {
    VORMA_ASSIGN_OR_RETURN(auto id, json_string_field(v, "id"));
    VORMA_ASSIGN_OR_RETURN(const Json* to, json_field(v, "to"));
    VORMA_ASSIGN_OR_RETURN(auto target, target_from_json(*to));
    return Assign{std::move(id), std::move(target)};
  }
  if (kind == "removeId") {
    VORMA_ASSIGN_OR_RETURN(auto key, json_string_field(v, "key"));
    VORMA_ASSIGN_OR_RETURN(auto id, json_string_field(v, "id"));
    return RemoveId{std::move(key), std::move(id)};
  }
  if (kind == "rename") {
    VORMA_ASSIGN_OR_RETURN(auto key, json_string_field(v, "key"));
    VORMA_ASSIGN_OR_RETURN(auto name, json_string_field(v, "name"));
    return Rename{std::move(key), std::move(name)};
  }
  if (kind == "setBrowser") {
    VORMA_ASSIGN_OR_RETURN(auto key, json_string_field(v, "key"));
    VORMA_ASSIGN_OR_RETURN(auto browser, bool_member(v, "browser"));
    return SetBrowser{std::move(key), browser};
  }
  if (kind == "delete") {
    VORMA_ASSIGN_OR_RETURN(auto key, json_string_field(v, "key"));
    return Delete{std::move(key)};
  }
  if (kind == "ignore") {
    VORMA_ASSIGN_OR_RETURN(auto id, json_string_field(v, "id"));
    return Ignore{std::move(id)};
  }
  if (kind == "unignore") {
    VORMA_ASSIGN_OR_RETURN(auto id, json_string_field(v, "id"));
    return Unignore{std::move(id)};
  }
  if (kind == "widen") {
    VORMA_ASSIGN_OR_RETURN(auto id, json_string_field(v, "id"));
    return Widen{std::move(id)};
  }
  if (kind == "setBehaviour") {
    VORMA_ASSIGN_OR_RETURN(auto key, json_string_field(v, "key"));
    VORMA_ASSIGN_OR_RETURN(auto behaviour, behaviour_member(v, "behaviour"));
    return SetBehaviour{std::move(key), behaviour};
  }
  if (kind == "setEveryBehaviour") {
    VORMA_ASSIGN_OR_RETURN(auto behaviour, behaviour_member(v, "behaviour"));
    return SetEveryBehaviour{behaviour};
  }
  return fail("unknown variant `{}`, expected one of {}", kind, kChangeKinds);
}

} // namespace

std::string_view refusal_code(CallAppsRefusal refusal) {
  return kRefusalCodes.at(static_cast<std::size_t>(refusal));
}

Result<CallAppsChange> call_apps_change_from_json(const Json& value) {
  VORMA_ASSIGN_OR_RETURN(auto kind, kind_of(value, "CallAppsChange"));
  return change_of_kind(kind, value);
}

} // namespace vorma::app::recording
