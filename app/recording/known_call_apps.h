// The call applications the system knows: the built-in table (indexes 0 to
// 14) with each app's key, display name, short label and browser flag; the
// process-id tables of Windows, macOS and Linux that name them; the user's own
// call apps (indexes 15 and up); and the view built from the "callApps"
// settings that classifies a process holding the microphone.
//
//   auto view = build_known_apps_view(settings.call_apps, registry);
//   auto kind = classify_app_process(view, "us.zoom.xos");   // CallApp 0 "Zoom"
//   if (behaviour_for(view, 0) == Behaviour::Record) ...
//
// Process ids are lower case. On Linux an id is the Flatpak application id,
// the Snap name or the binary the sound server reports; the other systems'
// ids (executables, package and bundle names) stay known so that settings
// made there keep their meaning.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/session/session_state.h"
#include "app/settings/settings_call_apps.h"

namespace vorma::app::recording {

class UserAppRegistry;

using session::AppIndex;
using session::AppList;
using Behaviour = settings::CallAppBehaviour;

struct KnownCallApp {
  std::string_view key;
  std::string_view name;
  std::string_view short_label;
  bool browser;
  std::optional<std::string_view> example; // a program the row stands for
  // False for an app that cannot run on this system: its rules and the
  // user's choices for it stay, but it is not offered in the list.
  bool runs_here = true;
};

// The 15 built-in call applications, by index.
std::span<const KnownCallApp> known_call_apps();

enum class ProcessPlatform : std::uint8_t { Windows, MacOs, Linux };

// One row of a process-id table.
struct ProcessIdEntry {
  std::string_view id;
  std::string_view label;
  AppIndex index;
};

// The rows of one platform's table, in table order.
std::span<const ProcessIdEntry> process_id_table(ProcessPlatform platform);

// The row of `id` in the combined map (macOS rows, then Windows, then Linux;
// an id in several tables keeps its first row), or nothing.
std::optional<ProcessIdEntry> process_id_entry(std::string_view id);

// True for this platform's ids (Linux) and for ids in no table.
bool process_id_on_this_platform(std::string_view id);

// "linux" for this platform's ids, else "windows" or "macos" by table.
std::string_view process_id_platform(std::string_view id);

// Ids that are never call apps: speech services, sound settings and mixers
// that hold the microphone on the user's behalf.
bool is_excluded_process(std::string_view id);

struct CallAppAlias {
  std::string_view process; // a process name or bundle identifier, matched exactly
  std::string_view key;     // the built-in app it stands for
};

// The other systems' process ids (the macOS rows, then the Windows rows).
std::span<const CallAppAlias> known_app_aliases();

// Bit n for app index n.
using CallAppMask = std::uint64_t;

// A call application the user defined, with the index it got.
struct CustomCallApp {
  std::string key;
  std::string name;
  bool browser = false;
  std::size_t index = 0; // 15 and up
  std::vector<std::string> ids{};
};

// What the "callApps" settings mean for detection, immutable once built.
struct CallAppCatalogue {
  // The first 48 user apps of the settings that got an index, in list order.
  std::vector<CustomCallApp> custom;
  // Process id -> index: ids added to built-in apps and every user app's ids.
  std::map<std::string, AppIndex, std::less<>> id_assignments;
  std::map<AppIndex, Behaviour> behaviours;
  // Ignored entries that are not built-in keys.
  std::set<std::string, std::less<>> ignored_ids;
  // Built-in apps ignored by their key.
  CallAppMask ignored_builtin = 0;
  // The behaviour of a built-in app without one of its own.
  Behaviour default_behaviour = Behaviour::Record;
  // The run's user-app keys (an index keeps its key after its app is gone).
  std::shared_ptr<const UserAppRegistry> registry;
};
using KnownAppsView = CallAppCatalogue;

// The application's current view, swapped whole when the settings change;
// readers take a snapshot without a lock.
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
// the view's user apps.
std::optional<std::size_t> known_app_from_key(const CallAppCatalogue& apps, std::string_view key);

// The key of an index: the built-in key, else the key `registry` holds for
// it, else "unknown".
std::string known_app_label(const UserAppRegistry* registry, std::size_t index);

// The display name of an index: the built-in name; for a user index the
// view's entry's name, else `known_app_label`.
std::string app_label_in_list(const CallAppCatalogue& apps, std::size_t index);

// The join-link platform of a built-in app's display name ("Zoom" -> "zoom",
// "Microsoft Teams" -> "teams", "Webex" -> "webex", "Slack" -> "slack"), or nothing.
std::optional<std::string_view> join_platform_of(std::string_view name);

// Whether a label names a browser: the first process-table row with that
// label decides, else the built-in app of that display name; otherwise false.
bool label_is_browser(std::string_view label);

// Registers `app`'s key and answers the app with its index; nothing when the
// registry is full.
std::optional<CustomCallApp> register_user_app(UserAppRegistry& registry,
                                               const settings::UserCallApp& app);

// The view of `call_apps`; user apps are registered in `registry`.
KnownAppsView build_known_apps_view(const settings::CallAppsSettings& call_apps,
                                    std::shared_ptr<UserAppRegistry> registry);

// The app's own behaviour, else "ask" for a user app and the default
// behaviour for a built-in one.
Behaviour behaviour_for(const KnownAppsView& view, std::size_t index);

struct AppIgnored {
  bool operator==(const AppIgnored&) const = default;
};
struct AppCallApp {
  AppIndex index = 0;
  std::string label;
  bool operator==(const AppCallApp&) const = default;
};
struct AppUnknown {
  bool operator==(const AppUnknown&) const = default;
};
using AppClass = std::variant<AppIgnored, AppCallApp, AppUnknown>;

// What a process id stands for. The id and each shorter form cut at its last
// "." are tried in turn ("us.zoom.xos", "us.zoom", "us"); the user's ignores
// and assignments win over the built-in tables.
AppClass classify_app_process(const KnownAppsView& view, std::string_view id);

// A broader id the user may switch to: `id` up to its last ".", offered when
// that keeps two non-empty parts and is not a known process id.
std::optional<std::string> wider_id(std::string_view id);

// The apps a call can be tied to: every built-in app not ignored and every
// user app of the view.
CallAppMask enabled_app_mask(const CallAppCatalogue& apps);

// The members of `mask` that are browsers (a user index not in `apps` is not).
CallAppMask browser_app_mask(const CallAppCatalogue& apps, CallAppMask mask);

// The built-in members of `mask` whose join-link platform is `platform`.
CallAppMask apps_for_join_platform(CallAppMask mask, std::string_view platform);

// The key of the built-in app that ships with `process_id` (already trimmed
// and lower-cased) in any table, or nothing.
std::optional<std::string_view> known_app_for_process(std::string_view process_id);

// The members of `mask` ordered for display: dedicated call apps before
// browsers, then display names in byte order.
AppList order_from_mask(const KnownAppsView& view, CallAppMask mask);

// Appends `index` unless the order holds it already.
void app_order_insert(AppList& order, AppIndex index);

// Rebuilds the displayed order from the apps on the microphone: a linked app
// that left keeps its place among the apps still there.
void update_app_order(session::CallTracking& call);

} // namespace vorma::app::recording
