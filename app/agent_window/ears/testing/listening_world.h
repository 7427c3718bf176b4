// A world for the listening parts: a fake shell and a registered application
// state (session registry, settings in a temporary folder), and the windows'
// shared parts on the handle with a listening side on a fake clock.
//
//   ListeningWorld world;
//   world.record_meeting("m1");
//   world.hear("microphone", "What did Ana promise?");
//   ASSERT_TRUE(begin_press(world.app, *world.parts));
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/agent_window/ears/live_lines.h"
#include "app/agent_window/ears/testing/fake_listening_clock.h"
#include "app/agent_window/host/turn_core.h"
#include "app/agent_window/listening_state.h"
#include "app/agent_window/trigger.h"
#include "app/agent_window/window/parts.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::agent_window::testing {

struct ListeningWorld {
  ListeningWorld() {
    state->session = std::make_shared<session::SessionRegistry>();
    state->settings = std::make_shared<settings::SettingsStore>(dir.path() / "settings.json",
                                                                settings::default_settings());
    app.register_state(state);
    parts->core = std::make_shared<TurnCore>();
    parts->listening = make_listening(clock);
    app.manage<WindowParts>(parts);
  }
  ~ListeningWorld() { runtime.shutdown(); }

  void record_meeting(std::string meeting_id) {
    auto session = state->session->lock_session();
    session->meeting_id = meeting_id;
    session->last_meeting_id = std::move(meeting_id);
  }
  // A committed line of the meeting, kept and numbered.
  std::optional<LiveLine> hear(std::string source, std::string text,
                               std::optional<std::string> speaker = std::nullopt) {
    LiveLine line{.source = std::move(source), .text = std::move(text)};
    line.speaker_label = std::move(speaker);
    return note_heard_line(*parts, "m1", std::move(line));
  }
  Listening& listening() { return *parts->listening; }

  ::vorma::testing::TempFolder dir{"vorma-listening"};
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::shared_ptr<FakeListeningClock> clock = std::make_shared<FakeListeningClock>();
  std::shared_ptr<WindowParts> parts = std::make_shared<WindowParts>();
};

} // namespace vorma::app::agent_window::testing
