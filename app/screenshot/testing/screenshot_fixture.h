// A library, a fake shell with the "main" and "settings" windows, fake screens
// and recogniser, and a recording session, for the screenshot commands' tests.
//
//   class Capture : public testing::ScreenshotTest {};
//   TEST_F(Capture, ...) { go_live("m"); auto id = open_screenshot_overlays(app_, "m"); }
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/command_context.h"
#include "app/database/testing/library_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/screenshot/region_capture.h"
#include "app/screenshot/screen_facility.h"
#include "app/session/session.h"
#include "app/session/session_state.h"
#include "platform/screen/testing/fake_screen.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/recording_sleeper.h"

namespace vorma::app::screenshot::testing {

using vorma::testing::RecordingSleeper;

class ScreenshotTest : public database::testing::LibraryTest {
protected:
  ScreenshotTest() : runtime_(1, 2), app_(shell_, runtime_) {}

  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    state_->db = pool_;
    state_->media_dir = dir_.path() / "media";
    state_->session = std::make_shared<session::SessionRegistry>();
    app_.register_state(state_);
    app_.manage(ScreenFacility::fixed(screens_, recognizer_));
    app_.manage(slot_);
    shell_.add_window("main");
    shell_.add_window("settings");
    exec("INSERT INTO meeting (id, startedAt, state) VALUES ('m', 1, 'recording'), "
         "('other', 1, 'ended')");
  }

  // Makes `meeting` the live recording, as the recording control does.
  void go_live(const std::string& meeting) {
    session::StartRequest request;
    request.meeting_id = meeting;
    request.source = "manual";
    ASSERT_TRUE(session::begin_session_if_idle(*state_->session, std::move(request), {}));
    auto session = state_->session->lock_session();
    session::GoLive live;
    live.meeting_id = meeting;
    session::go_live(*session, std::move(live));
  }

  CommandResult call(const char* name, Json args, CommandResult (*body)(CommandContext&)) {
    CommandContext context(name, std::move(args), "main", app_);
    return body(context);
  }

  // Waits (with a guard against a hung test) until the screenshot's text
  // recognition has stored its result; the stored ocrText, or "NULL".
  std::string ocr_text_when_done(const std::string& id) {
    const std::string sql =
        "SELECT COALESCE(ocrText, 'NULL') FROM screenshot WHERE id = '" + id + "'";
    for (int i = 0; i < 1000; ++i) {
      std::string text = rows(sql);
      if (text != "NULL") return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "NULL";
  }

  bool visible(const char* label) { return shell_.fake_window(label)->state().visible; }

  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::shared_ptr<screen::testing::FakeScreenSystem> screens_ =
      std::make_shared<screen::testing::FakeScreenSystem>();
  std::shared_ptr<screen::testing::FakeTextRecognizer> recognizer_ =
      std::make_shared<screen::testing::FakeTextRecognizer>("  Quarterly results\n\n");
  RecordingSleeper sleeper_;
  std::shared_ptr<PendingCaptureSlot> slot_ = std::make_shared<PendingCaptureSlot>(sleeper_);
};

} // namespace vorma::app::screenshot::testing
