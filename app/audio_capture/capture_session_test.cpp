#include "app/audio_capture/capture_session.h"

#include <gtest/gtest.h>

#include "app/audio_capture/testing/capture_rig.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::audio_capture {
namespace {

namespace fs = std::filesystem;
using testing::CaptureRig;
using vorma::testing::write_file;

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> orphaned_folders(const fs::path& audio_dir) {
  std::vector<std::string> out;
  for (const auto& name : entries(audio_dir))
    if (name.starts_with(".orphaned-")) out.push_back(name);
  return out;
}

TEST(CaptureSession, StartOpensTheWritersTheSettingsAskFor) {
  struct Case {
    bool record_audio, split_tracks, mix, per_source;
  };
  for (const Case& c : {Case{true, true, true, true}, Case{true, false, true, false},
                        Case{false, true, false, false}}) {
    SCOPED_TRACE(::testing::Message() << c.record_audio << c.split_tracks);
    CaptureRig rig;
    CaptureStartOptions options;
    options.record_audio = c.record_audio;
    options.split_tracks = c.split_tracks;
    ASSERT_TRUE(start_capture(*rig.engine, options));
    ASSERT_EQ(rig.mp3_paths.size(), 1u);
    const Mp3Paths& paths = rig.mp3_paths.front();
    EXPECT_EQ(paths.data, rig.session_dir() / "audio.data");
    EXPECT_EQ(paths.mix.has_value(), c.mix);
    EXPECT_EQ(paths.per_source.has_value(), c.per_source);
    if (c.per_source) {
      EXPECT_EQ(paths.per_source->first, rig.session_dir() / "audio.mic.mp3");
    }
    EXPECT_TRUE(fs::is_directory(rig.session_dir()));
    auto session = live_session(*rig.engine);
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->has_microphone.load());
    EXPECT_EQ(session->description().mic_device_name, "Built-in Mic");
    EXPECT_TRUE(rig.engine->metrics->enabled());
    EXPECT_EQ(rig.host->levels_tasks.load(), 1);
    EXPECT_TRUE(rig.host->events.empty()) << rig.host->events.front().dump();

    session.reset();
    stop_engine_capture(*rig.engine);
    EXPECT_FALSE(live_session(*rig.engine));
    EXPECT_TRUE(rig.writers.front()->finished.load());
    // Nothing was moved out, so the working folder goes with the session.
    EXPECT_FALSE(fs::exists(rig.session_dir()));
  }
}

TEST(CaptureSession, StaleWorkingFolderIsMovedAsideNotDeletedOrReused) {
  CaptureRig rig;
  vorma::testing::LogCapture logs;
  fs::create_directories(rig.session_dir());
  write_file(rig.session_dir() / "audio.data", "crashed recording");
  ASSERT_TRUE(start_capture(*rig.engine, {}));

  auto orphaned = orphaned_folders(rig.audio_dir());
  ASSERT_EQ(orphaned.size(), 1u);
  EXPECT_EQ(vorma::testing::read_file(rig.audio_dir() / orphaned.front() / "audio.data"),
            "crashed recording");
  EXPECT_TRUE(entries(rig.session_dir()).empty());
  EXPECT_TRUE(logs.contains(orphaned.front()));
}

TEST(CaptureSession, EmptyStaleWorkingFolderIsSimplyReused) {
  CaptureRig rig;
  fs::create_directories(rig.session_dir());
  ASSERT_TRUE(start_capture(*rig.engine, {}));
  EXPECT_TRUE(orphaned_folders(rig.audio_dir()).empty());
  EXPECT_TRUE(fs::is_directory(rig.session_dir()));
}

TEST(CaptureSession, SecondStartStopsTheFirstAndKeepsItsAudio) {
  CaptureRig rig;
  vorma::testing::LogCapture logs;
  ASSERT_TRUE(start_capture(*rig.engine, {}));
  auto first = live_session(*rig.engine);
  write_file(rig.session_dir() / "audio.data", "first meeting");
  ASSERT_TRUE(start_capture(*rig.engine, {}));

  EXPECT_TRUE(logs.contains("Live session already active — dropping previous"));
  EXPECT_TRUE(first->stopped.load());
  EXPECT_TRUE(rig.writers.at(0)->finished.load());
  EXPECT_NE(live_session(*rig.engine), first);
  first.reset(); // its last release must not touch the new session's folder
  EXPECT_TRUE(fs::is_directory(rig.session_dir()));
  auto orphaned = orphaned_folders(rig.audio_dir());
  ASSERT_EQ(orphaned.size(), 1u);
  EXPECT_EQ(vorma::testing::read_file(rig.audio_dir() / orphaned.front() / "audio.data"),
            "first meeting");
}

