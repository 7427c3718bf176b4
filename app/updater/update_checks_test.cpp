#include "app/updater/update_checks.h"

#include <gtest/gtest.h>

#include "app/commands/command_context.h"
#include "app/frame/restart.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/frame/testing/recording_process_actions.h"
#include "app/frame/testing/runtime_drain.h"
#include "app/session/session.h"
#include "app/settings/store.h"
#include "app/updater/install.h"
#include "app/updater/pending_update.h"
#include "app/updater/staged_update.h"
#include "app/updater/testing/fake_transport.h"
#include "app/updater/testing/signing.h"
#include "app/updater/updater_commands.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/json.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::updater {
namespace {

using testing::FakeTransport;
using testing::TestSigner;
using Strings = std::vector<std::string>;

constexpr std::string_view kEndpoint = "https://releases.example/latest.json";
const std::string kInstaller = "\x7f"
                               "ELF the new release";

std::string installer_url(std::string_view version) {
  return fmt::format("https://releases.example/vorma-{}", version);
}

class UpdateChecksTest : public ::testing::Test {
protected:
  void SetUp() override {
    app.manage(std::make_shared<UpdaterConfig>(UpdaterConfig{.endpoint = std::string(kEndpoint),
                                                             .public_key = signer.public_key(),
                                                             .packaging_kind = "unknown",
                                                             .current_version = "1.18.0",
                                                             .transport = server}));
  }
  void register_state() {
    state = std::make_shared<AppState>();
    state->settings = std::make_shared<settings::SettingsStore>(dir.path() / "settings.json",
                                                                settings::Settings{});
    state->session = std::make_shared<session::SessionRegistry>();
    app.register_state(state);
  }
  void set_regime(bool auto_check, bool auto_download) {
    ASSERT_TRUE(state->settings->update_settings(
        Json{{"updater", {{"autoCheck", auto_check}, {"autoDownload", auto_download}}}}));
  }
  // The manifest offers `version`; its installer is `bytes`, signed as `signed_bytes`.
  void offer(std::string_view version, const std::string& bytes = kInstaller,
             const std::string& signed_bytes = kInstaller) {
    server->answer(std::string(kEndpoint), 200,
                   fmt::format(R"({{"version":"{}","url":"{}","signature":"{}"}})", version,
                               installer_url(version), signer.sign_release(signed_bytes, version)));
    server->answer(installer_url(version), 200, bytes);
  }
  Strings staged_events() const {
    Strings out;
    for (const auto& text : shell.emitted_text())
      if (text.starts_with("updater:update-staged ")) out.push_back(text.substr(22));
    return out;
  }
  std::string staged_text() {
    auto staged = slot->copy();
    if (!staged) return "empty";
    return staged->version + (staged->bytes ? " with bytes" : " without bytes");
  }
  std::optional<std::string> pending() {
    return app.managed_or_make<PendingUpdateVersion>()->get();
  }

  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  TestSigner signer;
  std::shared_ptr<FakeTransport> server = std::make_shared<FakeTransport>();
  std::shared_ptr<StagedUpdateSlot> slot = app.managed_or_make<StagedUpdateSlot>();
  vorma::testing::TempFolder dir{"vorma-update-checks"};
  std::shared_ptr<AppState> state;
};

constexpr std::string_view kDownloadedEvent =
    R"({"version":"1.19.0","downloaded":true,"canInstallSilently":true})";
constexpr std::string_view kNotDownloadedEvent =
    R"({"version":"1.19.0","downloaded":false,"canInstallSilently":true})";

TEST_F(UpdateChecksTest, TheRunningVersionIsNoUpdate) {
  register_state();
  offer("1.18.0");
  vorma::testing::LogCapture logs;
  for (int pass = 0; pass < 2; ++pass)
    EXPECT_EQ(check_for_update(app), CheckEnd::Done);
  EXPECT_TRUE(logs.contains("[UPDATER] Checking for updates (running v1.18.0)"));
  EXPECT_TRUE(logs.contains("No update available"));
  EXPECT_EQ(staged_text(), "empty");
  EXPECT_TRUE(staged_events().empty());
}

TEST_F(UpdateChecksTest, ANewerReleaseIsDownloadedVerifiedAndStaged) {
  register_state();
  offer("1.19.0");
  vorma::testing::LogCapture logs;
  check_for_update(app);

  EXPECT_EQ(staged_text(), "1.19.0 with bytes");
  EXPECT_EQ(slot->copy()->bytes, kInstaller);
  EXPECT_EQ(staged_events(), Strings{std::string(kDownloadedEvent)});
  EXPECT_EQ(pending(), "1.19.0");
  EXPECT_TRUE(logs.contains("[UPDATER] Update available: v1.18.0 → v1.19.0"));
  EXPECT_TRUE(logs.contains("Update v1.19.0 downloaded (20 bytes), awaiting restart to install"));
  EXPECT_TRUE(logs.contains("UpdateAvailable"));

  // The same version again: nothing more is fetched or told.
  logs.clear();
  check_for_update(app);
  EXPECT_TRUE(logs.contains("Update v1.19.0 already staged in current regime (bytes=true, "
                            "auto_download=true), skipping"));
  EXPECT_EQ(server->count(installer_url("1.19.0")), 1u);
  EXPECT_EQ(staged_events().size(), 1u);
}

TEST_F(UpdateChecksTest, WithAutoDownloadOffAVersionIsStagedOnceWithoutBytes) {
  register_state();
  set_regime(true, false);
  offer("1.19.0");
  vorma::testing::LogCapture logs;
  check_for_update(app);
  check_for_update(app);

  EXPECT_EQ(staged_text(), "1.19.0 without bytes");
  EXPECT_EQ(server->count(installer_url("1.19.0")), 0u);
  EXPECT_EQ(staged_events(), Strings{std::string(kNotDownloadedEvent)});
  EXPECT_EQ(pending(), std::nullopt);
  EXPECT_TRUE(
      logs.contains("Update v1.19.0 found but auto-download is off — staging without bytes"));
  EXPECT_TRUE(logs.contains("Update v1.19.0 already staged in current regime (bytes=false, "
                            "auto_download=false), skipping"));

  // Turned on, the next pass downloads the same version.
  set_regime(true, true);
  check_for_update(app);
  EXPECT_EQ(staged_text(), "1.19.0 with bytes");
  EXPECT_EQ(staged_events(),
            (Strings{std::string(kNotDownloadedEvent), std::string(kDownloadedEvent)}));
  EXPECT_EQ(pending(), "1.19.0");
}

TEST_F(UpdateChecksTest, AnotherVersionReplacesTheStagedOneOnlyWhenItsDownloadVerifies) {
  register_state();
  offer("1.19.0");
  check_for_update(app);

  offer("1.20.0", kInstaller + "tampered");
  vorma::testing::LogCapture logs;
  check_for_update(app);
  EXPECT_EQ(staged_text(), "1.19.0 with bytes");
  EXPECT_EQ(staged_events().size(), 1u);
  EXPECT_TRUE(
      logs.contains("Failed to download update v1.20.0: The signature verification failed"));

  // Older than the staged version but newer than the running one: it replaces it.
  offer("1.18.5");
  check_for_update(app);
  EXPECT_EQ(staged_text(), "1.18.5 with bytes");
  EXPECT_EQ(pending(), "1.18.5");

  // Staged without bytes, it also takes the installer of another version off the tray.
  set_regime(true, false);
  offer("1.21.0");
  check_for_update(app);
  EXPECT_EQ(staged_text(), "1.21.0 without bytes");
  EXPECT_EQ(pending(), std::nullopt);
}

TEST_F(UpdateChecksTest, BeforeTheStateExistsTheCheckDownloadsButShowsNoCard) {
  offer("1.19.0");
  vorma::testing::LogCapture logs;
  check_for_update(app);
  EXPECT_EQ(staged_text(), "1.19.0 with bytes");
  EXPECT_FALSE(logs.contains("UpdateAvailable"));
}

TEST_F(UpdateChecksTest, AnEndpointTheBuildLacksOrGotWrongIsLoggedAndNothingIsAsked) {
  const struct {
    const char* endpoint;
    CheckEnd end;
    const char* logged;
  } cases[] = {
      {"", CheckEnd::Done, "[UPDATER] No update endpoint is configured in this build"},
      {"not a url", CheckEnd::InvalidEndpoint, "invalid UPDATER_ENDPOINT"},
      {"http://releases.example/latest.json", CheckEnd::Done,
       "Updater not available: The configured updater endpoint must use a secure protocol like "
       "`https`."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint);
    AppHandle other{shell, runtime};
    other.manage(std::make_shared<UpdaterConfig>(UpdaterConfig{.endpoint = c.endpoint,
                                                               .public_key = signer.public_key(),
                                                               .packaging_kind = "unknown",
                                                               .current_version = "1.18.0",
                                                               .transport = server}));
    vorma::testing::LogCapture logs;
    EXPECT_EQ(check_for_update(other), c.end);
    EXPECT_TRUE(logs.contains(c.logged));
  }
  EXPECT_TRUE(server->calls().empty());
}

// The scheduler of the loop, stepped by hand: waits are recorded, not slept.
struct SteppedScheduler {
  std::vector<std::chrono::milliseconds> waits;
  std::vector<std::function<void()>> due;

