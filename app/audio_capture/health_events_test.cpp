/*
 * Checks the exact payload text, log level and log message of the capture health reports. Most
 * tests pass a recording emitter, so they run on the test's own thread without a shell. Two tests
 * use the application's emitter over a fake shell, and one of these also goes through the runtime
 * and has to wait for its task. Expected strings are written out in full, so a change of wording,
 * key order or wire name shows up as a failure here.
 */
#include "app/audio_capture/health_events.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <vector>

#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::audio_capture {
namespace {

using vorma::testing::LogCapture;

// Records every payload handed to the emitter; can fail every emit.
struct Emitted {
  std::vector<std::string> payloads;
  bool fail = false;
  // The emitter points back at this object, so the Emitted must outlive it. Emitters taken from
  // the same object all append to the same list.
  EngineEventEmitter emitter() {
    return [this](const OrderedJson& payload) -> Status {
      // The payload is recorded before the failure is returned, so failed attempts are counted
      // too.
      payloads.push_back(payload.dump());
      if (fail) return vorma::fail("no window");
      return {};
    };
  }
};

struct LoggedLine {
  log::Level level;
  std::string message;
};

// Runs one emit function per table row and compares the dumped JSON as text, which pins the order
// of the keys as well as their values.
TEST(HealthEvents, EachEmitterSendsItsPayloadAndLogLine) {
  struct Case {
    const char* name;
    std::function<void(const EngineEventEmitter&)> run;
    std::string payload;
    std::optional<LoggedLine> line; // none: the emitter logs nothing itself
  };
  const std::vector<Case> cases = {
      {"mic unavailable", [](auto& e) { emit_mic_unavailable(e); },
       R"({"type":"healthWarning","kind":"micUnavailable","message":"Recording system audio only."})",
       LoggedLine{log::Level::Info,
                  "Capture running without a microphone — surfacing healthWarning to UI"}},
      {"no saved audio", [](auto& e) { emit_audio_artifacts_unavailable(e); },
       R"({"type":"healthWarning","kind":"audioArtifactsUnavailable","message":"Recording will have no saved audio."})",
       std::nullopt},
      {"mic fallback", [](auto& e) { emit_source_fallback(e, CaptureChannel::Mic, "usb-mic-1"); },
       R"({"type":"healthWarning","kind":"audioSourceFallback","message":"Your microphone selection couldn't be used.","selections":[{"deviceUid":"usb-mic-1","channel":"mic"}]})",
       LoggedLine{log::Level::Warn, "Audio source fallback: Mic=usb-mic-1"}},
      {"output fallback",
       [](auto& e) { emit_source_fallback(e, CaptureChannel::System, "hdmi.monitor"); },
       R"({"type":"healthWarning","kind":"audioSourceFallback","message":"Your system audio output selection couldn't be used.","selections":[{"deviceUid":"hdmi.monitor","channel":"system"}]})",
       LoggedLine{log::Level::Warn, "Audio source fallback: System=hdmi.monitor"}},
      {"mic fell back", [](auto& e) { emit_mic_fell_back(e); },
       R"({"type":"healthWarning","kind":"deviceRecovered","message":"Your selected microphone stopped working, so recording switched to the default microphone."})",
       LoggedLine{log::Level::Warn, "Rebuild fell back from the pinned mic to the default input"}},
      {"output left", [](auto& e) { output_fallback_task(e, false, nullptr); },
       R"({"type":"healthWarning","kind":"deviceRecovered","message":"Your selected output disconnected. Recording continues from another."})",
       LoggedLine{log::Level::Warn,
                  "Capture left the saved system audio output for the default output"}},
      {"not ready", [](auto& e) { emit_capture_error(e, kCaptureNotReadyText); },
       R"({"type":"error","message":"Audio capture couldn't start because the app isn't ready yet.","fatal":false,"kind":"capture"})",
       LoggedLine{log::Level::Error,
                  "Audio capture couldn't start because the app isn't ready yet."}},
      {"start failed",
       [](auto& e) {
         emit_capture_error(e, capture_start_failed_text("No input device available"));
       },
       R"({"type":"error","message":"Failed to start audio capture: No input device available","fatal":false,"kind":"capture"})",
       LoggedLine{log::Level::Error, "Failed to start audio capture: No input device available"}},
      {"writers failed",
       [](auto& e) { emit_capture_error(e, session_writers_failed_text("disk full")); },
       R"({"type":"error","message":"Failed to create session audio writers: disk full","fatal":false,"kind":"capture"})",
       LoggedLine{log::Level::Error, "Failed to create session audio writers: disk full"}},
      {"mic switch", [](auto& e) { emit_capture_error(e, kMicSwitchStoppedText); },
       R"({"type":"error","message":"Audio capture stopped while switching the microphone. Recording is no longer capturing audio.","fatal":false,"kind":"capture"})",
       LoggedLine{log::Level::Error, std::string(kMicSwitchStoppedText)}},
      {"system lost", [](auto& e) { emit_capture_error(e, kSystemAudioLostText); },
       R"({"type":"error","message":"Recording lost system audio when the output changed.","fatal":false,"kind":"capture"})",
       LoggedLine{log::Level::Error, "Recording lost system audio when the output changed."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorder and the log capture are created anew for each row, so the counts below belong
    // to that row alone.
    Emitted sent;
    LogCapture logs;
    c.run(sent.emitter());
    // This is an ASSERT because the next line reads the first element, which must exist. A failure
    // here leaves the whole test, and later rows don't run.
    ASSERT_EQ(sent.payloads.size(), 1u);
    EXPECT_EQ(sent.payloads[0], c.payload);
    // Capture warnings never carry a failure count.
    EXPECT_EQ(sent.payloads[0].find("consecutiveFailures"), std::string::npos);
    const auto lines = logs.lines();
    if (!c.line) {
      EXPECT_TRUE(lines.empty());
      // A row without an expected line has nothing to dereference below, so it ends once the log
      // is known to be empty.
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, c.line->level);
    EXPECT_EQ(lines[0].message, c.line->message);
    // The target is spelled out again because the constant in the implementation has internal
    // linkage and can't be named here.
    EXPECT_EQ(lines[0].target, "vorma_app::audio_capture::health");
  }
}

// Casts 0 to 5 to the enum and looks each value up in the table, so this pins the numeric order of
// the enumerators as well as their names. Inserting one in the middle shifts the later ones and
// fails the test.
TEST(HealthEvents, WireNamesInOrder) {
  // The index is the enumerator's value: "asrDegraded" must be 3 and "micLost" 5.
  const char* names[] = {"micUnavailable", "audioArtifactsUnavailable", "audioSourceFallback",
                         "asrDegraded",    "deviceRecovered",           "micLost"};
  for (std::uint8_t i = 0; i < 6; ++i)
    EXPECT_EQ(health_warning_payload({static_cast<HealthWarningKind>(i), "m", {}, {}})["kind"],
              names[i]);
}

TEST(HealthEvents, FailureCountAppearsOnlyWhenSet) {
  // The third field is the failure count: 3u comes out as "consecutiveFailures":3. The empty last
  // field leaves "selections" out of the text.
  HealthWarning w{HealthWarningKind::AsrDegraded, "Live transcription is degraded.", 3u, {}};
  EXPECT_EQ(
      health_warning_payload(w).dump(),
      R"({"type":"healthWarning","kind":"asrDegraded","message":"Live transcription is degraded.","consecutiveFailures":3})");
}

TEST(HealthEvents, FailedEmitIsDropped) {
  Emitted sent;
  sent.fail = true;
  // Each call takes a new emitter from the same recorder, so both attempts land in one list.
  emit_mic_unavailable(sent.emitter());
  emit_capture_error(sent.emitter(), kSystemAudioLostText);
  EXPECT_EQ(sent.payloads.size(), 2u); // both tried, nothing thrown or retried
}

TEST(HealthEvents, OutputHookRefreshesStatusAndWarnsOnlyOffTheSavedOutput) {
  struct Case {
    bool on_saved;
    std::size_t warnings;
  };
  // On the saved output no warning is expected, off it exactly one.
  for (const auto c : {Case{true, 0}, Case{false, 1}}) {
    Emitted sent;
    int refreshed = 0;
    LogCapture logs;
    output_fallback_task(sent.emitter(), c.on_saved, [&] { ++refreshed; });
    EXPECT_EQ(sent.payloads.size(), c.warnings);
    // The refresh count is the same for both rows, since the status is refreshed whether or not a
    // warning went out.
    EXPECT_EQ(refreshed, 1);
    // The warning and its log line are produced together, so one expected number serves for both.
    EXPECT_EQ(logs.lines().size(), c.warnings);
  }
}

TEST(HealthEvents, AppEmitterSendsEngineEventToEveryWindow) {
  shell::testing::FakeShell fake;
  Runtime runtime{1, 1};
  AppHandle app{fake, runtime};
  // The emit is made directly on this thread and not through a runtime task, so the fake shell can
  // be read straight afterwards. The runtime is there because the AppHandle needs one.
  emit_source_fallback(engine_event_emitter(app), CaptureChannel::System, "sink-2");
  const auto sent = fake.emitted();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].event, "engine:event");
  // An event without a target is addressed to no single window, which is how a send to every
  // window appears in the fake shell.
  EXPECT_FALSE(sent[0].target.has_value());
  EXPECT_EQ(
      sent[0].payload,
      OrderedJson::parse(
          R"({"type":"healthWarning","kind":"audioSourceFallback","message":"Your system audio output selection couldn't be used.","selections":[{"deviceUid":"sink-2","channel":"system"}]})"));
  runtime.shutdown();
}

TEST(HealthEvents, OutputHookRunsTheTaskOnTheRuntime) {
  shell::testing::FakeShell fake;
  Runtime runtime{1, 1};
  AppHandle app{fake, runtime};
  // The refresh callback fulfils this promise from the runtime. A promise can be set only once, so
  // a second refresh would throw std::future_error.
  std::promise<void> refreshed;
  auto hook =
      output_changed_hook(runtime, engine_event_emitter(app), [&] { refreshed.set_value(); });
  hook(false);
  // The refresh is the last step of the task, so once the future is ready the warning has already
  // been emitted. The 30 seconds are only an upper limit; the wait ends as soon as the promise is
  // set. Taking the future after the hook has run is fine, because the shared state keeps the
  // result.
  ASSERT_EQ(refreshed.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  runtime.shutdown();
  const auto sent = fake.emitted();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].payload["kind"], "deviceRecovered");
}

TEST(HealthEvents, HearingIsLoggedOnlyWhenItChanges) {
  struct Case {
    std::optional<bool> previous;
    bool hears;
    std::optional<LoggedLine> line;
  };
  // The rows cover both kinds of fresh start, both changes of state and both repeats. Only the
  // repeats expect silence.
  const Case cases[] = {
      {std::nullopt, true,
       LoggedLine{log::Level::Warn, "Capture started: the recogniser can hear vorma's own audio"}},
      {std::nullopt, false,
       LoggedLine{log::Level::Info,
                  "Capture started: the recogniser is deaf to vorma's own audio"}},
      {false, true,
       LoggedLine{log::Level::Warn,
                  "Capture restarted: the recogniser can hear vorma's own audio"}},
      {true, false,
       LoggedLine{log::Level::Info,
                  "Capture restarted: the recogniser is deaf to vorma's own audio"}},
      {true, true, std::nullopt},
      {false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new capture for each row keeps one row's line from being counted in the next.
    LogCapture logs;
    log_capture_hearing(c.previous, c.hears);
    const auto lines = logs.lines();
    if (!c.line) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, c.line->level);
    EXPECT_EQ(lines[0].message, c.line->message);
  }
}

} // namespace
} // namespace vorma::app::audio_capture
