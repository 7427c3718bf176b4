/*
 * Runs the update check and the timer loop that repeats it. A pass reads the settings, moves to
 * the blocking pool, asks the release server and, for a newer version, fills the staged slot
 * before telling windows, card and tray. The slot is the memory between checks: a version already
 * held there in a suitable form is not staged or announced again. The loop is a chain in which
 * each pass arms the timer for the next, so a pass that does not do so ends it.
 */
#include "app/updater/update_checks.h"

#include <exception>
#include <string_view>

#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "app/frame/exit.h"
#include "app/frame/state.h"
#include "app/http/http_client.h"
#include "app/llm/yield_gate_task.h"
#include "app/notifications/notification_service.h"
#include "app/session/session.h"
#include "app/settings/store.h"
#include "app/tray/tray_refresh.h"
#include "app/updater/build_settings.h"
#include "app/updater/manifest.h"
#include "app/updater/pending_update.h"
#include "app/updater/staged_update.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"

namespace vorma::app::updater {

namespace {

constexpr std::string_view kLoopTarget = "vorma_app::updater";
constexpr std::string_view kCheckTarget = "vorma_app::updater::check";

struct Regime {
  bool auto_check = true;
  bool auto_download = true;
};

// Both true until the application state exists.
Regime current_regime(const AppHandle& app) {
  auto state = app.state();
  if (!state || !state->settings) return {};
  const auto settings = state->settings->snapshot();
  return {settings->updater.auto_check, settings->updater.auto_download};
}

// This run's arguments without the program itself.
std::vector<std::string> program_arguments() {
  auto arguments = current_launch_command().arguments;
  // The guard matters: erasing begin() of an empty vector is undefined.
  if (!arguments.empty()) arguments.erase(arguments.begin());
  return arguments;
}

// The orderly end of the spawned work that precedes a normal exit, run before
// an installer starts: the process ends right after it.
std::function<void()> before_exit_step(AppHandle& app) {
  // Holds the handle by reference, so the application handle must outlive this function object.
  // The yield gate is stopped even when there is no state or lifecycle.
  return [&app] {
    llm::stop_yield_gate(app);
    auto lifecycle = process_lifecycle(app);
    if (auto state = app.state(); state && lifecycle)
      lifecycle->actions().shutdown_processes(*state);
  };
}

void emit_staged(AppHandle& app, const std::string& version, bool downloaded) {
  OrderedJson payload;
  payload["version"] = version;
  payload["downloaded"] = downloaded;
  payload["canInstallSilently"] = true;
  (void)database::emit_to_windows(app, "updater:update-staged", payload);
}

// Tells the tray whether an installer waits in memory, and rebuilds its menu.
void set_pending_version(AppHandle& app, std::optional<std::string> version) {
  app.managed_or_make<PendingUpdateVersion>()->set(std::move(version));
  tray::refresh_tray_menu(app);
}

} // namespace

std::shared_ptr<const UpdaterConfig> updater_config(const AppHandle& app) {
  // A registered configuration is used whole; nothing from the build's settings is mixed in.
  if (auto registered = app.managed<UpdaterConfig>()) return registered;
  const UpdaterBuildSettings& build = updater_build_settings();
  return std::make_shared<const UpdaterConfig>(UpdaterConfig{
      .endpoint = std::string(build.endpoint),
      .public_key = std::string(build.public_key),
      .packaging_kind = std::string(build.packaging_kind),
      .current_version = VORMA_VERSION,
      .transport = http_update_transport(),
  });
}

// Does not look at auto_check, so a direct call checks even when the background loop is switched
// off. Failures of the request or the download still return Done, which lets the loop try again
// later.
CheckEnd check_for_update(AppHandle& app) {
  const auto config = updater_config(app);
  log::debug(kCheckTarget, "[UPDATER] Checking for updates (running v{})", config->current_version);
  if (config->endpoint.empty()) {
    log::info(kCheckTarget, "[UPDATER] No update endpoint is configured in this build");
    return CheckEnd::Done;
  }
  // The endpoint is tested in its expanded form, with the version and packaging kind applied.
  if (!http::url_scheme_and_host(
          expand_endpoint(config->endpoint, config->current_version, config->packaging_kind))) {
    log::error(kCheckTarget, "invalid UPDATER_ENDPOINT");
    return CheckEnd::InvalidEndpoint;
  }

  auto updater = Updater::create({.endpoint = config->endpoint,
                                  .public_key = config->public_key,
                                  .packaging_kind = config->packaging_kind,
                                  .current_version = config->current_version,
                                  .args = program_arguments(),
                                  .on_before_exit = before_exit_step(app),
                                  .transport = config->transport});
  if (!updater) {
    log::debug(kCheckTarget, "Updater not available: {}", updater.error().message);
    return CheckEnd::Done;
  }
  auto found = updater->check();
  if (!found) {
    log::debug(kCheckTarget, "Update check failed: {}", found.error().message);
    return CheckEnd::Done;
  }
  // Two layers: an empty result was a failed check, handled above, while an empty value inside it
  // means that no newer release was found.
  if (!*found) {
    log::debug(kCheckTarget, "No update available");
    return CheckEnd::Done;
  }
  UpdateHandle update = std::move(**found);
  // Copied out because the handle is moved into the slot before the version is announced.
  const std::string version = update.version;
  // Read once, so a setting changed during the download does not affect this check.
  const bool auto_download = current_regime(app).auto_download;

  auto slot = app.managed_or_make<StagedUpdateSlot>();
  // Skips when the same version is held with its bytes, or without them while automatic download
  // is off. If 1.19.0 was staged without bytes and automatic download is then switched on, this
  // gives false and the installer is fetched. The body runs under the slot's lock, so it must not
  // call the slot again.
  const bool already = slot->with([&](const std::optional<StagedUpdate>& staged) {
    if (!staged || staged->version != version || (!staged->bytes && auto_download)) return false;
    log::debug(kCheckTarget,
               "Update v{} already staged in current regime (bytes={}, auto_download={}), skipping",
               version, staged->bytes.has_value(), auto_download);
    return true;
  });
  if (already) return CheckEnd::Done;
  log::info(kCheckTarget, "[UPDATER] Update available: v{} → v{}", config->current_version,
            version);

  if (!auto_download) {
    log::info(kCheckTarget, "Update v{} found but auto-download is off — staging without bytes",
              version);
    // Stored before the announcements, so whoever reacts to them can already find the record.
    slot->store({std::move(update), version, std::nullopt});
    // An installer of another version that was in memory is gone with it.
    if (app.managed_or_make<PendingUpdateVersion>()->get()) set_pending_version(app, std::nullopt);
    emit_staged(app, version, false);
    show_update_card(app, version, false);
    return CheckEnd::Done;
  }

  auto bytes = download_update(update);
  // A failed download leaves the slot as it was and announces nothing; as this version is still
  // not held with its bytes, the next check tries again.
  if (!bytes) {
    log::error(kCheckTarget, "Failed to download update v{}: {}", version, bytes.error().message);
    return CheckEnd::Done;
  }
  // The size is logged before the bytes are moved into the slot.
  log::info(kCheckTarget, "Update v{} downloaded ({} bytes), awaiting restart to install", version,
            bytes->size());
  slot->store({std::move(update), version, std::move(*bytes)});
  emit_staged(app, version, true);
  show_update_card(app, version, true);
  set_pending_version(app, version);
  return CheckEnd::Done;
}

notifications::NotificationData update_card_data(const std::string& version, bool downloaded) {
  notifications::NotificationData data;
  data.version = version;
  data.downloaded = downloaded;
  // The list has to exist before the first push, which reaches it through the optional.
  data.actions = std::vector<notifications::NotificationAction>{};
  if (downloaded) data.actions->push_back({"restart", "Restart now"});
  data.actions->push_back({"changelog", "What\u2019s new"});
  return data;
}

void show_update_card(AppHandle& app, const std::string& version, bool downloaded) {
  auto state = app.state();
  if (!state) return;
  // A missing session counts as no active meeting.
  const bool meeting_active = state->session && session::active_meeting_id(*state->session);
  (void)notifications::show_notification(
      app,
      notifications::new_notification_card(notifications::NotificationKind::UpdateAvailable,
                                           update_card_data(version, downloaded)),
      meeting_active);
}

namespace {

// Declared ahead because the two functions call each other.
void schedule_pass(AppHandle& app, boot::TaskScheduler scheduler, std::chrono::seconds delay);

void run_pass(AppHandle& app, boot::TaskScheduler scheduler) {
  // Switched off, the loop keeps its timer running, so switching it on again takes effect at the
  // next pass without a restart.
  if (!current_regime(app).auto_check) {
    log::debug(kLoopTarget, "Background update check skipped (auto_check disabled)");
    schedule_pass(app, std::move(scheduler), kCheckInterval);
    return;
  }
  // Copied out first, because the scheduler that owns it is moved into the closure passed to this
  // very call.
  auto blocking = scheduler.blocking;
  blocking([&app, scheduler = std::move(scheduler)]() mutable {
    // Stays Done when the check throws, so the next pass is still scheduled.
    CheckEnd end = CheckEnd::Done;
    try {
      end = check_for_update(app);
    } catch (const std::exception& e) {
      // The loop outlives one broken check.
      log::error(kLoopTarget, "Update check failed: {}", e.what());
    }
    // No timer is armed here, which ends the loop for the rest of the run.
    if (end == CheckEnd::InvalidEndpoint) return;
    // Armed only once the check is over, so passes of one loop never overlap, however long a
    // download takes.
    schedule_pass(app, std::move(scheduler), kCheckInterval);
  });
}

void schedule_pass(AppHandle& app, boot::TaskScheduler scheduler, std::chrono::seconds delay) {
  // Copied for the same reason as in run_pass: the closure takes the scheduler with it.
  auto after = scheduler.after;
  after(delay, [&app, scheduler = std::move(scheduler)]() mutable {
    run_pass(app, std::move(scheduler));
  });
}

} // namespace

// Each call begins a separate chain of passes, and the handle must stay alive for as long as the
// scheduler may run them.
void update_check_loop(AppHandle& app, boot::TaskScheduler scheduler) {
  schedule_pass(app, std::move(scheduler), kFirstCheckDelay);
}

void start_update_checks(AppHandle& app) {
  update_check_loop(app, boot::runtime_scheduler(app.runtime()));
}

} // namespace vorma::app::updater