  boot::TaskScheduler scheduler() {
    return {[this](std::chrono::milliseconds delay, std::function<void()> task) {
              waits.push_back(delay);
              due.push_back(std::move(task));
            },
            [](std::function<void()> task) { task(); }};
  }
  // Runs the one task waiting; false when none waits.
  bool step() {
    if (due.empty()) return false;
    auto task = std::move(due.front());
    due.erase(due.begin());
    task();
    return true;
  }
};

TEST_F(UpdateChecksTest, TheLoopChecks30SecondsAfterItStartsThen900SecondsAfterEachCheck) {
  using std::chrono::seconds;
  register_state();
  server->answer(std::string(kEndpoint), 204, "");
  SteppedScheduler stepped;

  update_check_loop(app, stepped.scheduler());
  EXPECT_EQ(stepped.waits, (std::vector<std::chrono::milliseconds>{seconds(30)}));
  EXPECT_TRUE(server->calls().empty());

  ASSERT_TRUE(stepped.step());
  EXPECT_EQ(server->calls().size(), 1u);
  EXPECT_EQ(stepped.waits.back(), seconds(900));

  set_regime(false, true);
  vorma::testing::LogCapture logs;
  ASSERT_TRUE(stepped.step());
  EXPECT_EQ(server->calls().size(), 1u);
  EXPECT_TRUE(logs.contains("Background update check skipped (auto_check disabled)"));
  EXPECT_EQ(stepped.waits,
            (std::vector<std::chrono::milliseconds>{seconds(30), seconds(900), seconds(900)}));

  set_regime(true, true);
  ASSERT_TRUE(stepped.step());
  EXPECT_EQ(server->calls().size(), 2u);
  EXPECT_EQ(stepped.due.size(), 1u);
}

TEST_F(UpdateChecksTest, TheLoopStopsOnAnEndpointThatIsNoUrl) {
  AppHandle broken{shell, runtime};
  broken.manage(std::make_shared<UpdaterConfig>(UpdaterConfig{.endpoint = "::",
                                                              .public_key = signer.public_key(),
                                                              .packaging_kind = "unknown",
                                                              .current_version = "1.18.0",
                                                              .transport = server}));
  SteppedScheduler stepped;
  update_check_loop(broken, stepped.scheduler());
  ASSERT_TRUE(stepped.step());
  EXPECT_FALSE(stepped.step());
}

TEST(UpdateCardData, OffersRestartOnlyWhenTheInstallerIsInMemory) {
  using notifications::NotificationAction;
  const auto downloaded = update_card_data("1.19.0", true);
  EXPECT_EQ(downloaded.version, "1.19.0");
  EXPECT_EQ(downloaded.downloaded, true);
  EXPECT_EQ(downloaded.actions, (std::vector<NotificationAction>{{"restart", "Restart now"},
                                                                 {"changelog", "What’s new"}}));
  const auto available = update_card_data("1.19.0", false);
  EXPECT_EQ(available.downloaded, false);
  EXPECT_EQ(available.actions, (std::vector<NotificationAction>{{"changelog", "What’s new"}}));
}

// ---- the commands ----

class UpdaterCommandsTest : public UpdateChecksTest {
protected:
  void SetUp() override {
    UpdateChecksTest::SetUp();
    lifecycle = std::make_shared<ProcessLifecycle>(
        std::make_unique<app::testing::RecordingProcessActions>(journal),
        staged_update_installer(app, slot, [this](const InstallerLaunch& launch) -> Status {
          journal->record("launch " + launch.file.filename().string());
          return {};
        }));
    app.manage(lifecycle);
  }
  CommandResult download_and_install() {
    CommandContext call("updater_download_and_install", Json::object(), "main", app);
    return updater_download_and_install_command(call);
  }
  // Stages 1.19.0 without its installer.
  void stage_without_bytes() {
    register_state();
    set_regime(true, false);
    offer("1.19.0");
    check_for_update(app);
    ASSERT_EQ(staged_text(), "1.19.0 without bytes");
  }
  bool restart_scheduled() const { return lifecycle->restart_scheduled.load(); }

