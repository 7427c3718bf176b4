// The call applications the system knows: the built-in table (indices 0 to
// 14), the process and bundle names that stand for them, and the user's own
// call apps (indices 15 and up), with the lookups that name them.
//
//   auto index = known_app_from_key(catalogue, "teams");   // 1
//   auto label = app_label_in_list(catalogue, *index);      // "Microsoft Teams"
//
// The table is constant data shared with call detection; the user's apps come
// from the settings and are handed in as a `CallAppCatalogue`.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorma::app::database {

struct KnownCallApp {
  std::string_view key;
  std::string_view name;
  std::string_view short_label;
  bool browser;
};

// The 15 built-in call applications, by index.
std::span<const KnownCallApp> known_call_apps();

struct CallAppAlias {
  std::string_view process; // a process name or bundle identifier, matched exactly
  std::string_view key;     // the built-in app it stands for
};

// Process and bundle names of the built-in apps.
std::span<const CallAppAlias> known_app_aliases();

// A call application the user defined.
struct CustomCallApp {
  std::string key;
  std::string name;
  bool browser = false;
  std::size_t index = 0; // 15 and up
};

// The user's call apps and the keys registered for custom indices (an index
// keeps its key after its entry is gone from the list).
struct CallAppCatalogue {
  std::vector<CustomCallApp> custom;
  std::map<std::size_t, std::string> registered_keys;
};

// The index of the built-in app whose key is exactly `key`.
std::optional<std::size_t> known_app_index(std::string_view key);

// The index of the app whose key is exactly `key`: built-in keys first, then
// the user's apps (their own indices).
std::optional<std::size_t> known_app_from_key(const CallAppCatalogue& apps, std::string_view key);

// The display name of an index: the built-in name; for a custom index the
// entry's name, else the key registered for it, else "unknown".
std::string app_label_in_list(const CallAppCatalogue& apps, std::size_t index);

} // namespace vorma::app::database
