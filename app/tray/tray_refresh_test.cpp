#include "app/tray/tray_refresh.h"

#include <gtest/gtest.h>

#include "app/database/invalidation.h"
#include "app/download/download_manager.h"
#include "app/tray/testing/tray_rig.h"
#include "app/tray/testing/tray_shell.h"
#include "app/tray/tray_downloads.h"
#include "app/tray/tray_icon.h"
#include "app/updater/pending_update.h"
#include "vorma-core/testing/hang_watchdog.h"

namespace vorma::app::tray {
namespace {

using database::DbDomain;
using testing::Lines;

std::vector<unsigned char> image(int variant) {
  const auto png = tray_icon_png(variant);
  return {png.begin(), png.end()};
}

class TrayRefresh : public testing::TrayRig {
protected:
  // The recording items of the menu on the icon (between the first two separators).
  Lines recording_items() const {
    Lines menu = shown_menu();
    Lines out;
    int separators = 0;
    for (const auto& line : menu) {
      if (line == "---") {
        if (++separators == 2) break;
        continue;
      }
      if (separators == 1) out.push_back(line);
    }
    return out;
  }
  // As the engine reports a status (its menu build may move off this thread).
  void set_status(EngineStatus status) {
    ASSERT_TRUE(tracker->store_engine_status(status));
    refresh_tray_state(tray_app, status);
    install_tray_menu(tray_app, status);
    settle();
  }
  void invalidate(std::initializer_list<DbDomain> domains) {
    database::emit_db_invalidated(tray_app, domains);
    settle();
  }
};

TEST_F(TrayRefresh, StartUpMakesTheMainIconFromTheRecordedStatus) {
  make_icon();
  const auto made = icon->state();
  EXPECT_EQ(made.tooltip, "vorma");
  EXPECT_EQ(made.icon_png, image(0));
  EXPECT_EQ(recording_items(), (Lines{"start-meeting: Start recording (off)"}));
  EXPECT_EQ(shown_menu().front(), "status: vorma is starting up\u2026 (off)");
  EXPECT_EQ(tracker->tray(), icon);

  // Its items reach the handler.
  ASSERT_TRUE(icon->choose("help"));
  EXPECT_EQ(shell.emitted_text().back(), "settings:navigate \"Help\"");
}

TEST_F(TrayRefresh, AStatusReachedWhileTheIconWasMadeIsShownOnceItExists) {
  shell::testing::FakeShell& fake = shell;
  testing::TrayShell racing(fake);
  AppHandle handle(racing, tray_runtime);
  handle.register_state(state);
  auto record = register_tray(handle);
  racing.while_creating = [&] {
    // The engine's report finds no icon yet.
    ASSERT_TRUE(record->store_engine_status(EngineStatus::Recording));
    refresh_tray_state(handle, EngineStatus::Recording);
    install_tray_menu(handle, EngineStatus::Recording);
  };
  ASSERT_TRUE(create_main_tray(handle));
  settle();

  ASSERT_EQ(racing.trays.size(), 1u);
  const auto& tray = *racing.trays[0].tray;
  EXPECT_EQ(testing::menu_text(tray.menu).front(), "status: vorma is recording (off)");
  EXPECT_EQ(tray.icon, image(1));
  EXPECT_EQ(record->icon_variant(), 1);
}

TEST_F(TrayRefresh, ReadyListsTheCandidatesAndFollowsTheUpcomingDomainOnly) {
  add_scheduled("m-a", "Standup", "https://meet.example/a");
  make_icon();
  set_status(EngineStatus::Ready);
  EXPECT_EQ(recording_items(),
            (Lines{"join-event:m-a: Join and record Standup", "record-event:m-a: Record Standup",
                   "start-fresh: Start new recording"}));

  add_scheduled("m-b", std::nullopt, std::nullopt, 900);
  const std::size_t before = menus_installed();
  invalidate({DbDomain::Meetings, DbDomain::Transcript});
  EXPECT_EQ(menus_installed(), before) << "only the upcoming list changes the ready menu";

  invalidate({DbDomain::Upcoming});
  const Lines items = recording_items();
  EXPECT_EQ(items.size(), 4u);
  EXPECT_NE(std::find(items.begin(), items.end(), "record-event:m-b: Record Scheduled meeting"),
            items.end());
}

TEST_F(TrayRefresh, RecordingFollowsOnlyAChangeOfTheLiveMeetingsLink) {
  add_scheduled("m-live", "Sync", std::nullopt);
  go_live("m-live");
  make_icon();
  set_status(EngineStatus::Recording);
  EXPECT_EQ(recording_items(), (Lines{"stop-meeting: Stop recording"}));
  EXPECT_FALSE(tracker->copy_link_offered());
  EXPECT_EQ(icon->state().icon_png, image(1));

  std::size_t installed = menus_installed();
  invalidate({DbDomain::Meetings});
  invalidate({DbDomain::Upcoming});
  EXPECT_EQ(menus_installed(), installed);

  exec("UPDATE meeting SET meetingUrl = 'https://meet.example/live' WHERE id = 'm-live'");
  invalidate({DbDomain::Meetings});
  EXPECT_EQ(recording_items(),
            (Lines{"stop-meeting: Stop recording", "copy-call-link: Copy call link"}));
  EXPECT_TRUE(tracker->copy_link_offered());
  installed = menus_installed();
  invalidate({DbDomain::Meetings});
  EXPECT_EQ(menus_installed(), installed);
}

TEST_F(TrayRefresh, StartingUpTellsOfTheSpeechModelsAndFollowsTheirDownload) {
  state->downloads = build_download_manager("/nonexistent/models");
  auto& shared = *state->downloads->state();
  // As the download manager publishes a change of the packs.
  const auto publish = [&](std::initializer_list<ModelKind> kinds, PackStatus status) {
    {
      std::lock_guard lock(shared.mutex);
      for (const ModelKind kind : kinds)
        shared.value.models[kind].status = status;
    }
    follow_download_state(tray_app, shared.snapshot());
    settle();
  };
  const auto status_line = [&] { return shown_menu().front(); };
  make_icon();
  EXPECT_EQ(status_line(), "status: vorma is starting up\u2026 (off)");

  publish({ModelKind::Vad, ModelKind::AsrMultilingual}, PackStatus::Downloading);
  EXPECT_EQ(status_line(), "status: Transcription models are downloading\u2026 (off)");
  EXPECT_EQ(recording_items(), (Lines{"start-meeting: Start recording (off)"}));

  // Progress of the same fetch tells nothing new: the menu stays.
  std::size_t installed = menus_installed();
  publish({ModelKind::Vad}, PackStatus::Extracting);
  EXPECT_EQ(menus_installed(), installed);

  publish({ModelKind::Vad}, PackStatus::Complete);
  publish({ModelKind::AsrMultilingual}, PackStatus::Failed);
  EXPECT_EQ(status_line(),
            "status: Transcription models are missing \u2014 open vorma to retry (off)");

  // Packs the tier does not record with tell nothing.
  publish({ModelKind::AsrMultilingual}, PackStatus::Complete);
  publish({ModelKind::Asr, ModelKind::LlmModel}, PackStatus::Failed);
  EXPECT_EQ(status_line(), "status: vorma is starting up\u2026 (off)");

  // Once the engine is ready the status is its own again.
  publish({ModelKind::Diarizer}, PackStatus::Failed);
  set_status(EngineStatus::Ready);
  EXPECT_EQ(status_line(), "status: vorma is ready (off)");
}

TEST_F(TrayRefresh, AStatePublishedUnderTheDownloadLockOnceShutDownRebuildsNothing) {
  state->downloads = build_download_manager("/nonexistent/models");
  auto& shared = *state->downloads->state();
  make_icon();
  const std::size_t installed = menus_installed();
  tray_app.runtime().shutdown();
  {
    // A build that waited for the lock held here would hang the test program.
    vorma::testing::HangWatchdog watchdog("following the download state after shutdown");
    // As a failed pack is published: under the state's own lock.
    std::lock_guard lock(shared.mutex);
    shared.value.models[ModelKind::Vad].status = PackStatus::Failed;
    follow_download_state(tray_app, shared.value);
  }
  EXPECT_EQ(menus_installed(), installed);
}

TEST_F(TrayRefresh, AStagedUpdateTurnsRestartIntoUpdateAndRestart) {
  make_icon();
  tray_app.managed_or_make<updater::PendingUpdateVersion>()->set("1.4.0");
  refresh_tray_menu(tray_app);
  settle();
  EXPECT_EQ(shown_menu()[shown_menu().size() - 2], "restart: Update and restart");
}

TEST_F(TrayRefresh, OnTheUiThreadTheMenuIsBuiltWhereTheLibraryMayBeWaitedFor) {
  add_scheduled("m-a", "Standup", std::nullopt);
  make_icon();
  ASSERT_TRUE(tracker->store_engine_status(EngineStatus::Ready));
  shell.become_ui_thread();
  {
    // A build here would find the library busy and offer no candidate.
    auto writer = pool().lock_writer();
    ASSERT_TRUE(writer);
    install_tray_menu(tray_app, EngineStatus::Ready);
  }
  settle();
  EXPECT_EQ(recording_items(),
            (Lines{"record-event:m-a: Record Standup", "start-fresh: Start new recording"}));
}

TEST_F(TrayRefresh, NothingIsInstalledBeforeTheIconExistsAndAnUnchangedImageIsKept) {
  install_tray_menu(tray_app, EngineStatus::Ready);
  refresh_tray_state(tray_app, EngineStatus::Recording);
  EXPECT_EQ(tracker->icon_variant(), 1);

  make_icon(); // for the recorded status, starting up
  EXPECT_EQ(tracker->icon_variant(), 0);
  refresh_tray_state(tray_app, EngineStatus::Ready);
  auto calls = icon->state().calls;
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "set_icon"), 0);
  refresh_tray_state(tray_app, EngineStatus::Recording);
  calls = icon->state().calls;
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "set_icon"), 1);
  EXPECT_EQ(icon->state().icon_png, image(1));
}

TEST(TrayMenuTickets, AMenuBuiltBeforeTheInstalledOneIsDropped) {
  TrayTracker tracker;
  const auto older = tracker.take_menu_ticket();
  const auto newer = tracker.take_menu_ticket();
  EXPECT_TRUE(tracker.admit_menu(newer));
  EXPECT_FALSE(tracker.admit_menu(older));
  EXPECT_TRUE(tracker.admit_menu(tracker.take_menu_ticket()));
}

} // namespace
} // namespace vorma::app::tray
