#include "app/settings/settings_known_call_apps.h"

#include <iterator>

namespace vorma::app::settings {

namespace {

constexpr std::string_view kKeys[] = {"zoom",  "teams",   "webex",  "apple-call", "chrome",
                                      "brave", "firefox", "safari", "edge",       "arc",
                                      "slack", "discord", "skype",  "helium",     "comet"};

struct ProcessEntry {
  std::string_view id;
  std::string_view key;
};

// Per application: the Windows executables and package names and the macOS
// bundle ids, then the Linux binary names that stand for the same application.
constexpr ProcessEntry kProcesses[] = {
    {"zoom.exe", "zoom"},
    {"us.zoom.xos", "zoom"},
    {"us.zoom.zoomhybridconf", "zoom"},
    {"us.zoom.zoomphone", "zoom"},
    {"zoom", "zoom"},
    {"ms-teams.exe", "teams"},
    {"msteams", "teams"},
    {"microsoft.teams", "teams"},
    {"com.microsoft.teams", "teams"},
    {"com.microsoft.teams2", "teams"},
    {"teams", "teams"},
    {"teams-for-linux", "teams"},
    {"webex.exe", "webex"},
    {"cisco-systems.spark", "webex"},
    {"cisco-systems.webex-meetings", "webex"},
    {"com.cisco.webexmeetingsapp", "webex"},
    {"com.webex.meetingmanager", "webex"},
    {"com.cisco.webex.webexmta", "webex"},
    {"ciscocollabhost", "webex"},
    {"com.apple.facetime", "apple-call"},
    {"com.apple.avconferenced", "apple-call"},
    {"chrome.exe", "chrome"},
    {"com.google.chrome", "chrome"},
    {"com.google.chrome.canary", "chrome"},
    {"chrome", "chrome"},
    {"brave.exe", "brave"},
    {"com.brave.browser", "brave"},
    {"brave", "brave"},
    {"firefox.exe", "firefox"},
    {"org.mozilla.firefox", "firefox"},
    {"firefox", "firefox"},
    {"firefox-esr", "firefox"},
    {"com.apple.safari", "safari"},
    {"com.apple.webkit.gpu", "safari"},
    {"msedge.exe", "edge"},
    {"com.microsoft.edgemac", "edge"},
    {"msedge", "edge"},
    {"thebrowsercompany.arc", "arc"},
    {"company.thebrowser.browser", "arc"},
    {"slack.exe", "slack"},
    {"com.tinyspeck.slackmacgap", "slack"},
    {"slack", "slack"},
    {"discord.exe", "discord"},
    {"com.hnc.discord", "discord"},
    {"discord", "discord"},
    {"microsoft.skypeapp", "skype"},
    {"skypeforlinux", "skype"},
    {"net.imput.helium", "helium"},
    {"ai.perplexity.comet", "comet"},
};

} // namespace

std::span<const std::string_view> builtin_call_app_keys() { return kKeys; }

bool is_builtin_call_app(std::string_view key) {
  for (auto k : kKeys)
    if (k == key) return true;
  return false;
}

std::optional<std::string_view> builtin_call_app_for_process(std::string_view process_id) {
  for (const auto& entry : kProcesses)
    if (entry.id == process_id) return entry.key;
  return std::nullopt;
}

} // namespace vorma::app::settings
