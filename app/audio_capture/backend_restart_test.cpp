/*
 * Drives restarts on a test rig whose sources can be made to fail or vanish, and judges them by
 * session fields, recorded host events and the number of source opens. Two tables walk through the
 * microphone choices of a switch and of a rebuild; each case builds its own rig, since failures
 * arranged in one would carry over to the next. The fixture tests cover stale requests, stops,
 * lost microphones and output moves. A new session is at generation 0 and a committed restart adds
 * 1, which is where the literal generations in the requests come from.
 */
#include "app/audio_capture/backend_restart.h"

#include <thread>

#include <gtest/gtest.h>

#include "app/audio_capture/testing/capture_rig.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::audio_capture {
namespace {

using testing::CaptureRig;

struct Restart : ::testing::Test {
  CaptureRig rig;
  std::shared_ptr<CaptureSession> session;

  // `session` is null until this has run, so the accessors below must come after it. The return
  // type has to be void because ASSERT_TRUE returns from the enclosing function.
  void start(CaptureStartOptions options = {}) {
    ASSERT_TRUE(start_capture(*rig.engine, options));
    session = live_session(*rig.engine);
  }
  std::optional<std::string> current_mic() { return shared_text_get(session->current_mic); }
  std::optional<std::string> pinned_mic() { return shared_text_get(session->pinned_mic); }
  std::size_t capture_errors() { return rig.host->events_of("error", "capture").size(); }
};

TEST_F(Restart, SwitchMicLandsOnTheRequestedMicrophoneAndPinsIt) {
  start();
  auto report = restart_backend(*session, RestartRequest::switch_mic("usb-mic", 0));
  ASSERT_TRUE(report) << report.error().display();
  EXPECT_FALSE(report->rolled_back);
  EXPECT_EQ(report->description.mic_device_name, "USB Mic");
  EXPECT_EQ(current_mic(), "usb-mic");
  EXPECT_EQ(pinned_mic(), "usb-mic");
  EXPECT_EQ(session->generation.load(), 1u);
  EXPECT_EQ(session->switches_to_requested.load(), 1u);
  EXPECT_TRUE(session->holder.backend && session->holder.senders);
  // One levels task comes from the initial start and one from the feeds of the new backend.
  EXPECT_EQ(rig.host->levels_tasks.load(), 2);
  // The single refresh is the restart's own; starting the session adds none.
  EXPECT_EQ(rig.host->status_refreshes.load(), 1);
}

TEST_F(Restart, RequestsDecidedOnAnOlderGenerationAreRefused) {
  start();
  ASSERT_TRUE(restart_backend(*session, RestartRequest::switch_mic("usb-mic", 0)));
  // The microphone itself would work here; the request fails only because it still names
  // generation 0 after the first switch moved the session to 1.
  auto second = restart_backend(*session, RestartRequest::switch_mic("builtin-mic", 0));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, RestartError::Kind::Stale);
  EXPECT_EQ(second.error().display(), "decided on generation 0, capture is now on 1");
  auto rebuild = restart_backend(*session, RestartRequest::rebuild(0, true));
  ASSERT_FALSE(rebuild);
  EXPECT_EQ(rebuild.error().kind, RestartError::Kind::Stale);
  // Refused requests change nothing.
  EXPECT_EQ(current_mic(), "usb-mic");
  EXPECT_EQ(session->generation.load(), 1u);
  // Refusal happens before teardown, so it emits nothing, and neither the start nor the successful
  // switch leaves an event behind.
  EXPECT_TRUE(rig.host->events.empty());
}