  std::shared_ptr<app::testing::Journal> journal = std::make_shared<app::testing::Journal>();
  std::shared_ptr<ProcessLifecycle> lifecycle;
};

TEST_F(UpdaterCommandsTest, CheckForUpdatesRunsWhateverAutoCheckSays) {
  register_state();
  set_regime(false, true);
  offer("1.19.0");
  CommandContext call("updater_check_for_updates", Json::object(), "main", app);
  auto answer = updater_check_for_updates_command(call);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->is_null());
  app::testing::drain(runtime);
  EXPECT_EQ(staged_text(), "1.19.0 with bytes");
}

TEST_F(UpdaterCommandsTest, DownloadAndInstallNeedsAStagedUpdate) {
  auto answer = download_and_install();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message,
            "No update is currently staged. Try 'Check for updates now' first.");
  EXPECT_FALSE(restart_scheduled());
}

TEST_F(UpdaterCommandsTest, DownloadAndInstallRestartsAtOnceWhenTheBytesAreInMemory) {
  register_state();
  offer("1.19.0");
  check_for_update(app);
  const auto fetched = server->calls().size();

  auto answer = download_and_install();
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_TRUE(answer->is_null());
  EXPECT_EQ(server->calls().size(), fetched);
  EXPECT_TRUE(restart_scheduled());
}