TEST(CaptureSession, FailedStartsEmitTheirCaptureErrorAndLeaveTheSlotEmpty) {
  struct Case {
    std::string name;
    std::function<void(CaptureRig&)> arrange;
    std::string text;
  };
  const Case cases[] = {
      {"app not ready", [](CaptureRig& r) { r.host->audio_dir_.reset(); },
       std::string(kCaptureNotReadyText)},
      {"no system capture route",
       [](CaptureRig& r) {
         r.fail_source("speakers.monitor");
         std::lock_guard lock(r.audio->mutex);
         r.audio->fail_sink_inputs = true;
       },
       "Failed to start audio capture: No render device available for loopback capture"},
      {"microphone cannot start", [](CaptureRig& r) { r.fail_source("builtin-mic"); },
       "Failed to start audio capture: Failed to start microphone 'Built-in Mic': A "
       "backend-specific error has occurred: Failed to open the audio input: Access denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureRig rig;
    c.arrange(rig);
    Status started = start_capture(*rig.engine, {});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, c.text);
    auto errors = rig.host->events_of("error", "capture");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.front()["message"], c.text);
    EXPECT_FALSE(live_session(*rig.engine));
  }
}

TEST(CaptureSession, StartWarnsAboutWhatItCouldNotHonour) {
  struct Case {
    std::string name;
    std::function<void(CaptureRig&, CaptureStartOptions&)> arrange;
    std::vector<std::pair<std::string, std::string>> warnings; // kind, selection channel
  };
  const Case cases[] = {
      {"no input device",
       [](CaptureRig& r, CaptureStartOptions&) {
         r.remove_input("usb-mic");
         r.remove_input("builtin-mic");
       },
       {{"micUnavailable", ""}}},
      {"saved microphone and saved output both missing",
       [](CaptureRig&, CaptureStartOptions& o) {
         o.mic_id = "gone-mic";
         o.saved_output = "gone-output";
       },
       {{"audioSourceFallback", "system"}, {"audioSourceFallback", "mic"}}},
      {"explicit microphone missing: no microphone warning",
       [](CaptureRig&, CaptureStartOptions& o) {
         o.mic_id = "gone-mic";
         o.explicit_mic = true;
       },
       {}},
      {"saved devices present",
       [](CaptureRig&, CaptureStartOptions& o) {
         o.mic_id = "usb-mic";
         o.saved_output = "headset";
       },
       {}},
      {"no MP3 writer",
       [](CaptureRig& r, CaptureStartOptions&) { r.mp3_opens = false; },
       {{"audioArtifactsUnavailable", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureRig rig;
    CaptureStartOptions options;
    c.arrange(rig, options);
    ASSERT_TRUE(start_capture(*rig.engine, options));
    auto warnings = rig.host->events_of("healthWarning");
    ASSERT_EQ(warnings.size(), c.warnings.size());
    for (std::size_t i = 0; i < warnings.size(); ++i) {
      EXPECT_EQ(warnings[i]["kind"], c.warnings[i].first);
      if (c.warnings[i].second.empty()) {
        EXPECT_FALSE(warnings[i].contains("selections"));
      } else {
        ASSERT_EQ(warnings[i]["selections"].size(), 1u);
        EXPECT_EQ(warnings[i]["selections"][0]["channel"], c.warnings[i].second);
      }
      EXPECT_FALSE(warnings[i].contains("consecutiveFailures"));
    }
  }
}

TEST(CaptureSession, NoMicrophoneStartRecordsSystemAudioOnly) {
  CaptureRig rig;
  rig.remove_input("usb-mic");
  rig.remove_input("builtin-mic");
  ASSERT_TRUE(start_capture(*rig.engine, {}));
  auto session = live_session(*rig.engine);
  EXPECT_FALSE(session->has_microphone.load());
  EXPECT_EQ(session->description().mic_device_name, "(no microphone)");
}

TEST(CaptureSession, ReadCaptureWindowEdgeCases) {
  struct Case {
    std::string name;
    double start, end;
    bool read;
    double session_start, session_end;
  };
  const Case cases[] = {
      {"before the session began", 9.0, 12.0, false, 0, 0},
      {"empty window", 12.0, 12.0, false, 0, 0},
      {"reversed window", 13.0, 12.0, false, 0, 0},
      {"not a number", std::nan(""), 12.0, false, 0, 0},
      {"inside the session", 12.0, 14.5, true, 2.0, 4.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureRig rig;
    rig.engine->session_offset = 10.0;
    EXPECT_FALSE(read_capture_window(*rig.engine, 12.0, 14.0)) << "no live session";
    ASSERT_TRUE(start_capture(*rig.engine, {}));
    auto samples = read_capture_window(*rig.engine, c.start, c.end);
    EXPECT_EQ(samples.has_value(), c.read);
    auto& writer = *rig.writers.front();
    if (!c.read) {
      EXPECT_TRUE(writer.flushes.empty());
      EXPECT_TRUE(rig.reads.empty());
      continue;
    }
    ASSERT_EQ(writer.flushes.size(), 1u);
    EXPECT_EQ(writer.flushes.front(), static_cast<std::uint64_t>((c.session_end + 0.1) * 16000));
    ASSERT_EQ(rig.reads.size(), 1u);
    EXPECT_EQ(rig.reads.front().file, rig.session_dir() / "audio.data");
    EXPECT_DOUBLE_EQ(rig.reads.front().start, c.session_start);
    EXPECT_DOUBLE_EQ(rig.reads.front().end, c.session_end);
  }
}

TEST(CaptureSession, MoveSessionAudio) {
  struct Case {
    std::string name;
    std::uint64_t mic_samples;
    bool keep_mp3;
    bool moved;
    std::vector<std::string> in_meeting;
  };
  const Case cases[] = {
      {"nothing captured", 0, true, false, {}},
      {"keep the MP3 files", 16000, true, true, {"audio.data", "audio.mp3", "audio.system.mp3"}},
      {"data only", 16000, false, true, {"audio.data"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureRig rig;
    ASSERT_TRUE(start_capture(*rig.engine, {}));
    auto session = live_session(*rig.engine);
    session->mic_samples->store(c.mic_samples);
    write_file(rig.session_dir() / "audio.data", "pcm");
    write_file(rig.session_dir() / "audio.mp3", "mp3");
    write_file(rig.session_dir() / "audio.system.mp3", "mp3");
    write_file(rig.session_dir() / "audio.mic.mp3", ""); // empty: never moved
    const fs::path meeting = rig.dir.path() / "audio" / "meeting-1";

    EXPECT_EQ(move_session_audio(*rig.engine, meeting, c.keep_mp3), c.moved);
    EXPECT_EQ(entries(meeting), c.in_meeting);
    if (!c.moved) {
      EXPECT_FALSE(session->stopped.load());
      EXPECT_TRUE(fs::exists(rig.session_dir() / "audio.data"));
    } else {
      EXPECT_TRUE(session->stopped.load());
      EXPECT_FALSE(fs::exists(rig.session_dir()));
    }
  }
}

TEST(CaptureSession, FilesThatCouldNotBeMovedOutliveTheSession) {
  CaptureRig rig;
  ASSERT_TRUE(start_capture(*rig.engine, {}));
  live_session(*rig.engine)->system_samples->store(160);
  write_file(rig.session_dir() / "audio.data", "pcm");
  const fs::path meeting = rig.audio_dir() / "meeting-2";
  // A non-empty folder where the file should go makes its rename fail.
  fs::create_directories(meeting / "audio.data" / "occupied");

  EXPECT_FALSE(move_session_audio(*rig.engine, meeting, true));
  stop_engine_capture(*rig.engine);
  EXPECT_EQ(vorma::testing::read_file(rig.session_dir() / "audio.data"), "pcm");
}

TEST(CaptureSession, AMoveAfterANewerStartLeavesTheNewSessionsFolderAlone) {
  CaptureRig rig;
  ASSERT_TRUE(start_capture(*rig.engine, {}));
  auto first = live_session(*rig.engine);
  first->mic_samples->store(16000);
  write_file(rig.session_dir() / "audio.data", "first meeting");
  // A stop of the first session races a new start, which takes the folder over.
  ASSERT_TRUE(start_capture(*rig.engine, {}));
  write_file(rig.session_dir() / "audio.data", "second meeting");
  write_file(rig.session_dir() / "audio.mp3", "second mp3");
  const fs::path meeting = rig.audio_dir() / "meeting-1";
  fs::create_directories(meeting);

  EXPECT_FALSE(internal::move_session_files(*first, meeting, true));
  EXPECT_TRUE(entries(meeting).empty());
  EXPECT_EQ(vorma::testing::read_file(rig.session_dir() / "audio.data"), "second meeting");
  EXPECT_EQ(vorma::testing::read_file(rig.session_dir() / "audio.mp3"), "second mp3");
  // The first meeting's audio is where the newer start set it aside.
  const auto orphaned = orphaned_folders(rig.audio_dir());
  ASSERT_EQ(orphaned.size(), 1u);
  EXPECT_EQ(vorma::testing::read_file(rig.audio_dir() / orphaned.front() / "audio.data"),
            "first meeting");
}

TEST(CaptureSession, StopTwiceIsHarmless) {
  CaptureRig rig;
  ASSERT_TRUE(start_capture(*rig.engine, {}));
  auto session = live_session(*rig.engine);
  stop_capture(*session);
  stop_capture(*session);
  EXPECT_TRUE(rig.writers.front()->finished.load());
  EXPECT_FALSE(session->holder.backend);
  EXPECT_FALSE(session->holder.senders);
}

TEST(CaptureSession, EchoDelayRefreshEndsWithItsBackend) {
  CaptureRig rig;
  ASSERT_TRUE(start_capture(*rig.engine, {}));
  auto take_tasks = [&] {
    std::lock_guard lock(rig.host->mutex);
    return std::exchange(rig.host->timer_tasks, {});
  };
  auto tasks = take_tasks();
  ASSERT_EQ(tasks.size(), 1u);
  tasks.front()(); // a tick while the backend runs schedules the next one
  tasks = take_tasks();
  ASSERT_EQ(tasks.size(), 1u);
  stop_engine_capture(*rig.engine);
  tasks.front()(); // after the backend is gone it neither reads the streams nor reschedules
  EXPECT_TRUE(take_tasks().empty());
}

} // namespace
} // namespace vorma::app::audio_capture