TEST(RestartLadder, SwitchMicRungs) {
  struct Case {
    std::string name;
    std::optional<std::string> start_mic;
    std::string request;
    std::vector<std::string> failing;
    bool ok;
    bool rolled_back;
    std::optional<std::string> current_after;
    std::size_t attempts; // microphone opens during the restart
  };
  // In the first case "usb-mic" is opened and fails, then "builtin-mic" opens: two attempts, and
  // landing on rung 1 makes it a rollback. In the second the session runs on the default, so the
  // second rung is empty. In the third the request equals the current microphone, which leaves one
  // rung and no way back.
  const Case cases[] = {
      {"requested fails, previous works",
       "builtin-mic",
       "usb-mic",
       {"usb-mic"},
       true,
       true,
       "builtin-mic",
       2},
      {"requested fails, default works",
       std::nullopt,
       "usb-mic",
       {"usb-mic"},
       true,
       true,
       std::nullopt,
       2},
      {"already in use and failing: one rung only",
       "usb-mic",
       "usb-mic",
       {"usb-mic"},
       false,
       false,
       "usb-mic",
       1},
      {"both fail",
       "builtin-mic",
       "usb-mic",
       {"usb-mic", "builtin-mic"},
       false,
       false,
       "builtin-mic",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureRig rig;
    CaptureStartOptions options;
    options.mic_id = c.start_mic;
    ASSERT_TRUE(start_capture(*rig.engine, options));
    auto session = live_session(*rig.engine);
    auto pinned_mic = [&] { return shared_text_get(session->pinned_mic); };
    auto current_mic = [&] { return shared_text_get(session->current_mic); };
    auto capture_errors = [&] { return rig.host->events_of("error", "capture").size(); };
    for (const auto& id : c.failing)
      rig.fail_source(id);
    // Counts microphone opens by skipping sources that end in ".monitor", the loop-back side of an
    // output. The request list is read under the rig's mutex because it is shared with the audio
    // side.
    auto mic_opens = [&] {
      std::lock_guard lock(rig.audio->mutex);
      std::size_t n = 0;
      for (const auto& r : rig.audio->requests)
        n += !r->source_id.ends_with(".monitor");
      return n;
    };
    // Taken after the session has started, so the opens of the initial start do not count as
    // restart attempts.
    const std::size_t before = mic_opens();
    auto report = restart_backend(*session, RestartRequest::switch_mic(c.request, 0));
    EXPECT_EQ(mic_opens() - before, c.attempts);
    ASSERT_EQ(report.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(report->rolled_back, c.rolled_back);
      // Starting on a chosen microphone sets no pin either: the first case starts on "builtin-mic"
      // and still expects none.
      EXPECT_FALSE(pinned_mic()) << "a rolled-back switch does not pin";
      EXPECT_EQ(current_mic(), c.current_after);
      EXPECT_EQ(capture_errors(), 0u);
    } else {
      EXPECT_EQ(report.error().message, kMicSwitchStoppedText);
      ASSERT_EQ(capture_errors(), 1u);
      EXPECT_EQ(rig.host->events_of("error").front()["message"], kMicSwitchStoppedText);
      EXPECT_FALSE(session->holder.backend) << "the session is left without a backend";
      // A failed restart leaves the generation alone, so a later request decided on 0 is still
      // accepted and can bring the audio back.
      EXPECT_EQ(session->generation.load(), 0u);
    }
  }
}

TEST(RestartLadder, RebuildRungsAndWarnings) {
  struct Case {
    std::string name;
    std::optional<std::string> start_mic;
    bool to_default;
    std::function<void(CaptureRig&)> arrange;
    bool ok;
    std::size_t fell_back_warnings;
    std::uint64_t to_default_count;
  };
  // A removed microphone and a failing one end differently. With "usb-mic" removed the start
  // succeeds without a named device, which gives one fallback warning; with it failing the start
  // returns an error, and a rebuild has no second rung to try.
  const Case cases[] = {
      {"to the default microphone", "usb-mic", true, [](CaptureRig&) {}, true, 0, 1},
      {"the pinned microphone vanished", "usb-mic", false,
       [](CaptureRig& r) { r.remove_input("usb-mic"); }, true, 1, 0},
      {"the current microphone fails", "usb-mic", false,
       [](CaptureRig& r) { r.fail_source("usb-mic"); }, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureRig rig;
    CaptureStartOptions options;
    options.mic_id = c.start_mic;
    ASSERT_TRUE(start_capture(*rig.engine, options));
    auto session = live_session(*rig.engine);
    auto capture_errors = [&] { return rig.host->events_of("error", "capture").size(); };
    c.arrange(rig);
    auto report = restart_backend(*session, RestartRequest::rebuild(0, c.to_default));
    ASSERT_EQ(report.has_value(), c.ok);
    EXPECT_EQ(rig.host->events_of("healthWarning", "deviceRecovered").size(), c.fell_back_warnings);
    // The counter moves only for a committed rebuild that asked for the default, so falling back
    // to another microphone leaves it at 0.
    EXPECT_EQ(session->rebuilds_to_default.load(), c.to_default_count);
    if (!c.ok) {
      EXPECT_TRUE(report.error().message.starts_with("capture rebuild failed: "));
      // The recording is silent from here on: the user is told.
      ASSERT_EQ(capture_errors(), 1u);
      EXPECT_EQ(rig.host->events_of("error").front()["message"], kMicSwitchStoppedText);
    }
  }
}

TEST_F(Restart, LosingTheMicrophoneWarnsOnce) {
  start();
  rig.remove_input("usb-mic");
  rig.remove_input("builtin-mic");
  // With no input left the restart still succeeds. This first one flips `has_microphone` to false
  // and warns; the next, decided on generation 1, finds it already false and adds no warning.
  ASSERT_TRUE(restart_backend(*session, RestartRequest::rebuild(0, true)));
  ASSERT_TRUE(restart_backend(*session, RestartRequest::rebuild(1, true)));
  EXPECT_EQ(rig.host->events_of("healthWarning", "micUnavailable").size(), 1u);
  EXPECT_FALSE(session->has_microphone.load());
}

TEST_F(Restart, StoppedSessionRefusesRestarts) {
  start();
  stop_capture(*session);
  // An output request skips the generation check, so only the stopped flag can refuse it here.
  auto report = restart_backend(*session, RestartRequest::output());
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().message, "capture has been stopped");
  EXPECT_FALSE(session->holder.backend);
}

TEST_F(Restart, OutputSwitch) {
  CaptureStartOptions options;
  options.saved_output = "speakers";
  start(options);
  ASSERT_EQ(session->output_in_use(), "speakers");
  auto monitor_opens = [&] {
    std::lock_guard lock(rig.audio->mutex);
    std::size_t n = 0;
    for (const auto& r : rig.audio->requests)
      n += r->source_id.ends_with(".monitor");
    return n;
  };

  // Already capturing the chosen output: nothing to do.
  std::size_t opens = monitor_opens();
  // The slot and the output in use both say "speakers" already, so the call returns before any
  // teardown.
  ASSERT_TRUE(switch_capture_device(*session, "speakers", std::nullopt));
  EXPECT_EQ(monitor_opens(), opens);

  // Another output: the backend is rebuilt on it.
  ASSERT_TRUE(switch_capture_device(*session, "headset", std::nullopt));
  EXPECT_EQ(session->output_in_use(), "headset");
  EXPECT_EQ(shared_text_get(session->requested_output), "headset");

  // Back to the saved output, which has gone: capture ends up elsewhere and,
  // the choice not being explicit, says so.
  rig.fail_source("speakers.monitor");
  // The failing monitor does not fail the restart: the backend starts without an output in use.
  // That differs from the "speakers" label, and the mismatch triggers the fallback warning.
  ASSERT_TRUE(switch_capture_device(*session, std::nullopt, "speakers"));
  EXPECT_FALSE(session->output_in_use());
  EXPECT_FALSE(shared_text_get(session->requested_output));
  auto fallbacks = rig.host->events_of("healthWarning", "audioSourceFallback");
  ASSERT_EQ(fallbacks.size(), 1u);
  EXPECT_EQ(fallbacks.front()["selections"][0]["deviceUid"], "speakers");

  // The same output again while capture is off it: tried again.
  opens = monitor_opens();
  // The label equals the slot's value, but no output is in use, so the early return does not apply
  // and the monitor is opened again.
  ASSERT_TRUE(switch_capture_device(*session, std::nullopt, "speakers"));
  EXPECT_GT(monitor_opens(), opens);
}

TEST_F(Restart, OutputSwitchThatCannotRestartLosesSystemAudioLoudly) {
  CaptureStartOptions options;
  options.mic_id = "usb-mic";
  start(options);
  // The new output is fine; it is reopening the microphone that fails, and an output restart has
  // only the current microphone as a rung. The user is told about system audio because that is
  // what the request was for.
  rig.fail_source("usb-mic");
  Status switched = switch_capture_device(*session, "headset", std::nullopt);
  ASSERT_FALSE(switched);
  EXPECT_EQ(switched.error().message, kSystemAudioLostText);
  ASSERT_EQ(capture_errors(), 1u);
  EXPECT_EQ(rig.host->events_of("error").front()["message"], kSystemAudioLostText);
}

TEST_F(Restart, StopWaitsForTheBackendLockAndLaterRestartsAreRefused) {
  start();
  // Hold the backend lock as a restart would, stop from another thread, then
  // let a restart run: it must see the stop.
  std::unique_lock held(session->backend_mutex);
  std::thread stopper([&] { stop_capture(*session); });
  // The flag must be set before the stopping thread waits for the mutex held here; if it were set
  // under the mutex, this loop would never end.
  while (!session->stopped.load())
    std::this_thread::yield();
  held.unlock();
  // Joining first means the stop has fully finished, so the restart below meets a stopped session
  // rather than racing with it.
  stopper.join();
  auto report = restart_backend(*session, RestartRequest::switch_mic("usb-mic", 0));
  ASSERT_FALSE(report);
  EXPECT_FALSE(session->holder.backend);
}

} // namespace
} // namespace vorma::app::audio_capture
