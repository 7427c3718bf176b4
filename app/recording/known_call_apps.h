// The call applications the system knows: the built-in table (indices 0 to
// 14) with each app's key, display name, short label, browser flag and the
// process ids that stand for it; the user's own call apps (indices 15 and up)
// as a catalogue; and the lookups that name them.
//
//   auto index = known_app_from_key(catalogue, "teams");    // 1
//   auto label = app_label_in_list(catalogue, *index);       // "Microsoft Teams"
//   if (known_app_for_process("firefox-esr") == "firefox") ...
//
// Process ids are lower case. An app's aliases are the ids the other desktop
// systems report (executables, package and bundle names); its Linux ids are
// the binary names the audio layer reports here. Recorded call apps are named
// through the aliases only; the settings rules match the whole process list.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorma::app::recording {

struct KnownCallApp {
  std::string_view key;
  std::string_view name;
  std::string_view short_label;
  bool browser;
  std::span<const std::string_view> aliases;   // other systems' process and bundle ids
  std::span<const std::string_view> linux_ids; // Linux binary names
};

// The 15 built-in call applications, by index.
std::span<const KnownCallApp> known_call_apps();

struct CallAppAlias {
  std::string_view process; // a process name or bundle identifier, matched exactly
  std::string_view key;     // the built-in app it stands for
};

// The aliases of every built-in app, app by app in table order.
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

// The application's current call-app catalogue, swapped whole when the
// settings change; readers take a snapshot without a lock.
class KnownAppsRegistry {
public:
  KnownAppsRegistry() : current_(std::make_shared<const CallAppCatalogue>()) {}
  explicit KnownAppsRegistry(CallAppCatalogue apps)
      : current_(std::make_shared<const CallAppCatalogue>(std::move(apps))) {}

  std::shared_ptr<const CallAppCatalogue> snapshot() const { return current_.load(); }
  void replace(CallAppCatalogue apps) {
    current_.store(std::make_shared<const CallAppCatalogue>(std::move(apps)));
  }

private:
  std::atomic<std::shared_ptr<const CallAppCatalogue>> current_;
};

// The index of the built-in app whose key is exactly `key`.
std::optional<std::size_t> known_app_index(std::string_view key);

// Whether `key` is exactly the key of a built-in app.
bool is_builtin_call_app(std::string_view key);

// The index of the app whose key is exactly `key`: built-in keys first, then
// the user's apps (their own indices).
std::optional<std::size_t> known_app_from_key(const CallAppCatalogue& apps, std::string_view key);

// The display name of an index: the built-in name; for a custom index the
// entry's name, else the key registered for it, else "unknown".
std::string app_label_in_list(const CallAppCatalogue& apps, std::size_t index);

// The join-link platform of a built-in app's display name ("Zoom" -> "zoom",
// "Microsoft Teams" -> "teams", "Webex" -> "webex", "Slack" -> "slack"), or nothing.
std::optional<std::string_view> join_platform_of(std::string_view name);

// Bit n for app index n.
using CallAppMask = std::uint64_t;

// The apps a call can be tied to: every built-in app whose key is not among
// `ignored` (the settings' ignored entries), and every user app of `apps`.
CallAppMask enabled_app_mask(const CallAppCatalogue& apps, std::span<const std::string> ignored);

// The members of `mask` that are browsers (a custom index not in `apps` is not).
CallAppMask browser_app_mask(const CallAppCatalogue& apps, CallAppMask mask);

// The built-in members of `mask` whose join-link platform is `platform`.
CallAppMask apps_for_join_platform(CallAppMask mask, std::string_view platform);

// The key of the built-in app whose process list (aliases and Linux ids)
// holds `process_id` (already trimmed and lower-cased), or nothing.
std::optional<std::string_view> known_app_for_process(std::string_view process_id);

} // namespace vorma::app::recording
