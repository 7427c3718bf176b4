/*
 * Checks an AudioSystem against a running PulseAudio server, from device lists, volume and mute to
 * recording, playback, stream failure and calls made inside callbacks. The fixture finds the test
 * server and connects anew for each test; the sample format test alone needs neither. Signal tests
 * push a sine through a sink and measure its power in what comes back from a source or monitor.
 * Stream and event callbacks run while the test body waits, so they share state under a mutex or
 * in atomics. Whatever a callback captures is declared before its stream or subscription, and so
 * outlives it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <numbers>
#include <optional>
#include <thread>

#include <unistd.h>

#include "platform/audio/audio_system.h"
#include "platform/audio/testing/pulse_test_env.h"
#include "vorma-core/testing/prerequisite.h"

namespace vorma::audio {
namespace {

using testing::pactl;
using testing::PulseTestEnv;
using testing::tone_power;
using testing::TonePlayer;

// I24 is the packed three-byte layout, so 480 mono frames take 1440 bytes, not the 1920 of a
// four-byte container.
TEST(SampleFormatTest, NamesAndWidthsMatchTheServerFormats) {
  struct Case {
    SampleFormat format;
    std::string_view name;
    std::size_t bytes;
  };
  for (const auto& c : {Case{SampleFormat::U8, "u8", 1}, Case{SampleFormat::I16, "s16le", 2},
                        Case{SampleFormat::I24, "s24le", 3}, Case{SampleFormat::I32, "s32le", 4},
                        Case{SampleFormat::F32, "float32le", 4}}) {
    EXPECT_EQ(sample_format_name(c.format), c.name);
    EXPECT_EQ(bytes_per_sample(c.format), c.bytes);
  }
}

// Collects float samples delivered by a record stream.
struct Recorder {
  // Guards samples and holes, which the data callback changes while the test body is blocked in
  // wait_for().
  std::mutex mutex;
  std::condition_variable cv;
  // Interleaved, so the length counts samples, not frames: one second of 48 kHz stereo adds 96000.
  std::vector<float> samples;
  std::size_t holes = 0;

  RecordRequest request(std::string source, std::uint8_t channels = 1) {
    // The callback keeps a pointer to this Recorder, so the Recorder must stay in place and
    // outlive the stream opened with the request.
    RecordRequest r;
    r.source_id = std::move(source);
    r.spec = {SampleFormat::F32, 48000, channels};
    r.on_data = [this](const RecordPacket& p) {
      std::lock_guard lock(mutex);
      // A hole returns before the data pointer is touched. It adds no silence, so the samples on
      // either side of a gap end up adjacent.
      if (p.hole) {
        ++holes;
        return;
      }
      const auto* f = reinterpret_cast<const float*>(p.data);
      // The packet size is in bytes: 1920 bytes become 480 floats.
      samples.insert(samples.end(), f, f + p.size / sizeof(float));
      cv.notify_all();
    };
    return r;
  }

  // The newest `count` samples once that many arrived after skipping `skip`.
  std::vector<float> wait_for(std::size_t skip, std::size_t count) {
    std::unique_lock lock(mutex);
    // The predicate looks at the running total, so data that came before the call counts too. With
    // skip 48000 and count 24000 it needs 72000 samples, or 1.5 seconds of mono.
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return samples.size() >= skip + count; });
    // After a timeout the result is empty rather than short, so the callers' size assertion stops
    // the test before any power is measured.
    if (samples.size() < skip + count) return {};
    // Taken from the end, so samples beyond skip + count push the window later. The copy is made
    // while the lock is still held.
    return {samples.end() - static_cast<std::ptrdiff_t>(count), samples.end()};
  }
};

class PulseAudioSystemTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto found = PulseTestEnv::find();
    // The dereference of `found` further down relies on this line leaving SetUp when there is no
    // server.
    if (!found) VORMA_SKIP_MISSING("no test PulseAudio server (tests/services/start-pulse.sh)");
    auto connected = connect_pulse("vorma-tests");
    // A fatal failure in SetUp keeps the test body from running, so the tests use `audio` without
    // checking it.
    ASSERT_TRUE(connected) << connected.error().message;
    env = *found;
    audio = *connected;
  }

  // The pointer refers into the vector passed in, so it is valid only while that vector lives
  // unchanged. An id that is not listed gives null.
  const DeviceInfo* find(const std::vector<DeviceInfo>& devices, const std::string& id) {
    for (const auto& d : devices)
      if (d.id == id) return &d;
    return nullptr;
  }

  PulseTestEnv env;
  // As a fixture member it outlives the locals of a test body, so streams and subscriptions close
  // while this reference is still held.
  std::shared_ptr<AudioSystem> audio;
};

TEST_F(PulseAudioSystemTest, InputsListTheMicrophoneAndMonitorsOnlyWhenAsked) {
  auto inputs = audio->input_devices(false);
  ASSERT_TRUE(inputs) << inputs.error().message;
  const DeviceInfo* mic = find(*inputs, env.mic_source);
  ASSERT_NE(mic, nullptr);
  EXPECT_EQ(mic->form_factor, "microphone");
  EXPECT_EQ(mic->bus, "usb");
  EXPECT_EQ(mic->description, "Test Microphone");
  EXPECT_TRUE(mic->is_default);
  EXPECT_FALSE(mic->is_monitor);
  for (const auto& d : *inputs)
    EXPECT_FALSE(d.is_monitor) << d.id;

  auto all = audio->input_devices(true);
  ASSERT_TRUE(all) << all.error().message;
  // PulseAudio gives each sink a monitor source, named after the sink with ".monitor" added.
  const DeviceInfo* monitor = find(*all, env.system_sink + ".monitor");
  ASSERT_NE(monitor, nullptr);
  EXPECT_TRUE(monitor->is_monitor);
  EXPECT_EQ(monitor->monitor_of, env.system_sink);

  auto def = audio->default_input();
  // Two layers are checked: the call may fail, or succeed and find no default device.
  ASSERT_TRUE(def && *def);
  EXPECT_EQ((*def)->id, env.mic_source);
}

TEST_F(PulseAudioSystemTest, OutputsMarkTheDefaultAndNameItsMonitor) {
  auto outputs = audio->output_devices();
  ASSERT_TRUE(outputs) << outputs.error().message;
  const DeviceInfo* sink = find(*outputs, env.system_sink);
  ASSERT_NE(sink, nullptr);
  EXPECT_TRUE(sink->is_default);
  EXPECT_EQ(sink->form_factor, "speaker");
  EXPECT_EQ(sink->monitor_source, env.system_sink + ".monitor");
  EXPECT_EQ(audio->default_output_monitor().value_or(""), env.system_sink + ".monitor");

  auto volume = audio->sink_volume(env.system_sink);
  ASSERT_TRUE(volume) << volume.error().message;
  // Fatal, because the next line indexes the first channel.
  ASSERT_EQ(volume->channel_db.size(), 2u);
  EXPECT_NEAR(volume->channel_db[0], 0.0, 0.01);
  EXPECT_FALSE(audio->sink_volume("no-such-sink"));
}

TEST_F(PulseAudioSystemTest, TheSinksMuteIsSetAndReadBack) {
  // Unmuting comes last, so a passing run leaves the shared sink audible for the tests that
  // follow.
  for (const bool mute : {true, false}) {
    ASSERT_TRUE(audio->set_sink_mute(env.system_sink, mute)) << mute;
    auto volume = audio->sink_volume(env.system_sink);
    ASSERT_TRUE(volume) << volume.error().message;
    EXPECT_EQ(volume->muted, mute);
  }
  auto refused = audio->set_sink_mute("no-such-sink", true);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("Failed to set the output mute: "))
      << refused.error().message;
}

TEST_F(PulseAudioSystemTest, MicrophoneRecordsTheToneFedIntoIt) {
  Recorder rec;
  auto stream = audio->open_record(rec.request(env.mic_source));
  ASSERT_TRUE(stream) << stream.error().message;
  EXPECT_EQ((*stream)->device_id(), env.mic_source);
  EXPECT_EQ((*stream)->spec(), (SampleSpec{SampleFormat::F32, 48000, 1}));
  ASSERT_TRUE((*stream)->start());

  TonePlayer tone(env.mic_feed_sink, 1000.0);
  ASSERT_TRUE(tone.running());
  // Wait until the tone is surely playing, then measure half a second.
  auto samples = rec.wait_for(48000, 24000);
  ASSERT_EQ(samples.size(), 24000u);
  EXPECT_GT(tone_power(samples, 1000.0, 48000.0), 0.01);
  // A control frequency, which shows that the power sits at the tone and is not broadband noise.
  // Both frequencies complete whole cycles in the half second measured, 500 at 1000 Hz and 850 at
  // 1700 Hz.
  EXPECT_LT(tone_power(samples, 1700.0, 48000.0), 0.001);
}

TEST_F(PulseAudioSystemTest, DefaultOutputMonitorCapturesWhatIsPlayed) {
  auto monitor = audio->default_output_monitor();
  ASSERT_TRUE(monitor) << monitor.error().message;
  Recorder rec;
  auto stream = audio->open_record(rec.request(*monitor, 2));
  ASSERT_TRUE(stream) << stream.error().message;
  ASSERT_TRUE((*stream)->start());
  TonePlayer tone(env.system_sink, 600.0);
  // The counts are doubled for stereo: 96000 samples skip one second and 48000 cover half a
  // second.
  auto samples = rec.wait_for(96000, 48000);
  ASSERT_EQ(samples.size(), 48000u);
  std::vector<float> left;
  // Even indexes are the left channel as long as the window starts on a frame boundary, which
  // holds when packets carry whole frames, since the window length is even.
  for (std::size_t i = 0; i < samples.size(); i += 2)
    left.push_back(samples[i]);
  EXPECT_GT(tone_power(left, 600.0, 48000.0), 0.01);
}

TEST_F(PulseAudioSystemTest, PlaybackStreamAppearsAndCanBeRecordedAlone) {
  std::mutex mutex;
  std::condition_variable cv;
  bool added = false;
  // Subscribed before the player starts, so that the event for its stream is not missed.
  auto sub = audio->subscribe([&](const DeviceEvent& e) {
    if (e.kind != DeviceKind::SinkInput || e.change != DeviceChange::Added) return;
    std::lock_guard lock(mutex);
    added = true;
    cv.notify_all();
  });
  ASSERT_TRUE(sub) << sub.error().message;

  TonePlayer tone(env.system_sink, 800.0);
  // Other tests may play at the same time: an added stream is ours only once
  // the list shows our player's pid.
  std::optional<ClientStream> found;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!found && std::chrono::steady_clock::now() < deadline) {
    {
      std::unique_lock lock(mutex);
      // The result is ignored on purpose: the list is read after an event or after 200 ms, so a
      // lost event only delays the search.
      cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return added; });
      // Cleared under the lock, so the next round waits for a newer event instead of spinning on
      // the old one.
      added = false;
    }
    auto inputs = audio->sink_inputs();
    ASSERT_TRUE(inputs) << inputs.error().message;
    for (const auto& s : *inputs)
      if (s.process_id == tone.pid()) found = s;
  }
  ASSERT_TRUE(found) << "no sink input of pid " << tone.pid();
  const ClientStream* player = &*found;
  // paplay is pacat under another name.
  EXPECT_TRUE(player->binary == "paplay" || player->binary == "pacat") << player->binary;

  Recorder rec;
  auto request = rec.request("");
  // Selects a single playback stream by its server index, so other sounds mixed into the same sink
  // stay out of the recording.
  request.monitor_sink_input = player->index;
  auto stream = audio->open_record(std::move(request));
  ASSERT_TRUE(stream) << stream.error().message;
  EXPECT_EQ((*stream)->device_id(), env.system_sink + ".monitor");
  ASSERT_TRUE((*stream)->start());
  auto samples = rec.wait_for(24000, 24000);
  ASSERT_EQ(samples.size(), 24000u);
  EXPECT_GT(tone_power(samples, 800.0, 48000.0), 0.01);

  // Our own record streams show up as holders of an input.
  auto outputs = audio->source_outputs();
  ASSERT_TRUE(outputs) << outputs.error().message;
  bool ours = false;
  // Streams of other processes may be listed too, so one match is enough. The record stream above
  // is still open at this point.
  for (const auto& s : *outputs)
    ours |= s.process_id == ::getpid();
  EXPECT_TRUE(ours);
}

TEST_F(PulseAudioSystemTest, ChannelMapsAreReportedAndRequested) {
  auto outputs = audio->output_devices();
  ASSERT_TRUE(outputs);
  const DeviceInfo* sink = find(*outputs, env.system_sink);
  ASSERT_NE(sink, nullptr);
  EXPECT_EQ(sink->channel_map,
            (std::vector{ChannelPosition::FrontLeft, ChannelPosition::FrontRight}));

  Recorder rec;
  auto surround = rec.request(env.system_sink + ".monitor", 6);
  // One position per channel, in the order the samples are interleaved. The sink itself has only
  // two channels, yet the stream must be granted all six.
  surround.channel_map = {ChannelPosition::FrontLeft,   ChannelPosition::FrontRight,
                          ChannelPosition::FrontCenter, ChannelPosition::Lfe,
                          ChannelPosition::RearLeft,    ChannelPosition::RearRight};
  auto stream = audio->open_record(std::move(surround));
  ASSERT_TRUE(stream) << stream.error().message;
  EXPECT_EQ((*stream)->spec().channels, 6);

  auto mismatched = rec.request(env.system_sink + ".monitor", 2);
  // One position for two channels: the counts disagree, so the open must be refused.
  mismatched.channel_map = {ChannelPosition::Mono};
  auto refused = audio->open_record(std::move(mismatched));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("channel map"), std::string::npos);
}

TEST_F(PulseAudioSystemTest, StreamThatStaysOnItsDeviceFailsWhenTheDeviceGoes) {
  // The process id keeps test processes running at the same time from claiming the same sink name.
  const std::string name = "vorma_test_gone_" + std::to_string(::getpid());
  // pactl prints the index of the loaded module, which is kept as the handle for unloading it.
  // Empty output means that loading failed.
  const std::string module =
      pactl("load-module module-null-sink sink_name=" + name + " rate=48000 channels=2");
  ASSERT_FALSE(module.empty()) << "could not load a null sink";

  std::mutex mutex;
  std::condition_variable cv;
  std::optional<StreamFailure> failure;
  Recorder rec;
  auto request = rec.request(name + ".monitor", 2);
  // Without this the server may move the stream to another source when its device goes, and no
  // failure would be reported.
  request.stay_on_device = true;
  request.on_failure = [&](StreamFailure f, const std::string&) {
    std::lock_guard lock(mutex);
    failure = f;
    cv.notify_all();
  };
  auto stream = audio->open_record(std::move(request));
  // Unloaded before the assertion, which would return from the test and leave the null sink on the
  // server.
  if (!stream) pactl("unload-module " + module);
  ASSERT_TRUE(stream) << stream.error().message;
  ASSERT_TRUE((*stream)->start());

  pactl("unload-module " + module);
  // Locked only after the unload, so the failure callback can take the mutex meanwhile; the
  // predicate also catches a failure that has already arrived. Being declared after the stream,
  // the lock is released before the stream closes.
  std::unique_lock lock(mutex);
  cv.wait_for(lock, std::chrono::seconds(10), [&] { return failure.has_value(); });
  ASSERT_TRUE(failure) << "the stream was moved instead of failing";
  EXPECT_EQ(*failure, StreamFailure::DeviceLost);
}

// Fills a playback stream with a tone, counting the frames written.
struct ToneSource {
  double hz = 700.0;
  // Atomic because the write callback advances it while the test body reads it.
  std::atomic<std::uint64_t> written{0};

  PlaybackRequest request(std::string sink, std::uint8_t channels) {
    PlaybackRequest r;
    r.sink_id = std::move(sink);
    r.spec = {SampleFormat::F32, 48000, channels};
    r.on_write = [this, channels](std::span<float> out) {
      // The phase follows from the running frame count, so the sine continues across callbacks:
      // after a first call of 480 frames, the next starts at frame 480.
      const std::uint64_t first = written.load();
      // The span counts samples over all channels: 960 floats in stereo are 480 frames.
      const std::size_t frames = out.size() / channels;
      for (std::size_t f = 0; f < frames; ++f)
        for (std::uint8_t c = 0; c < channels; ++c)
          out[f * channels + c] =
              0.5f *
              static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * (first + f) / 48000.0));
      written += frames;
    };
    return r;
  }
};

TEST_F(PulseAudioSystemTest, PlaybackStreamIsHeardOnItsSinkAndCountsWhatWasPlayed) {
  Recorder rec;
  auto monitor = audio->open_record(rec.request(env.system_sink + ".monitor"));
  ASSERT_TRUE(monitor) << monitor.error().message;
  ASSERT_TRUE((*monitor)->start());

  ToneSource tone;
  auto stream = audio->open_playback(tone.request(env.system_sink, 2));
  ASSERT_TRUE(stream) << stream.error().message;
  EXPECT_EQ((*stream)->device_id(), env.system_sink);
  EXPECT_EQ((*stream)->spec(), (SampleSpec{SampleFormat::F32, 48000, 2}));
  EXPECT_EQ((*stream)->played_frames(), 0u); // corked
  // The granted buffer is about the latency asked for (80 ms), not the
  // server's default of seconds.
  const auto buffered = (*stream)->buffer();
  ASSERT_TRUE(buffered.has_value());
  EXPECT_EQ(buffered->rate, 48000u);
  EXPECT_GT(buffered->frames, 0u);
  // Below one second at 48 kHz; 80 ms would be 3840 frames.
  EXPECT_LT(buffered->frames, 48000u);
  ASSERT_TRUE((*stream)->start());

  auto samples = rec.wait_for(24000, 24000);
  ASSERT_EQ(samples.size(), 24000u);
  EXPECT_GT(tone_power(samples, 700.0, 48000.0), 0.01);
  // What was played out trails what was written, and moves on.
  const std::uint64_t played = (*stream)->played_frames();
  EXPECT_GT(played, 0u);
  EXPECT_LE(played, tone.written.load());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls until the counter passes the first reading; the deadline turns a stalled counter into a
  // failed expectation instead of a hang.
  while ((*stream)->played_frames() <= played && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GT((*stream)->played_frames(), played);
}

TEST_F(PulseAudioSystemTest, PlaybackThatStaysOnItsSinkFailsWhenTheSinkGoes) {
  const std::string name = "vorma_test_play_gone_" + std::to_string(::getpid());
  const std::string module =
      pactl("load-module module-null-sink sink_name=" + name + " rate=48000 channels=2");
  ASSERT_FALSE(module.empty()) << "could not load a null sink";

  std::mutex mutex;
  std::condition_variable cv;
  // A list rather than a single value, so a duplicate report that has arrived by the time of the
  // check fails the comparison too.
  std::vector<StreamFailure> failures;
  ToneSource tone;
  auto request = tone.request(name, 2);
  request.stay_on_device = true;
  request.on_failure = [&](StreamFailure f, const std::string&) {
    std::lock_guard lock(mutex);
    failures.push_back(f);
    cv.notify_all();
  };
  auto stream = audio->open_playback(std::move(request));
  if (!stream) pactl("unload-module " + module);
  ASSERT_TRUE(stream) << stream.error().message;
  ASSERT_TRUE((*stream)->start());

  pactl("unload-module " + module);
  std::unique_lock lock(mutex);
  cv.wait_for(lock, std::chrono::seconds(10), [&] { return !failures.empty(); });
  ASSERT_EQ(failures, std::vector{StreamFailure::DeviceLost}) << "moved instead of failing";
}

TEST_F(PulseAudioSystemTest, PlaybackRefusesUnknownSinksAndFormatsOtherThanFloat) {
  ToneSource tone;
  auto unknown = audio->open_playback(tone.request("no-such-sink", 2));
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().message.find("Failed to open the audio output"), std::string::npos);

  auto integer = tone.request(env.system_sink, 2);
  // The write callback takes a span of floats, so an integer format has to be refused at open.
  integer.spec.format = SampleFormat::I16;
  auto refused = audio->open_playback(std::move(integer));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("float32"), std::string::npos);
}

TEST_F(PulseAudioSystemTest, UnknownSourceFailsToOpen) {
  Recorder rec;
  auto stream = audio->open_record(rec.request("no-such-source"));
  ASSERT_FALSE(stream);
  EXPECT_NE(stream.error().message.find("Failed to open the audio input"), std::string::npos);
}

TEST_F(PulseAudioSystemTest, CallsFromTheAudioThreadFailInsteadOfDeadlocking) {
  std::promise<bool> result;
  auto future = result.get_future();
  std::atomic<bool> once{false};
  auto sub = audio->subscribe([&](const DeviceEvent&) {
    // Several events may arrive, and setting a promise twice throws, so only the first event gets
    // through.
    if (once.exchange(true)) return;
    // Makes a blocking query from inside the event callback. Waiting there for a server reply
    // would hold up the very thread that has to receive it, so the call must return an error.
    result.set_value(static_cast<bool>(audio->output_devices()));
  });
  ASSERT_TRUE(sub);
  // Starting a player adds a stream on the server, which triggers the event the callback needs.
  TonePlayer tone(env.system_sink, 500.0, 1.0);
  // The time limit makes a missing event or a blocked query show up as a failed assertion, and
  // keeps get() from waiting forever.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(future.get());
}

} // namespace
} // namespace vorma::audio
