#include "app/recording/known_call_apps.h"

#include <algorithm>
#include <array>
#include <bit>
#include <unordered_map>
#include <utility>

#include "app/recording/user_app_registry.h"
#include "app/text/unicode.h"

namespace vorma::app::recording {

namespace {

// An app's index is its row, so rows keep their order.
constexpr std::array<KnownCallApp, 15> kApps{{
    {"zoom", "Zoom", "Zoom", false, std::nullopt},
    {"teams", "Microsoft Teams", "Teams", false, std::nullopt},
    {"webex", "Webex", "Webex", false, std::nullopt},
    {"apple-call", "Apple call", "Apple call", false, "FaceTime", false},
    {"chrome", "Chrome", "Chrome", true, std::nullopt},
    {"brave", "Brave", "Brave", true, std::nullopt},
    {"firefox", "Firefox", "Firefox", true, std::nullopt},
    {"safari", "Safari", "Safari", true, std::nullopt, false},
    {"edge", "Edge", "Edge", true, std::nullopt},
    {"arc", "Arc", "Arc", true, std::nullopt},
    {"slack", "Slack", "Slack", false, std::nullopt},
    {"discord", "Discord", "Discord", false, std::nullopt},
    {"skype", "Skype", "Skype", false, std::nullopt},
    {"helium", "Helium", "Helium", true, std::nullopt},
    {"comet", "Comet", "Comet", true, std::nullopt},
}};

// Executables and package family names (cut at the first "_").
constexpr ProcessIdEntry kWindows[] = {
    {"zoom.exe", "Zoom", 0},
    {"chrome.exe", "Google Chrome", 4},
    {"msedge.exe", "Microsoft Edge", 8},
    {"firefox.exe", "Firefox", 6},
    {"brave.exe", "Brave", 5},
    {"slack.exe", "Slack", 10},
    {"discord.exe", "Discord", 11},
    {"webex.exe", "Webex", 2},
    {"ms-teams.exe", "Microsoft Teams", 1},
    {"msteams", "Microsoft Teams", 1},
    {"microsoft.teams", "Microsoft Teams", 1},
    {"microsoft.skypeapp", "Skype", 12},
    {"thebrowsercompany.arc", "Arc", 9},
};

// Bundle identifiers.
constexpr ProcessIdEntry kMacOs[] = {
    {"us.zoom.xos", "Zoom", 0},
    {"us.zoom.zoomhybridconf", "Zoom", 0},
    {"us.zoom.zoomphone", "Zoom", 0},
    {"com.microsoft.teams", "Microsoft Teams", 1},
    {"com.microsoft.teams2", "Microsoft Teams", 1},
    {"cisco-systems.spark", "Webex", 2},
    {"cisco-systems.webex-meetings", "Webex", 2},
    {"com.cisco.webexmeetingsapp", "Webex", 2},
    {"com.webex.meetingmanager", "Webex", 2},
    {"com.cisco.webex.webexmta", "Webex", 2},
    {"com.apple.facetime", "Apple call", 3},
    {"com.apple.avconferenced", "Apple call", 3},
    {"com.google.chrome", "Google Chrome", 4},
    {"com.google.chrome.canary", "Google Chrome Canary", 4},
    {"com.brave.browser", "Brave", 5},
    {"org.mozilla.firefox", "Firefox", 6},
    {"com.apple.safari", "Safari", 7},
    {"com.apple.webkit.gpu", "Safari", 7},
    {"com.microsoft.edgemac", "Microsoft Edge", 8},
    {"company.thebrowser.browser", "Arc", 9},
    {"net.imput.helium", "Helium", 13},
    {"ai.perplexity.comet", "Comet", 14},
    {"com.tinyspeck.slackmacgap", "Slack", 10},
    {"com.hnc.discord", "Discord", 11},
};

// Binary names, Flatpak application ids and Snap names. Three Flatpak ids
// equal macOS bundle ids; they are listed here too, as this platform's.
constexpr ProcessIdEntry kLinux[] = {
    {"zoom", "Zoom", 0},
    {"us.zoom.zoom", "Zoom", 0},
    {"zoom-client", "Zoom", 0},
    {"teams", "Microsoft Teams", 1},
    {"teams-for-linux", "Microsoft Teams", 1},
    {"ciscocollabhost", "Webex", 2},
    {"chrome", "Google Chrome", 4},
    {"com.google.chrome", "Google Chrome", 4},
    {"chromium", "Chromium", 4},
    {"brave", "Brave", 5},
    {"com.brave.browser", "Brave", 5},
    {"firefox", "Firefox", 6},
    {"firefox-esr", "Firefox", 6},
    {"org.mozilla.firefox", "Firefox", 6},
    {"msedge", "Microsoft Edge", 8},
    {"com.microsoft.edge", "Microsoft Edge", 8},
    {"slack", "Slack", 10},
    {"com.slack.slack", "Slack", 10},
    {"discord", "Discord", 11},
    {"com.discordapp.discord", "Discord", 11},
    {"skypeforlinux", "Skype", 12},
    {"skype", "Skype", 12},
};

constexpr std::string_view kExcluded[] = {
    "com.apple.corespeech", "com.apple.sound-settings.extension",
    "steelseriessonar.exe", "pavucontrol",
    "gnome-control-center",
};

// The other systems' rows as aliases, macOS first.
constexpr auto kAliases = [] {
  std::array<CallAppAlias, std::size(kMacOs) + std::size(kWindows)> out{};
  std::size_t next = 0;
  for (const auto& row : kMacOs)
    out[next++] = {row.id, kApps[row.index].key};
  for (const auto& row : kWindows)
    out[next++] = {row.id, kApps[row.index].key};
  return out;
}();

template <std::size_t N> bool in_table(const ProcessIdEntry (&table)[N], std::string_view id) {
  return std::ranges::any_of(table, [&](const ProcessIdEntry& row) { return row.id == id; });
}

using ProcessIdMap = std::unordered_map<std::string_view, ProcessIdEntry>;

const ProcessIdMap& process_id_map() {
  static const ProcessIdMap map = [] {
    ProcessIdMap out;
    for (auto platform : {ProcessPlatform::MacOs, ProcessPlatform::Windows, ProcessPlatform::Linux})
      for (const auto& row : process_id_table(platform))
        out.try_emplace(row.id, row);
    return out;
  }();
  return map;
}

constexpr CallAppMask bit(std::size_t index) { return index < 64 ? CallAppMask{1} << index : 0; }

const CustomCallApp* custom_entry(const CallAppCatalogue& apps, std::size_t index) {
  for (const auto& entry : apps.custom)
    if (entry.index == index) return &entry;
  return nullptr;
}

std::pair<bool, std::string> sort_label(const KnownAppsView& view, std::size_t index) {
  if (index < kApps.size()) return {kApps[index].browser, std::string(kApps[index].name)};
  const auto* entry = custom_entry(view, index);
  return {entry != nullptr && entry->browser, app_label_in_list(view, index)};
}

// Rule order for one candidate id; nothing when it matches no rule.
std::optional<AppClass> classify_candidate(const KnownAppsView& view, std::string_view id) {
  if (view.ignored_ids.contains(id) || is_excluded_process(id)) return AppIgnored{};
  const auto call_app = [&](std::size_t index, std::string label) -> AppClass {
    if ((view.ignored_builtin & bit(index)) != 0) return AppIgnored{};
    return AppCallApp{static_cast<AppIndex>(index), std::move(label)};
  };
  if (auto it = view.id_assignments.find(id); it != view.id_assignments.end())
    return call_app(it->second, app_label_in_list(view, it->second));
  if (auto row = process_id_entry(id)) return call_app(row->index, std::string(row->label));
  return std::nullopt;
}

} // namespace

std::span<const KnownCallApp> known_call_apps() { return kApps; }

std::span<const ProcessIdEntry> process_id_table(ProcessPlatform platform) {
  switch (platform) {
  case ProcessPlatform::Windows: return kWindows;
  case ProcessPlatform::MacOs: return kMacOs;
  case ProcessPlatform::Linux: break;
  }
  return kLinux;
}

std::optional<ProcessIdEntry> process_id_entry(std::string_view id) {
  const auto& map = process_id_map();
  if (auto it = map.find(id); it != map.end()) return it->second;
  return std::nullopt;
}

bool process_id_on_this_platform(std::string_view id) {
  if (in_table(kLinux, id)) return true;
  return !in_table(kWindows, id) && !in_table(kMacOs, id);
}

std::string_view process_id_platform(std::string_view id) {
  if (process_id_on_this_platform(id)) return "linux";
  return in_table(kWindows, id) ? "windows" : "macos";
}

bool is_excluded_process(std::string_view id) {
  return std::ranges::find(kExcluded, id) != std::end(kExcluded);
}

std::span<const CallAppAlias> known_app_aliases() { return kAliases; }

std::optional<std::size_t> known_app_index(std::string_view key) {
  for (std::size_t i = 0; i < kApps.size(); ++i)
    if (kApps[i].key == key) return i;
  return std::nullopt;
}

bool is_builtin_call_app(std::string_view key) { return known_app_index(key).has_value(); }

std::optional<std::size_t> known_app_from_key(const CallAppCatalogue& apps, std::string_view key) {
  if (auto index = known_app_index(key)) return index;
  for (const auto& app : apps.custom)
    if (app.key == key) return app.index;
  return std::nullopt;
}

std::string known_app_label(const UserAppRegistry* registry, std::size_t index) {
  if (index < kApps.size()) return std::string(kApps[index].key);
  if (registry != nullptr && index < 256)
    if (auto key = registry->key_at(static_cast<std::uint8_t>(index))) return *key;
  return "unknown";
}

std::string app_label_in_list(const CallAppCatalogue& apps, std::size_t index) {
  if (index < kApps.size()) return std::string(kApps[index].name);
  if (const auto* entry = custom_entry(apps, index)) return entry->name;
  return known_app_label(apps.registry.get(), index);
}

std::optional<std::string_view> join_platform_of(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kPlatforms[] = {
      {"Zoom", "zoom"}, {"Microsoft Teams", "teams"}, {"Webex", "webex"}, {"Slack", "slack"}};
  for (const auto& [app_name, platform] : kPlatforms)
    if (app_name == name) return platform;
  return std::nullopt;
}

bool label_is_browser(std::string_view label) {
  for (auto platform : {ProcessPlatform::MacOs, ProcessPlatform::Windows, ProcessPlatform::Linux})
    for (const auto& row : process_id_table(platform))
      if (row.label == label) return kApps[row.index].browser;
  for (const auto& app : kApps)
    if (app.name == label) return app.browser;
  return false;
}

std::optional<CustomCallApp> register_user_app(UserAppRegistry& registry,
                                               const settings::UserCallApp& app) {
  auto index = registry.register_key(app.key);
  if (!index) return std::nullopt;
  return CustomCallApp{app.key, app.name, app.browser, *index, app.ids};
}

KnownAppsView build_known_apps_view(const settings::CallAppsSettings& call_apps,
                                    std::shared_ptr<UserAppRegistry> registry) {
  // The settings hold at most 48 apps; more are never considered.
  constexpr std::size_t kMaxConsidered = 48;
  KnownAppsView view;
  if (registry)
    for (std::size_t i = 0; i < call_apps.apps.size() && i < kMaxConsidered; ++i)
      if (auto kept = register_user_app(*registry, call_apps.apps[i]))
        view.custom.push_back(std::move(*kept));

  for (const auto& [key, ids] : call_apps.additions)
    if (auto index = known_app_index(key))
      for (const auto& id : ids)
        view.id_assignments.insert_or_assign(id, static_cast<AppIndex>(*index));
  for (const auto& app : view.custom)
    for (const auto& id : app.ids)
      view.id_assignments.insert_or_assign(id, static_cast<AppIndex>(app.index));

  for (const auto& [key, behaviour] : call_apps.behaviour)
    if (auto index = known_app_from_key(view, key))
      view.behaviours[static_cast<AppIndex>(*index)] = behaviour;

  for (const auto& entry : call_apps.ignored) {
    if (auto index = known_app_index(entry))
      view.ignored_builtin |= bit(*index);
    else
      view.ignored_ids.insert(entry);
  }
  view.default_behaviour = call_apps.new_apps;
  view.registry = std::move(registry);
  return view;
}

Behaviour behaviour_for(const KnownAppsView& view, std::size_t index) {
  if (index < 256)
    if (auto it = view.behaviours.find(static_cast<AppIndex>(index)); it != view.behaviours.end())
      return it->second;
  return index >= kApps.size() ? Behaviour::Ask : view.default_behaviour;
}

AppClass classify_app_process(const KnownAppsView& view, std::string_view id) {
  const std::string lowered = text::unicode_lower(id);
  std::string_view candidate = lowered;
  for (;;) {
    if (candidate.empty()) break;
    if (auto decided = classify_candidate(view, candidate)) return *decided;
    const auto dot = candidate.rfind('.');
    if (dot == std::string_view::npos) break;
    candidate = candidate.substr(0, dot);
  }
  return AppUnknown{};
}

std::optional<std::string> wider_id(std::string_view id) {
  const auto dot = id.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view wider = id.substr(0, dot);
  std::size_t parts = 0;
  for (std::size_t start = 0; start <= wider.size();) {
    const auto end = std::min(wider.find('.', start), wider.size());
    if (end > start) ++parts;
    start = end + 1;
  }
  if (parts < 2 || process_id_entry(wider)) return std::nullopt;
  return std::string(wider);
}

CallAppMask enabled_app_mask(const CallAppCatalogue& apps) {
  const CallAppMask builtin = bit(kApps.size()) - 1;
  CallAppMask mask = builtin & ~apps.ignored_builtin;
  for (const auto& app : apps.custom)
    mask |= bit(app.index);
  return mask;
}

CallAppMask browser_app_mask(const CallAppCatalogue& apps, CallAppMask mask) {
  CallAppMask browsers = 0;
  for (std::size_t i = 0; i < kApps.size(); ++i)
    if (kApps[i].browser) browsers |= bit(i);
  for (const auto& app : apps.custom)
    if (app.browser) browsers |= bit(app.index);
  return mask & browsers;
}

CallAppMask apps_for_join_platform(CallAppMask mask, std::string_view platform) {
  CallAppMask matched = 0;
  for (std::size_t i = 0; i < kApps.size(); ++i)
    if (join_platform_of(kApps[i].name) == platform) matched |= bit(i);
  return mask & matched;
}

std::optional<std::string_view> known_app_for_process(std::string_view process_id) {
  if (auto row = process_id_entry(process_id)) return kApps[row->index].key;
  return std::nullopt;
}

AppList order_from_mask(const KnownAppsView& view, CallAppMask mask) {
  std::vector<std::pair<std::pair<bool, std::string>, AppIndex>> members;
  for (CallAppMask rest = mask; rest != 0; rest &= rest - 1) {
    const auto index = static_cast<AppIndex>(std::countr_zero(rest));
    members.emplace_back(sort_label(view, index), index);
  }
  std::ranges::sort(members); // a full tie keeps the lower index first
  AppList order;
  for (const auto& member : members)
    order.push(member.second);
  return order;
}

void app_order_insert(AppList& order, AppIndex index) {
  if (std::ranges::find(order.apps(), index) != order.apps().end()) return;
  order.push(index); // 64 indexes exist, so the list has room
}

void update_app_order(session::CallTracking& call) {
  const auto* linked = std::get_if<session::CallLinkApp>(&call.link);
  const auto current = call.on_mic.apps();
  if (linked == nullptr || linked->app_on_mic ||
      std::ranges::find(current, linked->linked_app) != current.end()) {
    call.shown_apps = call.on_mic;
    return;
  }
  const AppIndex app = linked->linked_app;
  const auto previous = call.shown_apps.apps();
  const auto place = std::ranges::find(previous, app);
  AppList shown;
  if (place == previous.end()) {
    shown = call.on_mic;
    shown.push(app);
  } else {
    session::AppSet before = 0;
    for (auto it = previous.begin(); it != place; ++it)
      before |= session::app_bit(*it);
    for (auto member : current)
      if ((before & session::app_bit(member)) != 0) shown.push(member);
    shown.push(app);
    for (auto member : current)
      if ((before & session::app_bit(member)) == 0) shown.push(member);
  }
  call.shown_apps = shown;
}

} // namespace vorma::app::recording
