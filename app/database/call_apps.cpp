/*
 * Holds the built-in call apps and their process names as constant tables, and answers lookups
 * from key to index and from index to label. Built-in entries are tried before the user's own,
 * which arrive in the catalogue argument. Nothing here is changed after start-up.
 */
#include "app/database/call_apps.h"

#include <array>

namespace vorma::app::database {

namespace {

// An app's position is its index, so reordering or inserting entries would change what an existing
// index means. The user's indices begin at 15, right after the last entry.
constexpr std::array<KnownCallApp, 15> kKnownApps{{
    {"zoom", "Zoom", "Zoom", false},
    {"teams", "Microsoft Teams", "Teams", false},
    {"webex", "Webex", "Webex", false},
    {"apple-call", "Apple call", "Apple call", false},
    {"chrome", "Chrome", "Chrome", true},
    {"brave", "Brave", "Brave", true},
    {"firefox", "Firefox", "Firefox", true},
    {"safari", "Safari", "Safari", true},
    {"edge", "Edge", "Edge", true},
    {"arc", "Arc", "Arc", true},
    {"slack", "Slack", "Slack", false},
    {"discord", "Discord", "Discord", false},
    {"skype", "Skype", "Skype", false},
    {"helium", "Helium", "Helium", true},
    {"comet", "Comet", "Comet", true},
}};

// Each second value must equal a key in the table above. The names are all in lower case.
constexpr std::array<CallAppAlias, 37> kAliases{{
    {"zoom.exe", "zoom"},
    {"us.zoom.xos", "zoom"},
    {"us.zoom.zoomhybridconf", "zoom"},
    {"us.zoom.zoomphone", "zoom"},
    {"ms-teams.exe", "teams"},
    {"msteams", "teams"},
    {"microsoft.teams", "teams"},
    {"com.microsoft.teams", "teams"},
    {"com.microsoft.teams2", "teams"},
    {"webex.exe", "webex"},
    {"cisco-systems.spark", "webex"},
    {"cisco-systems.webex-meetings", "webex"},
    {"com.cisco.webexmeetingsapp", "webex"},
    {"com.webex.meetingmanager", "webex"},
    {"com.cisco.webex.webexmta", "webex"},
    {"com.apple.facetime", "apple-call"},
    {"com.apple.avconferenced", "apple-call"},
    {"chrome.exe", "chrome"},
    {"com.google.chrome", "chrome"},
    {"com.google.chrome.canary", "chrome"},
    {"brave.exe", "brave"},
    {"com.brave.browser", "brave"},
    {"firefox.exe", "firefox"},
    {"org.mozilla.firefox", "firefox"},
    {"com.apple.safari", "safari"},
    {"com.apple.webkit.gpu", "safari"},
    {"msedge.exe", "edge"},
    {"com.microsoft.edgemac", "edge"},
    {"thebrowsercompany.arc", "arc"},
    {"company.thebrowser.browser", "arc"},
    {"slack.exe", "slack"},
    {"com.tinyspeck.slackmacgap", "slack"},
    {"discord.exe", "discord"},
    {"com.hnc.discord", "discord"},
    {"microsoft.skypeapp", "skype"},
    {"net.imput.helium", "helium"},
    {"ai.perplexity.comet", "comet"},
}};

} // namespace

// The span points at constant data, so it stays valid for the life of the program.
std::span<const KnownCallApp> known_call_apps() { return kKnownApps; }

std::span<const CallAppAlias> known_app_aliases() { return kAliases; }

std::optional<std::size_t> known_app_index(std::string_view key) {
  for (std::size_t i = 0; i < kKnownApps.size(); ++i)
    if (kKnownApps[i].key == key) return i;
  return std::nullopt;
}

std::optional<std::size_t> known_app_from_key(const CallAppCatalogue& apps, std::string_view key) {
  // A custom app that reuses a built-in key, such as "zoom", is not reached: the result is 0.
  if (auto index = known_app_index(key)) return index;
  for (const auto& app : apps.custom)
    if (app.key == key) return app.index;
  return std::nullopt;
}

std::string app_label_in_list(const CallAppCatalogue& apps, std::size_t index) {
  if (index < kKnownApps.size()) return std::string(kKnownApps[index].name);
  for (const auto& app : apps.custom)
    if (app.index == index) return app.name;
  // Reached when no custom entry has the index. The label is then the registered key, so index 16
  // registered as "myapp" reads "myapp".
  if (auto it = apps.registered_keys.find(index); it != apps.registered_keys.end())
    return it->second;
  return "unknown";
}

} // namespace vorma::app::database
