// A rig for card clicks: a fake shell with the main window, an opener, a
// session registry, settings, a speech engine that notes its stops, and click
// neighbours that note every call into recording control, the calendar
// linkage, summaries, the restart and the assistant, answering the queries as
// the test sets them. Nothing sleeps: `effects()` drains the runtime first.
//
//   class Clicks : public ClickRig {};   // or a `ClickWorld` per table case
//   apply_notification_click(app, card(NotificationKind::RecordingQuiet, data), "stop");
//   EXPECT_EQ(effects(), (std::vector<std::string>{"stop_session 7"}));
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/engine/speech_engine.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/frame/testing/runtime_drain.h"
#include "app/frame/window_state.h"
#include "app/notifications/click_neighbours.h"
#include "app/session/session.h"
#include "app/settings/store.h"
#include "platform/shell/testing/fake_opener.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/call_log.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::notifications::testing {

using vorma::testing::CallLog;

inline std::string text_or_dash(const std::optional<std::string>& value) {
  return value.value_or("-");
}

inline std::string request_text(const engine::StartRequest& request) {
  switch (request.kind) {
  case engine::StartRequest::Kind::Scheduled: return "Scheduled " + request.meeting_id;
  case engine::StartRequest::Kind::Prompted: return "Prompted " + request.meeting_id;
  case engine::StartRequest::Kind::Fresh: return "Fresh";
  case engine::StartRequest::Kind::Auto: return "Auto";
  }
  return "?";
}

class FakeClickNeighbours final : public ClickNeighbours {
public:
  explicit FakeClickNeighbours(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

  engine::StartOutcome manual_start(AppHandle&, engine::StartRequest request,
                                    std::optional<std::string> app_name,
                                    std::optional<std::string> app_key,
                                    engine::StartOrigin origin) override {
    log_->add(fmt::format("manual_start {} app={} key={} origin={}", request_text(request),
                          text_or_dash(app_name), text_or_dash(app_key),
                          engine::origin_name(origin)));
    return engine::StartOutcome::Started;
  }
  engine::StartOutcome start_recording_for_meeting(AppHandle&,
                                                   std::optional<std::string> meeting_id,
                                                   engine::StartOrigin origin) override {
    log_->add(fmt::format("start_for_meeting {} origin={}", text_or_dash(meeting_id),
                          engine::origin_name(origin)));
    return engine::StartOutcome::Started;
  }
  bool opted_out(AppHandle&, const std::optional<std::string>&) override { return opted_out_; }
  bool import_blocks_recording(AppHandle&) override { return import_blocks_; }
  bool import_batch_on_meeting(AppHandle&) override { return batch_on_meeting_; }
  void update_discard_prompt(AppHandle&, std::string_view meeting_id, std::uint64_t generation,
                             bool keep) override {
    log_->add(fmt::format("discard_prompt {} gen {} keep={}", meeting_id, generation, keep));
  }
  void resume_recording(AppHandle&, std::string meeting_id, const ResumeContext&,
                        std::uint64_t generation) override {
    log_->add(fmt::format("resume {} gen {}", meeting_id, generation));
  }
  void settle_late_decline(AppHandle&, std::string_view meeting_id,
                           std::uint64_t generation) override {
    log_->add(fmt::format("late_decline {} gen {}", meeting_id, generation));
  }
  void clear_parked_start(AppHandle&, const std::string& meeting_id) override {
    log_->add("clear_parked " + meeting_id);
  }
  Result<std::optional<std::string>> join_link(AppHandle&, std::string_view) override {
    return join_link_;
  }
  void unlink_from_notification(AppHandle&, const std::string& meeting_id,
                                const std::optional<calendar::CalendarEventKey>& key) override {
    log_->add(fmt::format("unlink {} event={}", meeting_id, key ? key->event_id : "-"));
  }
  Status undo_link_change(AppHandle&, const std::string& meeting_id) override {
    log_->add("undo " + meeting_id);
    return undo_result_;
  }
  bool undo_held(AppHandle&, std::string_view) override { return undo_held_; }
  void queue_meeting_summary(AppHandle&, std::string_view meeting_id) override {
    log_->add(fmt::format("queue_summary {}", meeting_id));
  }
  void schedule_restart(AppHandle&) override { log_->add("restart"); }
  void presence_show(AppHandle&, bool focus) override {
    log_->add(fmt::format("presence_show focus={}", focus));
  }
  bool show_notification(AppHandle&, NotificationCard card, bool meeting_active) override {
    log_->add(fmt::format("show {} meeting={} active={}", serialized_type(card.kind),
                          text_or_dash(card.data.meeting_id), meeting_active));
    std::lock_guard lock(mutex_);
    shown_.push_back(std::move(card));
    return true;
  }
  std::vector<NotificationCard> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }

