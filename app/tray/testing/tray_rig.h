// A rig for the tray: the recording-start rig (a migrated library, the
// session registry, settings and a speech engine the test drives) behind an
// application handle whose runtime has one thread per pool, so that
// `settle()` waits for everything the tray handed off; the live recording as
// the session registry holds it; a recording opener and clipboard; the main
// window; and the tray icon made by start-up.
//
//   class TrayEvents : public TrayRig {};
//   add_scheduled("m1", "Standup", "https://meet.example/a");
//   choose("record-event:m1");
//   EXPECT_EQ(live_meeting(), "m1");
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/database/neighbours.h"
#include "app/engine/persistence/testing/start_rig.h"
#include "app/frame/testing/runtime_drain.h"
#include "app/meetings/meeting_join.h"
#include "app/session/session.h"
#include "app/tray/testing/menu_text.h"
#include "app/tray/tray_events.h"
#include "app/tray/tray_refresh.h"
#include "app/tray/tray_tracker.h"
#include "platform/shell/clipboard.h"
#include "platform/shell/testing/fake_opener.h"
#include "vorma-core/clock.h"

namespace vorma::app::tray::testing {

class SessionLiveRecording final : public database::LiveRecording {
public:
  explicit SessionLiveRecording(std::shared_ptr<session::SessionRegistry> registry)
      : registry_(std::move(registry)) {}
  std::optional<std::string> active_meeting_id() const override {
    return session::active_meeting_id(*registry_);
  }

private:
  std::shared_ptr<session::SessionRegistry> registry_;
};

class RecordingClipboard final : public shell::Clipboard {
public:
  Status write_text(std::string_view text) override {
    std::lock_guard lock(mutex_);
    written_.emplace_back(text);
    return {};
  }
  std::vector<std::string> written() const {
    std::lock_guard lock(mutex_);
    return written_;
  }

private:
  mutable std::mutex mutex_;
  std::vector<std::string> written_;
};

class TrayRig : public engine::testing::StartRig {
protected:
  void SetUp() override {
    StartRig::SetUp();
    // The assistant's switches apply only with the assistant turned on.
    settings::Settings with_assistant;
    with_assistant.experimental.assistant = true;
    use_settings(with_assistant);
    main_window = shell.add_window("main");
    tray_app.register_state(state);
    tray_app.manage<engine::SpeechEngine>(engine);
    tray_app.manage(app.managed<engine::StartHooks>());
    tray_app.manage<database::LiveRecording>(
        std::make_shared<SessionLiveRecording>(state->session));
    tray_app.manage<database::JoinLinkLookup>(meetings::join_link_lookup());
    tray_app.manage<shell::Opener>(opener);
    tray_app.manage<shell::Clipboard>(clipboard);
    tracker = register_tray(tray_app);
  }

  void make_icon() {
    ASSERT_TRUE(create_main_tray(tray_app));
    icon = shell.fake_tray("main");
    ASSERT_NE(icon, nullptr);
  }
  // The menu on the icon now.
  Lines shown_menu() const { return menu_text(icon->state().menu); }
  std::size_t menus_installed() const {
    std::size_t count = 0;
    for (const auto& call : icon->state().calls)
      count += call == "set_menu";
    return count;
  }

  // Runs the handler on the UI thread as the icon's menu does, then waits for
  // what it handed off.
  void choose(std::string_view item_id) { choose_on(tray_app, item_id); }
  void choose_on(AppHandle& handle, std::string_view item_id) {
    ASSERT_TRUE(shell.post_ui_task([&] { on_tray_menu_event(handle, item_id); }));
    settle();
  }
  // No session, no pending start, no meeting, no engine calls.
  void back_to_idle() {
    session::reset_session(*state->session);
    state->session->lock_session()->busy = 0;
    (void)state->session->pending().take_pending_start();
    exec("DELETE FROM meeting");
    std::lock_guard lock(engine->mutex);
    engine->starts.clear();
    engine->stops.clear();
  }
  // Work handed off may hand off once more (a start on the blocking pool, then
  // the opening of its call as a task).
  void settle() {
    app::testing::drain(tray_runtime);
    app::testing::drain(tray_runtime);
  }

  // A scheduled meeting the user planned, under way now (started a minute ago,
  // ending in `ends_in` seconds).
  void add_scheduled(std::string_view id, std::optional<std::string_view> title,
                     std::optional<std::string_view> url, double ends_in = 1800) {
    const double now = now_seconds();
    exec(fmt::format("INSERT INTO meeting (id, title, startedAt, endedAt, state, source, "
                     "meetingUrl) VALUES ('{}', {}, {}, {}, 'scheduled', 'manual', {})",
                     id, quoted(title), now - 60, now + ends_in, quoted(url)));
  }
  static std::string quoted(std::optional<std::string_view> text) {
    return text ? fmt::format("'{}'", *text) : std::string("NULL");
  }

  // Makes `meeting_id` the live recording's meeting (the row must exist).
  void go_live(const std::string& meeting_id) {
    auto s = state->session->lock_session();
    session::GoLive live;
    live.meeting_id = meeting_id;
    session::go_live(*s, live);
  }

  // Declared after the rig's members: the handle and its runtime end first.
  Runtime tray_runtime{1, 1};
  AppHandle tray_app{shell, tray_runtime};
  std::shared_ptr<shell::testing::FakeOpener> opener =
      std::make_shared<shell::testing::FakeOpener>();
  std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
  std::shared_ptr<shell::testing::FakeWindow> main_window;
  std::shared_ptr<TrayTracker> tracker;
  std::shared_ptr<shell::testing::FakeTray> icon;
};

} // namespace vorma::app::tray::testing
