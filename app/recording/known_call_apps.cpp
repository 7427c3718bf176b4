#include "app/recording/known_call_apps.h"

#include <array>
#include <utility>

namespace vorma::app::recording {

namespace {

using Ids = std::span<const std::string_view>;

constexpr std::string_view kZoom[] = {"zoom.exe", "us.zoom.xos", "us.zoom.zoomhybridconf",
                                      "us.zoom.zoomphone"};
constexpr std::string_view kZoomLinux[] = {"zoom"};
constexpr std::string_view kTeams[] = {"ms-teams.exe", "msteams", "microsoft.teams",
                                       "com.microsoft.teams", "com.microsoft.teams2"};
constexpr std::string_view kTeamsLinux[] = {"teams", "teams-for-linux"};
constexpr std::string_view kWebex[] = {"webex.exe",
                                       "cisco-systems.spark",
                                       "cisco-systems.webex-meetings",
                                       "com.cisco.webexmeetingsapp",
                                       "com.webex.meetingmanager",
                                       "com.cisco.webex.webexmta"};
constexpr std::string_view kWebexLinux[] = {"ciscocollabhost"};
constexpr std::string_view kAppleCall[] = {"com.apple.facetime", "com.apple.avconferenced"};
constexpr std::string_view kChrome[] = {"chrome.exe", "com.google.chrome",
                                        "com.google.chrome.canary"};
constexpr std::string_view kChromeLinux[] = {"chrome"};
constexpr std::string_view kBrave[] = {"brave.exe", "com.brave.browser"};
constexpr std::string_view kBraveLinux[] = {"brave"};
constexpr std::string_view kFirefox[] = {"firefox.exe", "org.mozilla.firefox"};
constexpr std::string_view kFirefoxLinux[] = {"firefox", "firefox-esr"};
constexpr std::string_view kSafari[] = {"com.apple.safari", "com.apple.webkit.gpu"};
constexpr std::string_view kEdge[] = {"msedge.exe", "com.microsoft.edgemac"};
constexpr std::string_view kEdgeLinux[] = {"msedge"};
constexpr std::string_view kArc[] = {"thebrowsercompany.arc", "company.thebrowser.browser"};
constexpr std::string_view kSlack[] = {"slack.exe", "com.tinyspeck.slackmacgap"};
constexpr std::string_view kSlackLinux[] = {"slack"};
constexpr std::string_view kDiscord[] = {"discord.exe", "com.hnc.discord"};
constexpr std::string_view kDiscordLinux[] = {"discord"};
constexpr std::string_view kSkype[] = {"microsoft.skypeapp"};
constexpr std::string_view kSkypeLinux[] = {"skypeforlinux"};
constexpr std::string_view kHelium[] = {"net.imput.helium"};
constexpr std::string_view kComet[] = {"ai.perplexity.comet"};

// An app's index is its row, so rows keep their order.
constexpr std::array<KnownCallApp, 15> kApps{{
    {"zoom", "Zoom", "Zoom", false, kZoom, kZoomLinux},
    {"teams", "Microsoft Teams", "Teams", false, kTeams, kTeamsLinux},
    {"webex", "Webex", "Webex", false, kWebex, kWebexLinux},
    {"apple-call", "Apple call", "Apple call", false, kAppleCall, Ids{}},
    {"chrome", "Chrome", "Chrome", true, kChrome, kChromeLinux},
    {"brave", "Brave", "Brave", true, kBrave, kBraveLinux},
    {"firefox", "Firefox", "Firefox", true, kFirefox, kFirefoxLinux},
    {"safari", "Safari", "Safari", true, kSafari, Ids{}},
    {"edge", "Edge", "Edge", true, kEdge, kEdgeLinux},
    {"arc", "Arc", "Arc", true, kArc, Ids{}},
    {"slack", "Slack", "Slack", false, kSlack, kSlackLinux},
    {"discord", "Discord", "Discord", false, kDiscord, kDiscordLinux},
    {"skype", "Skype", "Skype", false, kSkype, kSkypeLinux},
    {"helium", "Helium", "Helium", true, kHelium, Ids{}},
    {"comet", "Comet", "Comet", true, kComet, Ids{}},
}};

constexpr std::size_t alias_count() {
  std::size_t count = 0;
  for (const auto& app : kApps)
    count += app.aliases.size();
  return count;
}

// The aliases flattened once, at compile time, with their app's key.
constexpr auto kAliases = [] {
  std::array<CallAppAlias, alias_count()> out{};
  std::size_t next = 0;
  for (const auto& app : kApps)
    for (auto id : app.aliases)
      out[next++] = {id, app.key};
  return out;
}();

bool contains(Ids ids, std::string_view id) {
  for (auto candidate : ids)
    if (candidate == id) return true;
  return false;
}

} // namespace

std::span<const KnownCallApp> known_call_apps() { return kApps; }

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

std::string app_label_in_list(const CallAppCatalogue& apps, std::size_t index) {
  if (index < kApps.size()) return std::string(kApps[index].name);
  for (const auto& app : apps.custom)
    if (app.index == index) return app.name;
  if (auto it = apps.registered_keys.find(index); it != apps.registered_keys.end())
    return it->second;
  return "unknown";
}

std::optional<std::string_view> join_platform_of(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kPlatforms[] = {
      {"Zoom", "zoom"}, {"Microsoft Teams", "teams"}, {"Webex", "webex"}, {"Slack", "slack"}};
  for (const auto& [app_name, platform] : kPlatforms)
    if (app_name == name) return platform;
  return std::nullopt;
}

CallAppMask enabled_app_mask(const CallAppCatalogue& apps, std::span<const std::string> ignored) {
  CallAppMask mask = 0;
  for (std::size_t i = 0; i < kApps.size(); ++i) {
    bool is_ignored = false;
    for (const auto& entry : ignored)
      is_ignored = is_ignored || entry == kApps[i].key;
    if (!is_ignored) mask |= CallAppMask{1} << i;
  }
  for (const auto& app : apps.custom)
    if (app.index < 64) mask |= CallAppMask{1} << app.index;
  return mask;
}

CallAppMask browser_app_mask(const CallAppCatalogue& apps, CallAppMask mask) {
  CallAppMask browsers = 0;
  for (std::size_t i = 0; i < kApps.size(); ++i)
    if (kApps[i].browser) browsers |= CallAppMask{1} << i;
  for (const auto& app : apps.custom)
    if (app.browser && app.index < 64) browsers |= CallAppMask{1} << app.index;
  return mask & browsers;
}

CallAppMask apps_for_join_platform(CallAppMask mask, std::string_view platform) {
  CallAppMask matched = 0;
  for (std::size_t i = 0; i < kApps.size(); ++i)
    if (join_platform_of(kApps[i].name) == platform) matched |= CallAppMask{1} << i;
  return mask & matched;
}

std::optional<std::string_view> known_app_for_process(std::string_view process_id) {
  for (const auto& app : kApps)
    if (contains(app.aliases, process_id) || contains(app.linux_ids, process_id)) return app.key;
  return std::nullopt;
}

} // namespace vorma::app::recording
