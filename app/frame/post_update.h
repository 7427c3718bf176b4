// The first start after an update: the version that last ran is kept in
// "last_seen_version" in the data folder; when it differs from this build's,
// a card announcing the new version is shown once the front end is up.
//
//   if (auto previous = check_last_seen_version(state.data_dir, VORMA_VERSION))
//     app.runtime().spawn_blocking([&app] { post_update_card_task(app, VORMA_VERSION); });
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/clock.h"

namespace vorma::app {

class AppHandle;

inline constexpr std::string_view kLastSeenVersionFile = "last_seen_version";
inline constexpr std::chrono::seconds kPostUpdateReadyTimeout{30};
inline constexpr std::chrono::seconds kPostUpdateCardDelay{3};

// Reads "last_seen_version" in `folder`, then writes `version` to it (a failed
// write is ignored). Answers the earlier version, trimmed of white space, when
// the file could be read and named another version; nothing on a first run,
// an unreadable file or the same version. Logs the change.
std::optional<std::string> check_last_seen_version(const std::filesystem::path& folder,
                                                   std::string_view version);

struct CardAction {
  std::string id;
  std::string label;
  bool operator==(const CardAction&) const = default;
};

// The card that announces a new version.
struct PostUpdateCard {
  std::string version;
  std::vector<CardAction> actions;
};
PostUpdateCard post_update_card(std::string_view version);

// What the card task waits on and hands the card to. The defaults wait on the
// process-wide front-end-ready cell, sleep for real and hand the card to
// `show_post_update_card`.
struct PostUpdateDeps {
  std::function<void(std::chrono::milliseconds)> wait_for_frontend = nullptr;
  Sleeper* sleeper = nullptr;
  // Shows the card (`recording`: a meeting is being recorded); true when shown.
  std::function<bool(AppHandle&, const PostUpdateCard&, bool recording)> show = nullptr;
};

// Raises the card as an "update.installed" notification with its version and
// actions; true when the notification service shows it.
bool show_post_update_card(AppHandle& app, const PostUpdateCard& card, bool recording);

// Waits for the front end (at most 30 s), then 3 s more, and shows the card for
// `version`. Blocks its thread meanwhile: run it on the blocking pool. Without
// a registered application state nothing is shown.
void post_update_card_task(AppHandle& app, std::string version, PostUpdateDeps deps = {});

} // namespace vorma::app
