// A dispatch test bed: a real library with the meeting "m1" being recorded,
// an application state around it, a fake shell that records every event, a
// fake speaker services table and a recording control that keeps what the
// live-call sink was handed (the line as dispatch finally emitted it).
//
//   class Dispatch : public testing::DispatchTest {};
//   TEST_F(Dispatch, ...) { handle_segment(app, committed("u1", "microphone", "hello")); }
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/engine/engine_neighbours.h"
#include "app/engine/persistence/segment_dispatch.h"
#include "app/engine/persistence/testing/dispatch_speakers.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/frame/testing/runtime_drain.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::engine::testing {

using vorma::engine::CommittedUtterance;
using vorma::engine::SpeakerMatch;
using vorma::engine::SpeakerMatchKind;
using vorma::engine::UtteranceState;

// Keeps every event the live-call sink receives; everything else does nothing.
class RecordingLiveCalls final : public NullRecordingControl {
public:
  std::vector<vorma::engine::EngineEvent> events() const {
    std::lock_guard hold(mutex_);
    return events_;
  }
  // The utterances among them.
  std::vector<CommittedUtterance> lines() const {
    std::vector<CommittedUtterance> out;
    for (const auto& event : events())
      if (const auto* line = std::get_if<CommittedUtterance>(&event)) out.push_back(*line);
    return out;
  }

  void live_call_event(const vorma::engine::EngineEvent& event, std::string_view meeting) override {
    std::lock_guard hold(mutex_);
    events_.push_back(event);
    meetings_.emplace_back(meeting);
  }

private:
  mutable std::mutex mutex_;
  std::vector<vorma::engine::EngineEvent> events_;
  std::vector<std::string> meetings_;
};

inline CommittedUtterance utterance(std::string id, std::string source, UtteranceState state,
                                    std::string text, double start = 1.0,
                                    std::optional<double> end = 2.0) {
  CommittedUtterance line;
  line.id = std::move(id);
  line.source = std::move(source);
  line.state = state;
  line.text = std::move(text);
  line.start_time = start;
  line.end_time = end;
  return line;
}
inline CommittedUtterance committed(std::string id, std::string source, std::string text,
                                    double start = 1.0, std::optional<double> end = 2.0) {
  return utterance(std::move(id), std::move(source), UtteranceState::Committed, std::move(text),
                   start, end);
}
inline SpeakerMatch speaker_match(std::string id, SpeakerMatchKind kind,
                                  std::optional<std::string> label = std::nullopt) {
  SpeakerMatch match;
  match.speaker_id = std::move(id);
  match.speaker_label = std::move(label);
  match.kind = kind;
  return match;
}

class DispatchTest : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    state->db = pool_;
    state->session = std::make_shared<session::SessionRegistry>();
    state->settings = std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json",
                                                                settings::default_settings());
    app.register_state(state);
    app.manage<speaker::LiveSpeakerServices>(speakers);
    app.manage<RecordingControl>(live_calls);
    exec("INSERT INTO meeting (id, startedAt) VALUES ('m1', 1)");
    exec("INSERT INTO speaker (id, label) VALUES ('spk-a', 'Ana'), ('spk-b', 'Ben'), "
         "('spk-me', 'Me')");
    state->session->lock_session()->meeting_id = "m1";
  }

  void dispatch(CommittedUtterance line) { handle_segment(app, std::move(line)); }

  // The events of that name, their payloads as compact JSON.
  std::vector<std::string> events(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& e : shell.emitted())
      if (e.event == name) out.push_back(e.payload.dump());
    return out;
  }
  std::size_t unclaimed_notices() const {
    std::size_t n = 0;
    for (const auto& payload : events("db:invalidated"))
      n += payload == R"({"domains":["unclaimedLines"]})";
    return n;
  }
  std::string segment(std::string_view id, std::string_view columns) {
    return rows(fmt::format("SELECT {} FROM segment WHERE id = '{}'", columns, id));
  }

  // Tasks the code under test spawned finish before the handle and state go.
  void TearDown() override { app::testing::drain(runtime); }

  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::shared_ptr<DispatchSpeakers> speakers = std::make_shared<DispatchSpeakers>();
  std::shared_ptr<RecordingLiveCalls> live_calls = std::make_shared<RecordingLiveCalls>();
};

} // namespace vorma::app::engine::testing