  // Answers, set before the click.
  bool opted_out_ = false;
  bool import_blocks_ = false;
  bool batch_on_meeting_ = false;
  Result<std::optional<std::string>> join_link_ = std::optional<std::string>();
  Status undo_result_;
  bool undo_held_ = false;

private:
  std::shared_ptr<CallLog> log_;
  mutable std::mutex mutex_;
  std::vector<NotificationCard> shown_;
};

// Notes the scoped stops it is asked for.
class StopNotingEngine final : public engine::NullSpeechEngine {
public:
  explicit StopNotingEngine(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
  void stop_session(std::optional<std::uint64_t> generation, engine::StopReason) override {
    log_->add(generation ? fmt::format("stop_session {}", *generation) : "stop_session any");
  }

private:
  std::shared_ptr<CallLog> log_;
};

// Everything a click reaches; `ClickRig` is the fixture form, and a table
// test makes one world per case.
struct ClickWorld {
  // `noting_neighbours` false: the clicks reach the real neighbours.
  explicit ClickWorld(bool noting_neighbours = true) {
    main_window = shell.add_window(std::string(kMainWindowLabel));
    main_window->update([](auto& s) { s.visible = false; });
    app.manage<shell::Opener>(opener);
    app.manage<engine::SpeechEngine>(std::make_shared<StopNotingEngine>(calls));
    if (noting_neighbours) app.manage<ClickNeighbours>(neighbours);
    state->session = std::make_shared<session::SessionRegistry>();
    settings::Settings first;
    // The agent window is only kept on while the assistant is.
    first.experimental.assistant = true;
    state->settings =
        std::make_shared<settings::SettingsStore>(settings_dir.path() / "settings.json", first);
  }

  void register_state() { app.register_state(state); }

  static NotificationCard card(NotificationKind kind, NotificationData data = {}) {
    return NotificationCard{.id = "card-1", .timestamp = 1, .kind = kind, .data = std::move(data)};
  }

  // Makes `meeting_id` the live recording and answers its generation.
  std::uint64_t go_live(const std::string& meeting_id) {
    auto session = state->session->lock_session();
    session::GoLive live;
    live.meeting_id = meeting_id;
    return session::go_live(*session, live);
  }

  // Everything the click did, once the tasks it started have run: the
  // neighbours' and the engine's calls, "main window shown", the events
  // ("settings:changed" without its document) and the opened addresses.
  std::vector<std::string> effects() {
    app::testing::drain(runtime);
    app::testing::drain(runtime); // tasks a task started
    std::vector<std::string> out = calls->calls();
    if (main_window->state().visible) out.push_back("main window shown");
    for (const auto& sent : shell.emitted())
      out.push_back(sent.event == "settings:changed" ? sent.event
                                                     : sent.event + " " + sent.payload.dump());
    for (const auto& call : opener->calls())
      out.push_back(call);
    return out;
  }

  vorma::testing::TempFolder settings_dir{"vorma-click-settings"};
  shell::testing::FakeShell shell;
  std::shared_ptr<shell::testing::FakeWindow> main_window;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::shared_ptr<CallLog> calls = std::make_shared<CallLog>();
  std::shared_ptr<FakeClickNeighbours> neighbours = std::make_shared<FakeClickNeighbours>(calls);
  std::shared_ptr<shell::testing::FakeOpener> opener =
      std::make_shared<shell::testing::FakeOpener>();
};

class ClickRig : public ::testing::Test, public ClickWorld {};

} // namespace vorma::app::notifications::testing