TEST_F(UpdaterCommandsTest, DownloadAndInstallFetchesTheStagedInstallerThenRestarts) {
  stage_without_bytes();
  vorma::testing::LogCapture logs;
  auto answer = download_and_install();
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(staged_text(), "1.19.0 with bytes");
  EXPECT_TRUE(restart_scheduled());
  EXPECT_TRUE(logs.contains("[UPDATER] User-initiated download of staged update v1.19.0..."));
  EXPECT_TRUE(logs.contains("[UPDATER] User-initiated download of v1.19.0 complete (20 bytes)"));
  // No event and no card on this path.
  EXPECT_EQ(staged_events().size(), 1u);
}

TEST_F(UpdaterCommandsTest, DownloadAndInstallRejectsAFailedOrOvertakenDownload) {
  stage_without_bytes();
  server->answer(installer_url("1.19.0"), 404, "");
  auto failed = download_and_install();
  ASSERT_FALSE(failed);
  EXPECT_EQ(
      failed.error().message,
      "Failed to download update v1.19.0: Download request failed with status: 404 Not Found");

  // A check stages 1.20.0 while the user's download of 1.19.0 runs.
  server->answer(installer_url("1.19.0"), 200, kInstaller);
  server->on_request(installer_url("1.19.0"), [this] {
    offer("1.20.0");
    check_for_update(app);
  });
  auto overtaken = download_and_install();
  ASSERT_FALSE(overtaken);
  EXPECT_EQ(overtaken.error().message,
            "Update v1.19.0 was superseded by a newer version mid-download. Try again — the new "
            "version will pick up on the next click.");
  EXPECT_EQ(staged_text(), "1.20.0 without bytes");
  EXPECT_FALSE(restart_scheduled());
}

// From a check to the installer that the exit starts.
TEST_F(UpdaterCommandsTest, AStagedInstallerIsStartedOnExitBeforeTheProcessEnds) {
  register_state();
  offer("1.19.0");
  check_for_update(app);

  request_exit(app, 0);
  journal->run_spawned();

  const Strings calls = journal->snapshot();
  const Strings expected{"save_window_state(EXIT)", "spawn_detached(exit)",
                         // the orderly end of the spawned work, then the installer
                         "shutdown_processes", "launch vorma-1.19.0-installer", "end_process(0)"};
  ASSERT_GE(calls.size(), expected.size());
  EXPECT_EQ(Strings(calls.begin(), calls.begin() + expected.size()), expected);
  EXPECT_EQ(staged_text(), "empty");
}

TEST_F(UpdaterCommandsTest, ARestartWithNothingStagedRelaunchesWithoutInstalling) {
  vorma::testing::LogCapture logs;
  CommandContext call("updater_install", Json::object(), "main", app);
  ASSERT_TRUE(updater_install_command(call));
  journal->run_spawned();
  EXPECT_TRUE(logs.contains("[UPDATER] install_staged_update called (allow_elevation=true)"));
  EXPECT_TRUE(logs.contains("[UPDATER] No staged update — nothing to install"));
  const Strings calls = journal->snapshot();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "relaunch");
}

} // namespace
} // namespace vorma::app::updater
