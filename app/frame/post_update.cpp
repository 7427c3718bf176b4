/*
 * Compares the stored version with the running one at start-up and, from a separate blocking task,
 * announces a change. The two halves share no state: the caller starts the task when the check
 * answers an earlier version. The task waits for the front end, pauses, and only then looks up the
 * application state and passes the card on.
 */
#include "app/frame/post_update.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "app/boot/window.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/notifications/notification_service.h"
#include "app/session/session.h"
#include "vorma-core/atomic_file.h"
#include "vorma-core/log.h"

namespace vorma::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "vorma_app::post_update";

// A missing path, a folder or a failed read all give nothing rather than throw. An empty file may
// still give an empty string, which is a different answer.
std::optional<std::string> read_whole(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // Cannot fail, since a character other than white space was found above. For " \t1.17.4\r\n"
  // first is 2 and last is 7, giving the six characters "1.17.4".
  const auto last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

} // namespace

std::optional<std::string> check_last_seen_version(const fs::path& folder,
                                                   std::string_view version) {
  const fs::path file = folder / kLastSeenVersionFile;
  // Has to be read before the write below replaces it. If that write fails, the old version stays
  // and the next start reports the change again.
  const std::optional<std::string> seen = read_whole(file);
  (void)write_file_atomically(file, version);
  if (!seen) return std::nullopt;
  const std::string_view previous = trimmed(*seen);
  // Only equality counts, with no ordering of versions, so going back to an older build is a
  // change too.
  if (previous == version) return std::nullopt;
  log::info(kTarget, "Version changed: {} → {}, update card {} after the main window", previous,
            version, "3s");
  // `previous` is a view into `seen`, which ends with this function, so the answer must be a copy.
  return std::string(previous);
}

PostUpdateCard post_update_card(std::string_view version) {
  return PostUpdateCard{std::string(version), {{"changelog", "What\u2019s new"}}};
}

bool show_post_update_card(AppHandle& app, const PostUpdateCard& card, bool recording) {
  notifications::NotificationData data;
  data.version = card.version;
  std::vector<notifications::NotificationAction> actions;
  for (const CardAction& action : card.actions)
    actions.push_back({action.id, action.label});
  data.actions = std::move(actions);
  return notifications::show_notification(
      app,
      notifications::new_notification_card(notifications::NotificationKind::UpdateInstalled,
                                           std::move(data)),
      recording);
}

void post_update_card_task(AppHandle& app, std::string version, PostUpdateDeps deps) {
  if (deps.wait_for_frontend)
    deps.wait_for_frontend(kPostUpdateReadyTimeout);
  else
    boot::wait_for_frontend_ready(kPostUpdateReadyTimeout);
  (deps.sleeper ? *deps.sleeper : real_sleeper()).sleep_for(kPostUpdateCardDelay);

  auto state = app.state();
  if (!state) {
    // Start-up registers the state before it starts this task.
    log::error(kTarget, "Post-update card for {} dropped: AppState not managed", version);
    return;
  }
  // Read after both waits, so it tells whether a meeting is active when the card is shown, not
  // when the task began. Without a session it is false.
  const bool recording = state->session && session::active_meeting_id(*state->session);
  const PostUpdateCard card = post_update_card(version);
  if (deps.show)
    (void)deps.show(app, card, recording);
  else
    (void)show_post_update_card(app, card, recording);
}

} // namespace vorma::app
