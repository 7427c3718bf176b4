// One edit of the user's call-app settings as the settings pages send it: a
// JSON object tagged by "kind", decoded strictly (unknown extra keys are
// ignored), and the reasons an edit can be refused, each with the text code
// the front end turns into its own sentence.
//
//   auto change = call_apps_change_from_json(args["change"]);
//   if (!change) return fail("invalid args `change` ...: {}", change.error().message);
//   if (auto* assign = std::get_if<call_apps::Assign>(&*change)) ...
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/settings/settings_call_apps.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::recording {

using settings::CallAppBehaviour;

namespace call_apps {

// An app that exists, built-in or the user's.
struct ExistingTarget {
  std::string key;
  bool operator==(const ExistingTarget&) const = default;
};
// A new own app; an absent behaviour means Ask.
struct NewTarget {
  std::string name;
  bool browser = false;
  std::optional<CallAppBehaviour> behaviour;
  bool operator==(const NewTarget&) const = default;
};

struct Assign {
  std::string id;
  std::variant<ExistingTarget, NewTarget> to;
  bool operator==(const Assign&) const = default;
};
struct RemoveId {
  std::string key;
  std::string id;
  bool operator==(const RemoveId&) const = default;
};
struct Rename {
  std::string key;
  std::string name;
  bool operator==(const Rename&) const = default;
};
struct SetBrowser {
  std::string key;
  bool browser = false;
  bool operator==(const SetBrowser&) const = default;
};
struct Delete {
  std::string key;
  bool operator==(const Delete&) const = default;
};
struct Ignore {
  std::string id;
  bool operator==(const Ignore&) const = default;
};
struct Unignore {
  std::string id;
  bool operator==(const Unignore&) const = default;
};
struct Widen {
  std::string id;
  bool operator==(const Widen&) const = default;
};
struct SetBehaviour {
  std::string key;
  CallAppBehaviour behaviour = CallAppBehaviour::Off;
  bool operator==(const SetBehaviour&) const = default;
};
struct SetEveryBehaviour {
  CallAppBehaviour behaviour = CallAppBehaviour::Off;
  bool operator==(const SetEveryBehaviour&) const = default;
};

} // namespace call_apps

using Target = std::variant<call_apps::ExistingTarget, call_apps::NewTarget>;

using CallAppsChange =
    std::variant<call_apps::Assign, call_apps::RemoveId, call_apps::Rename, call_apps::SetBrowser,
                 call_apps::Delete, call_apps::Ignore, call_apps::Unignore, call_apps::Widen,
                 call_apps::SetBehaviour, call_apps::SetEveryBehaviour>;

enum class CallAppsRefusal : std::uint8_t {
  EmptyId = 0,
  EmptyName = 1,
  NameTaken = 2,
  SharedHost = 3,
  Cap = 4,
  UnknownKey = 5,
  ShippedApp = 6,
  TooBroad = 7,
  UnknownId = 8,
};

// "empty_id", "empty_name", "name_taken", "shared_host", "cap", "unknown_key",
// "shipped_app", "too_broad", "unknown_id".
std::string_view refusal_code(CallAppsRefusal refusal);

// The change, or why it does not decode: "invalid type: ..., expected ...",
// "missing field `kind`", "unknown variant `Assign`, expected one of ...".
Result<CallAppsChange> call_apps_change_from_json(const Json& value);

} // namespace vorma::app::recording
