/*
 * Reads and writes the call-application record: a list of the user's apps, two maps keyed by app,
 * a list of ignored ids and one behaviour for new apps. The field table sends each key to its
 * reader; the two maps have readers of their own here, which check for an object and then read
 * entry by entry. Behaviour texts are read by one function wherever they occur, so an unrecognised
 * text means Off in the map and for new apps alike.
 */
#include "app/settings/settings_call_apps.h"

#include "app/settings/settings_json_read.h"

namespace vorma::app::settings {

using namespace internal;

namespace {
// Used for writing only, in the order Record, Ask, Off. Reading compares the texts itself, so a
// new behaviour has to be added in both places.
constexpr std::string_view kBehaviour[] = {"record", "ask", "off"};

// The key and name must be present; an app without "browser" or "ids" is taken as not a browser
// and has no ids. The key is stored as it was read, without a check of its form.
Result<UserCallApp> user_call_app_from_json(const Json& value) {
  using T = UserCallApp;
  static const Field<T> kFields[] = {
      {"key", kRequired, &set<&T::key, read_string>},
      {"name", kRequired, &set<&T::name, read_string>},
      {"browser", kOptional, &set<&T::browser, read_bool>},
      {"ids", kOptional, &set<&T::ids, read_string_list>},
  };
  return read_record(value, "struct UserCallApp", T{}, kFields);
}

Result<std::map<std::string, std::vector<std::string>>> read_additions(const Json& value,
                                                                       std::string_view key) {
  // A value that is not an object is reported under the record's key, while the lists inside are
  // read under the name of their app.
  if (!value.is_object()) return invalid_type(value, "a map", key);
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& [app, ids] : value.items()) {
    // The first list that does not read ends the function with its error, and the entries gathered
    // so far are discarded.
    VORMA_ASSIGN_OR_RETURN(auto read, read_string_list(ids, app));
    out.emplace(app, std::move(read));
  }
  return out;
}

Result<std::map<std::string, CallAppBehaviour>> read_behaviour(const Json& value,
                                                               std::string_view key) {
  if (!value.is_object()) return invalid_type(value, "a map", key);
  std::map<std::string, CallAppBehaviour> out;
  for (const auto& [app, behaviour] : value.items()) {
    // Unknown text does not fail the map: {"zoom": "later"} gives zoom the behaviour Off. An error
    // from the reader does end it.
    VORMA_ASSIGN_OR_RETURN(auto read, read_enum<call_app_behaviour_from_string>(behaviour, app));
    out.emplace(app, read);
  }
  return out;
}
} // namespace

std::string_view to_string(CallAppBehaviour v) { return enum_text(v, kBehaviour); }
// Off is the fallback, so a text that is not understood never leads to a recording.
CallAppBehaviour call_app_behaviour_from_string(std::string_view text) {
  if (text == "record") return CallAppBehaviour::Record;
  if (text == "ask") return CallAppBehaviour::Ask;
  return CallAppBehaviour::Off;
}

OrderedJson call_apps_settings_to_json(const CallAppsSettings& c) {
  // An array keeps the apps in the order of the vector, whereas the two maps below come out sorted
  // by key.
  OrderedJson apps = OrderedJson::array();
  for (const auto& app : c.apps) {
    OrderedJson a = OrderedJson::object();
    a["key"] = app.key;
    a["name"] = app.name;
    a["browser"] = app.browser;
    a["ids"] = app.ids;
    apps.push_back(std::move(a));
  }
  OrderedJson additions = OrderedJson::object(); // std::map: ascending keys
  for (const auto& [key, ids] : c.additions)
    additions[key] = ids;
  OrderedJson behaviour = OrderedJson::object();
  for (const auto& [key, b] : c.behaviour)
    behaviour[key] = to_string(b);
  OrderedJson out = OrderedJson::object();
  out["apps"] = std::move(apps);
  out["additions"] = std::move(additions);
  out["ignored"] = c.ignored;
  out["behaviour"] = std::move(behaviour);
  out["newApps"] = to_string(c.new_apps);
  return out;
}

Result<CallAppsSettings> call_apps_settings_from_json(const Json& value,
                                                      const LenientRead* lenient) {
  using T = CallAppsSettings;
  static const Field<T> kFields[] = {
      {"apps", kOptional, &set<&T::apps, read_list<user_call_app_from_json>>},
      {"additions", kOptional, &set<&T::additions, read_additions>},
      {"ignored", kOptional, &set<&T::ignored, read_string_list>},
      {"behaviour", kOptional, &set<&T::behaviour, read_behaviour>},
      {"newApps", kOptional, &set<&T::new_apps, read_enum<call_app_behaviour_from_string>>},
  };
  // Absent keys keep the struct's defaults, so a record without "newApps" has Record, while one
  // with an unrecognised text there has Off.
  return read_record(value, "struct CallAppsSettings", T{}, kFields, lenient);
}

} // namespace vorma::app::settings
