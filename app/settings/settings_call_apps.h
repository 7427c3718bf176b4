// Call-application settings (the document's `callApps` record): the user's own
// call apps, process ids added to built-in apps, ignored process ids, what a
// detected call in each app does, and the behaviour for new apps.
//
//   auto it = s.call_apps.behaviour.find("zoom");   // keys in ascending byte order
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/settings_json_fwd.h"
#include "vorma-core/error.h"

namespace vorma::app::settings {

// "record" and "ask" read as themselves; every other string reads as Off.
enum class CallAppBehaviour { Record, Ask, Off };

std::string_view to_string(CallAppBehaviour value);
CallAppBehaviour call_app_behaviour_from_string(std::string_view text);

struct UserCallApp {
  std::string key; // "u-..." once validated
  std::string name;
  bool browser = false;
  std::vector<std::string> ids; // process ids
  bool operator==(const UserCallApp&) const = default;
};

struct CallAppsSettings {
  std::vector<UserCallApp> apps;
  std::map<std::string, std::vector<std::string>> additions; // app key -> process ids
  std::vector<std::string> ignored;                          // process ids
  std::map<std::string, CallAppBehaviour> behaviour;         // app key -> behaviour
  CallAppBehaviour new_apps = CallAppBehaviour::Record;
  bool operator==(const CallAppsSettings&) const = default;
};

OrderedJson call_apps_settings_to_json(const CallAppsSettings& value);
Result<CallAppsSettings> call_apps_settings_from_json(const Json& value,
                                                      const LenientRead* lenient = nullptr);

} // namespace vorma::app::settings
