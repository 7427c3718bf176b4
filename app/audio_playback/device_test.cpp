/*
 * Checks the output layer on two footings. With the fake audio system, a test pulls mixed samples
 * and sets the played position by hand, so mixing, pausing, queueing and position can be checked
 * frame by frame. With a PulseAudio daemon, a recorder on the sink's monitor measures how strong a
 * tone is, and polling with deadlines stands in for exact steps, as sound arrives in its own time.
 * In both, the order is open a sink, connect a player, append sounds, resume, then compare what
 * came out with the player's position and queue length.
 */
#include "app/audio_playback/device.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "app/audio_playback/testing/vector_sound.h"
#include "platform/audio/testing/fake_audio_system.h"
#include "platform/audio/testing/pulse_test_env.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/prerequisite.h"

namespace vorma::app::audio_playback {
namespace {

using audio::testing::FakeAudioSystem;
using audio::testing::pactl;
using audio::testing::PulseTestEnv;
using audio::testing::tone_power;
using testing::tone;
using testing::VectorSound;
using namespace std::chrono_literals;

// Every sample holds the same value, so a pulled sample tells by itself which sound, volume or sum
// produced it.
std::unique_ptr<Sound> constant(std::uint32_t rate, std::size_t frames, float value) {
  return std::make_unique<VectorSound>(rate, 1, std::vector<float>(frames, value));
}

audio::DeviceInfo sink_info(std::string id, std::uint32_t rate, std::uint8_t channels) {
  audio::DeviceInfo d;
  d.id = std::move(id);
  d.native = {audio::SampleFormat::F32, rate, channels};
  // The parentheses in the second branch pick the count-and-value constructor: 6 channels give six
  // Other entries, so the map is as long as the channel count.
  d.channel_map = channels == 1 ? std::vector{audio::ChannelPosition::Mono}
                                : std::vector(channels, audio::ChannelPosition::Other);
  return d;
}

// The layer over the fake audio system: the test pulls the stream's samples
// and moves its played position by hand. The device is 48 kHz mono unless a
// test says otherwise, so frames and samples are one.
class SoundServerOutputTest : public ::testing::Test {
protected:
  void SetUp() override {
    audio->outputs = {sink_info("speakers", 48000, 1), sink_info("surround", 44100, 6)};
    audio->default_sink = "speakers";
  }

  std::unique_ptr<DeviceSink> open(const std::string& id = "speakers") {
    // The callback writes to fixture members under the mutex because it is called on the audio
    // thread. A test's sink is a local of its body, so it is destroyed before those members.
    auto sink = layer->open_stream(id, [this](const std::string& error) {
      std::lock_guard lock(mutex);
      errors.push_back(error);
    });
    // The streamed message is evaluated only when the expectation fails, so error() is not asked
    // of a good result. A failed open is recorded and then answered with null.
    EXPECT_TRUE(sink) << sink.error().message;
    return sink ? std::move(*sink) : nullptr;
  }
  // Index 0 is the first stream opened on the fake, so this helper and the next serve tests that
  // open a single sink.
  std::vector<float> pull(std::size_t frames) { return audio->pull(0, frames); }
  // The count is absolute from the start of the stream, not a step: heard(480) then heard(720)
  // means 240 more frames.
  void heard(std::uint64_t frames) { audio->set_played(0, frames); }
  // Turns frames into seconds at 48 kHz, the rate of "speakers": at(240) is 0.005. It does not fit
  // sounds or devices of another rate.
  static double at(std::uint64_t frames) { return static_cast<double>(frames) / 48000.0; }

  // Must stay declared above the layer, whose initializer takes this pointer.
  std::shared_ptr<FakeAudioSystem> audio = std::make_shared<FakeAudioSystem>();
  std::shared_ptr<OutputLayer> layer = sound_server_output(audio);
  std::mutex mutex;
  std::vector<std::string> errors;
};

TEST_F(SoundServerOutputTest, DefaultDeviceIsTheServersDefaultSinkOrNothing) {
  struct Case {
    std::string default_sink;
    std::optional<std::string> want;
  };
  for (const auto& c :
       {Case{"surround", "surround"}, Case{"", std::nullopt}, Case{"unplugged", std::nullopt}}) {
    // One layer serves all three cases, so its answer has to follow the server's current default.
    // A default that names no listed output counts as no device, not as an error.
    audio->default_sink = c.default_sink;
    auto device = layer->default_device();
    ASSERT_TRUE(device) << device.error().message;
    EXPECT_EQ(*device, c.want) << c.default_sink;
  }
}

TEST_F(SoundServerOutputTest, OpensAStartedFloatStreamInTheDevicesOwnFormatThatStaysOnIt) {
  auto sink = open("surround");
  ASSERT_TRUE(sink);
  ASSERT_EQ(audio->playback_count(), 1u);
  const auto& p = *audio->playbacks[0];
  EXPECT_EQ(p.request.sink_id, "surround");
  EXPECT_EQ(p.request.spec, (audio::SampleSpec{audio::SampleFormat::F32, 44100, 6}));
  EXPECT_EQ(p.request.channel_map.size(), 6u);
  EXPECT_TRUE(p.request.stay_on_device);
  // A range rather than an exact value leaves room to tune the buffer of about 80 ms without
  // touching the test.
  EXPECT_GE(p.request.latency_ms, 50u);
  EXPECT_LE(p.request.latency_ms, 100u);
  EXPECT_TRUE(p.started);
  // The sink owns the stream, so dropping it must close the playback.
  sink.reset();
  EXPECT_FALSE(audio->playback_alive(0));
}

TEST_F(SoundServerOutputTest, OpeningFailsOnAnUnknownDeviceOrAStreamThatWillNotRun) {
  auto unknown = layer->open_stream("hdmi", nullptr);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Failed to open the audio output hdmi: no such device");

  audio->fail_playback_open = "Access denied";
  auto refused = layer->open_stream("speakers", nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Failed to open the audio output: Access denied");

  // Opening has to work again here, or the failure to start would not be reached.
  audio->fail_playback_open.reset();
  audio->fail_playback_start = "Timeout";
  auto stalled = layer->open_stream("speakers", nullptr);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().message, "Failed to start the audio output: Timeout");
  EXPECT_FALSE(audio->playback_alive(0)); // the stream that did not start is closed
}

TEST_F(SoundServerOutputTest, APausedPlayerIsSilentAndKeepsItsPlace) {
  auto sink = open();
  auto player = sink->connect_player(1.0f);
  EXPECT_TRUE(player->is_paused());
  EXPECT_EQ(player->queued(), 0u);
  EXPECT_EQ(player->position(), 0.0);
  player->append(constant(48000, 4800, 0.5f));

  // Silence still uses up stream frames, so from here on the stream's played count and the place
  // in the sound differ.
  EXPECT_EQ(pull(480), std::vector<float>(480, 0.0f)); // frames 0..480: paused
  heard(480);
  EXPECT_EQ(player->position(), 0.0);
  EXPECT_EQ(player->queued(), 1u);

  player->resume();
  EXPECT_FALSE(player->is_paused());
  EXPECT_EQ(pull(480), std::vector<float>(480, 0.5f)); // frames 480..960: sound 0..480
  // The sound's frame 0 went out as stream frame 480, so 720 - 480 = 240 frames of it have been
  // heard.
  heard(720);
  EXPECT_DOUBLE_EQ(player->position(), at(240));

  player->pause();
  EXPECT_EQ(pull(480), std::vector<float>(480, 0.0f)); // frames 960..1440: paused
  heard(1440);
  EXPECT_DOUBLE_EQ(player->position(), at(480)); // holds once what was mixed is heard

  player->resume();
  EXPECT_EQ(pull(480), std::vector<float>(480, 0.5f)); // sound 480..960
  // After the second pause, sound frame 480 went out as stream frame 1440, so the position is 480
  // + (1680 - 1440) = 720. The offset was 480 before and is 960 now: one fixed offset per sound
  // would not do.
  heard(1680);
  EXPECT_DOUBLE_EQ(player->position(), at(720));
  EXPECT_EQ(player->queued(), 1u);
}

TEST_F(SoundServerOutputTest, ASoundFinishesWhenItsLastFrameIsHeardNotWhenItIsMixed) {
  auto sink = open();
  auto player = sink->connect_player(1.0f);
  player->append(constant(48000, 1000, 0.25f));
  player->resume();
  // Takes in all 1000 frames of the sound and 440 of silence before any of it counts as heard,
  // which separates mixed from heard in the steps below.
  auto samples = pull(1440);
  EXPECT_EQ(samples[999], 0.25f);
  EXPECT_EQ(samples[1000], 0.0f);

  struct Step {
    std::uint64_t heard;
    double position;
    std::size_t queued;
  };
  // At 999 one frame is still to be heard, so the sound stays queued; 1000 ends it. The jump to
  // 5000, past the 1440 frames pulled, must not carry the position beyond the sound's end.
  for (const auto& s : {Step{0, 0.0, 1}, Step{400, at(400), 1}, Step{999, at(999), 1},
                        Step{1000, at(1000), 0}, Step{5000, at(1000), 0}}) {
    heard(s.heard);
    EXPECT_DOUBLE_EQ(player->position(), s.position) << "heard " << s.heard;
    EXPECT_EQ(player->queued(), s.queued) << "heard " << s.heard;
  }
}

TEST_F(SoundServerOutputTest, QueuedSoundsPlayInTurnAndThePositionFollowsTheNewestHeard) {
  auto sink = open();
  auto player = sink->connect_player(1.0f);
  player->append(constant(48000, 600, 0.1f));
  player->append(constant(48000, 600, 0.2f));
  player->resume();
  auto samples = pull(1440);
  // Samples 599 and 600 sit on the seam: the second sound starts in the very next frame, within
  // one pull and without a gap.
  EXPECT_EQ(samples[599], 0.1f);
  EXPECT_EQ(samples[600], 0.2f);
  EXPECT_EQ(samples[1199], 0.2f);
  EXPECT_EQ(samples[1200], 0.0f);

  struct Step {
    std::uint64_t heard;
    double position;
    std::size_t queued;
  };
  // At 600 the first sound has finished but no frame of the second has been heard, so the position
  // is still the first one's end. At 700 it is 700 - 600 = 100, counted from the second sound's
  // own start, and at 1200 it reaches that sound's end.
  for (const auto& s : {Step{300, at(300), 2}, Step{600, at(600), 1}, Step{700, at(100), 1},
                        Step{1200, at(600), 0}, Step{2000, at(600), 0}}) {
    heard(s.heard);
    EXPECT_DOUBLE_EQ(player->position(), s.position) << "heard " << s.heard;
    EXPECT_EQ(player->queued(), s.queued) << "heard " << s.heard;
  }
}

TEST_F(SoundServerOutputTest, ASoundWithoutFramesEndsAtOnceEvenOnAPausedPlayer) {
  vorma::testing::LogCapture logs;
  auto sink = open();
  auto player = sink->connect_player(1.0f);
  player->append(constant(48000, 0, 0.0f));
  // A rate of 0 cannot be converted to the device's rate. The sound does hold 10 samples, so it is
  // a different case from the empty one before it.
  player->append(std::make_unique<VectorSound>(0, 1, std::vector<float>(10, 0.5f)));
  pull(480);
  heard(480);
  EXPECT_EQ(player->queued(), 1u); // the unplayable one waits for the player to play
  player->resume();
  pull(480);
  heard(960);
  EXPECT_EQ(player->queued(), 0u);
  // Neither sound had a frame heard, so the position is still that of a player that has played
  // nothing.
  EXPECT_EQ(player->position(), 0.0);
  EXPECT_TRUE(logs.contains("audio_playback: sound cannot be played; skipping it error="));
}

TEST_F(SoundServerOutputTest, PlayersMixAtTheirVolumesIntoAClampedSum) {
  auto sink = open();
  auto quiet = sink->connect_player(0.5f);
  auto loud = sink->connect_player(1.0f);
  quiet->append(constant(48000, 100, 0.4f));
  loud->append(constant(48000, 200, 0.3f));
  quiet->resume();
  loud->resume();
  auto samples = pull(300);
  EXPECT_FLOAT_EQ(samples[0], 0.5f);   // 0.4 * 0.5 + 0.3
  EXPECT_FLOAT_EQ(samples[150], 0.3f); // the quiet one has ended
  EXPECT_EQ(samples[250], 0.0f);

  // The first two players stay connected but have run out of sound, so they add nothing to these
  // sums.
  auto a = sink->connect_player(1.0f);
  auto b = sink->connect_player(1.0f);
  a->append(constant(48000, 10, 0.9f));
  b->append(constant(48000, 10, 0.9f));
  a->resume();
  b->resume();
  // 0.9 + 0.9 = 1.8 is cut to exactly 1.0, hence the exact comparison; the negative sum of -1.8
  // below is cut to -1.0.
  EXPECT_EQ(pull(10), std::vector<float>(10, 1.0f));
  // No resume is needed: a player that ran dry is still playing, and a new sound is mixed at the
  // next pull even though the previous one has not yet been reported as heard.
  a->append(constant(48000, 10, -0.9f));
  b->append(constant(48000, 10, -0.9f));
  EXPECT_EQ(pull(10), std::vector<float>(10, -1.0f));
}

TEST_F(SoundServerOutputTest, DroppingAPlayerSilencesItAtOnce) {
  auto sink = open();
  auto gone = sink->connect_player(1.0f);
  auto stays = sink->connect_player(1.0f);
  gone->append(constant(48000, 4800, 0.5f));
  stays->append(constant(48000, 4800, 0.25f));
  gone->resume();
  stays->resume();
  EXPECT_FLOAT_EQ(pull(10)[0], 0.75f);
  gone.reset();
  // All ten samples must be 0.25, the first included: nothing of the dropped player may be left
  // over in the mixer.
  EXPECT_EQ(pull(10), std::vector<float>(10, 0.25f));
}

TEST_F(SoundServerOutputTest, SoundsAreConvertedToTheDevicesRateAndChannels) {
  auto sink = open("surround");
  auto player = sink->connect_player(1.0f);
  player->append(std::make_unique<VectorSound>(16000, 1, tone(440.0, 16000, 1.0)));
  player->resume();
  // One second of sound plus a tenth of a second more, so the end of the converted sound falls
  // inside what is pulled.
  auto samples = pull(44100 + 4410);
  std::vector<float> front;
  std::size_t sounding = 0;
  // Samples are interleaved by six. A mono source must reach every channel unchanged, so channels
  // 1 to 5 are compared with channel 0, which alone is kept for measuring.
  for (std::size_t f = 0; f < samples.size() / 6; ++f) {
    for (int ch = 1; ch < 6; ++ch)
      ASSERT_EQ(samples[f * 6 + ch], samples[f * 6]) << "frame " << f;
    front.push_back(samples[f * 6]);
    // Remembers the last frame that is not zero, so zero crossings within the tone do not shorten
    // the measured length.
    if (samples[f * 6] != 0.0f) sounding = f + 1;
  }
  // One second at 16 kHz must last one second at 44.1 kHz; the 1% tolerance leaves room for the
  // resampler's edges. The power check then shows the pitch survived, since a wrong ratio would
  // move the tone away from 440 Hz.
  EXPECT_NEAR(static_cast<double>(sounding), 44100.0, 441.0);
  EXPECT_GT(tone_power(std::span(front).first(44100), 440.0, 44100.0), 0.03);
}

TEST_F(SoundServerOutputTest, AStreamFailureIsReportedOnce) {
  auto sink = open();
  ASSERT_TRUE(audio->fail_playback(0, audio::StreamFailure::DeviceLost, "Entity killed"));
  // A second failure of another kind on the same stream must not reach the callback again.
  ASSERT_TRUE(audio->fail_playback(0, audio::StreamFailure::Failed, "again"));
  std::lock_guard lock(mutex);
  EXPECT_EQ(errors, std::vector<std::string>{"Entity killed"});
}

TEST_F(SoundServerOutputTest, APlayerOutlivingItsSinkKeepsItsLastPosition) {
  auto sink = open();
  auto player = sink->connect_player(1.0f);
  player->append(constant(48000, 4800, 0.5f));
  player->resume();
  // Mixes twice as much as is then heard, so a player that jumped to the mixed position when its
  // sink went would show 960 frames instead of 480.
  pull(960);
  heard(480);
  EXPECT_DOUBLE_EQ(player->position(), at(480));
  sink.reset();
  EXPECT_DOUBLE_EQ(player->position(), at(480));
  EXPECT_EQ(player->queued(), 1u);
  // Calls on a player without a sink must still work: the new sound is counted though nothing will
  // play it.
  player->append(constant(48000, 10, 0.5f));
  player->pause();
  EXPECT_EQ(player->queued(), 2u);
}

// Collects what a sink's monitor hears (mono, 48 kHz).
class MonitorRecorder {
public:
  MonitorRecorder(audio::AudioSystem& audio, const std::string& sink) {
    audio::RecordRequest r;
    r.source_id = sink + ".monitor";
    r.spec = {audio::SampleFormat::F32, 48000, 1};
    r.on_data = [this](const audio::RecordPacket& p) {
      // A hole adds no samples, so the buffer counts what was received rather than the time that
      // passed.
      if (p.hole) return;
      const auto* f = reinterpret_cast<const float*>(p.data);
      std::lock_guard lock(mutex_);
      // The packet's size is in bytes: 1920 bytes are 480 samples.
      samples_.insert(samples_.end(), f, f + p.size / sizeof(float));
    };
    auto stream = audio.open_record(std::move(r));
    EXPECT_TRUE(stream) << stream.error().message;
    // A stream that does not start is dropped at the end of the constructor, and recording() then
    // answers false.
    if (stream && (*stream)->start()) stream_ = std::move(*stream);
  }
  bool recording() const { return stream_ != nullptr; }
  // Power of `hz` in the newest 100 ms.
  double level(double hz) {
    std::lock_guard lock(mutex_);
    // Too little data reads as 0.0, the same as silence, so a test that waits for silence should
    // first have heard the tone.
    if (samples_.size() < 4800) return 0.0;
    return tone_power(std::span(samples_).last(4800), hz, 48000.0);
  }

private:
  std::mutex mutex_;
  std::vector<float> samples_;
  // Declared last so that it is destroyed first, while the mutex and buffer its callback uses
  // still exist.
  std::unique_ptr<audio::RecordStream> stream_;
};

// Polls `condition` until it holds or a generous deadline passes.
bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    // Looked at only after a failed try, so the condition runs at least once. Time spent inside
    // the condition counts towards the limit but is not cut short by it.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Waits until the position stops moving and answers where it stopped.
std::optional<double> settled_position(const Player& player) {
  double last = player.position();
  std::optional<double> settled;
  eventually([&] {
    // The gap is well above the stream's buffer of about 80 ms, so sound still on its way out
    // moves the position between two readings and is not taken for a stop.
    std::this_thread::sleep_for(250ms);
    const double now = player.position();
    if (now == last) settled = now;
    last = now;
    return settled.has_value();
  });
  return settled;
}

// This and kSilent lie a factor of 100 apart; a level between them counts as neither, so a tone
// fading in or out cannot satisfy both checks.
constexpr double kHeard = 0.01;  // tone power of a tone at amplitude 0.5 is about 0.06
constexpr double kSilent = 1e-4; // what the monitor shows of nothing

// The layer on the test PulseAudio daemon: its default sink is a null sink
// whose monitor the tests record to hear what played.
class SoundServerOutputPulseTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto found = PulseTestEnv::find();
    if (!found) VORMA_SKIP_MISSING("no test PulseAudio server (tests/services/start-pulse.sh)");
    env = *found;
    auto connected = audio::connect_pulse("vorma-tests");
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the layer
    // without checking it.
    ASSERT_TRUE(connected) << connected.error().message;
    audio = *connected;
    layer = sound_server_output(audio);
  }

  std::unique_ptr<DeviceSink> open(const std::string& id) {
    auto sink = layer->open_stream(id, [this](const std::string&) { ++stream_errors; });
    EXPECT_TRUE(sink) << sink.error().message;
    return sink ? std::move(*sink) : nullptr;
  }

  PulseTestEnv env;
  std::shared_ptr<audio::AudioSystem> audio;
  std::shared_ptr<OutputLayer> layer;
  // Atomic because the audio thread raises it while the test thread polls it.
  std::atomic<int> stream_errors{0};
};

// A null sink of the test's own, unloaded at the end.
class OwnSink {
public:
  explicit OwnSink(const std::string& tag)
      : name_("vorma_test_" + tag + "_" + std::to_string(::getpid())),
        module_(
            pactl("load-module module-null-sink sink_name=" + name_ + " rate=48000 channels=2")) {}
  ~OwnSink() { unload(); }
  bool loaded() const { return !module_.empty(); }
  const std::string& name() const { return name_; }
  void unload() {
    if (!module_.empty()) pactl("unload-module " + module_);
    // Clearing the index makes a second call do nothing, so the destructor can follow an explicit
    // unload.
    module_.clear();
  }

private:
  // Must stay declared before module_, whose initializer builds the command from it.
  std::string name_;
  std::string module_;
};

TEST_F(SoundServerOutputPulseTest, ATonePlaysPausesWithItsPositionHeldAndResumes) {
  auto device = layer->default_device();
  ASSERT_TRUE(device && *device);
  EXPECT_EQ(**device, env.system_sink);
  // Opened before the sink so that the recorder is already listening when the tone starts.
  MonitorRecorder monitor(*audio, env.system_sink);
  ASSERT_TRUE(monitor.recording());
  auto sink = open(**device);
  ASSERT_TRUE(sink);
  auto player = sink->connect_player(1.0f);
  player->append(std::make_unique<VectorSound>(16000, 1, tone(440.0, 16000, 30.0)));
  player->resume();

  ASSERT_TRUE(eventually([&] { return monitor.level(440.0) > kHeard; }));
  ASSERT_TRUE(eventually([&] { return player->position() > 0.3; }));

  player->pause();
  // The level covers the newest 100 ms, so it falls only once the buffered tone has played out and
  // left that window.
  ASSERT_TRUE(eventually([&] { return monitor.level(440.0) < kSilent; }));
  auto held = settled_position(*player);
  ASSERT_TRUE(held);
  std::this_thread::sleep_for(300ms);
  // Exact equality is meant: a held position may not drift at all, even though the stream goes on
  // playing silence.
  EXPECT_EQ(player->position(), *held);
  EXPECT_EQ(player->queued(), 1u);

  player->resume();
  EXPECT_TRUE(eventually([&] { return monitor.level(440.0) > kHeard; }));
  EXPECT_TRUE(eventually([&] { return player->position() > *held + 0.2; }));
}

TEST_F(SoundServerOutputPulseTest, ThePositionFollowsRealTimeAndStopsAtTheSoundsEnd) {
  auto sink = open(env.system_sink);
  ASSERT_TRUE(sink);
  auto player = sink->connect_player(1.0f);
  player->append(std::make_unique<VectorSound>(48000, 1, tone(300.0, 48000, 2.0)));
  player->resume();

  // Waiting for 0.2 s leaves the stream's start-up out of the measured rate. The sound lasts 2 s,
  // so the 800 ms below normally end well before it does.
  ASSERT_TRUE(eventually([&] { return player->position() > 0.2; }));
  const auto t0 = std::chrono::steady_clock::now();
  const double p0 = player->position();
  std::this_thread::sleep_for(800ms);
  const double p1 = player->position();
  // The clock is read before p0 and after p1, so the span covers both readings. For 0.8 s of wall
  // time the position may advance by 0.56 to 1.04 s.
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GT((p1 - p0) / wall, 0.7) << p0 << " -> " << p1 << " in " << wall << " s";
  EXPECT_LT((p1 - p0) / wall, 1.3) << p0 << " -> " << p1 << " in " << wall << " s";

  ASSERT_TRUE(eventually([&] { return player->queued() == 0; }));
  EXPECT_DOUBLE_EQ(player->position(), 2.0);
  std::this_thread::sleep_for(200ms);
  EXPECT_DOUBLE_EQ(player->position(), 2.0);
}

TEST_F(SoundServerOutputPulseTest, TwoPlayersAreHeardTogether) {
  MonitorRecorder monitor(*audio, env.system_sink);
  ASSERT_TRUE(monitor.recording());
  auto sink = open(env.system_sink);
  ASSERT_TRUE(sink);
  auto low = sink->connect_player(0.5f);
  auto high = sink->connect_player(0.5f);
  low->append(std::make_unique<VectorSound>(16000, 1, tone(400.0, 16000, 30.0)));
  high->append(std::make_unique<VectorSound>(48000, 1, tone(1100.0, 48000, 30.0)));
  low->resume();
  high->resume();
  // Power goes with the square of the gain: at volume 0.5 a tone keeps a quarter of its power,
  // about 0.015 of 0.06, so the threshold is divided by 4 as well.
  EXPECT_TRUE(eventually(
      [&] { return monitor.level(400.0) > kHeard / 4 && monitor.level(1100.0) > kHeard / 4; }));
  high.reset();
  EXPECT_TRUE(eventually([&] { return monitor.level(1100.0) < kSilent; }));
  EXPECT_GT(monitor.level(400.0), kHeard / 4);
}

TEST_F(SoundServerOutputPulseTest, AnUnloadedSinkFailsTheStreamOnce) {
  OwnSink own("playback_gone");
  ASSERT_TRUE(own.loaded());
  auto sink = open(own.name());
  ASSERT_TRUE(sink);
  auto player = sink->connect_player(1.0f);
  player->append(std::make_unique<VectorSound>(48000, 1, tone(500.0, 48000, 30.0)));
  player->resume();
  ASSERT_TRUE(eventually([&] { return player->position() > 0.1; }));

  own.unload();
  ASSERT_TRUE(eventually([&] { return stream_errors.load() > 0; }))
      << "the stream was moved instead of failing";
  // Leaves time for a second report to arrive before the count is checked.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(stream_errors.load(), 1);
  // The value does not matter here; the position only has to come to rest once the stream is gone.
  auto stopped = settled_position(*player);
  EXPECT_TRUE(stopped);
}

TEST_F(SoundServerOutputPulseTest, ASuspendedSinkFreezesThePosition) {
  OwnSink own("playback_suspend");
  ASSERT_TRUE(own.loaded());
  auto sink = open(own.name());
  ASSERT_TRUE(sink);
  auto player = sink->connect_player(1.0f);
  player->append(std::make_unique<VectorSound>(48000, 1, tone(500.0, 48000, 30.0)));
  player->resume();
  ASSERT_TRUE(eventually([&] { return player->position() > 0.1; }));

  pactl("suspend-sink " + own.name() + " 1");
  auto frozen = settled_position(*player);
  ASSERT_TRUE(frozen);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(player->position(), *frozen);
  // A suspended sink still exists, so the stream must wait and not report a failure.
  EXPECT_EQ(stream_errors.load(), 0);

  pactl("suspend-sink " + own.name() + " 0");
  EXPECT_TRUE(eventually([&] { return player->position() > *frozen + 0.1; }));
}

std::string path_variable() {
  const char* path = std::getenv("PATH");
  // getenv answers null for an unset variable, and building a string from null is undefined.
  return path ? path : "/usr/bin:/bin";
}

// A daemon of the test's own that holds no sink at all.
class EmptyPulseDaemon {
public:
  EmptyPulseDaemon() {
    // A writable array, since mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/vorma-empty-pulse-XXXXXX";
    // Returning here leaves the directory empty and the pid at -1, so started() is false and the
    // destructor has nothing to undo.
    if (!::mkdtemp(pattern)) return;
    dir_ = pattern;
    std::filesystem::create_directories(dir_ / "run");
    std::filesystem::create_directories(dir_ / "home");
    // PulseAudio expects its runtime directory to be accessible to its owner only.
    std::filesystem::permissions(dir_ / "run", std::filesystem::perms::owner_all);
    server_ = "unix:" + (dir_ / "native").string();
    // The child gets just these variables, which keeps it off the user's own PulseAudio state and
    // running daemon.
    std::vector<std::string> env = {
        "XDG_RUNTIME_DIR=" + (dir_ / "run").string(), "HOME=" + (dir_ / "home").string(),
        "PULSE_STATE_PATH=" + (dir_ / "home").string(), "PATH=" + path_variable()};
    // -n skips the default startup script, so the socket module is all that gets loaded and no
    // sink appears. Staying in the foreground keeps pid_ the daemon's own, which the destructor
    // relies on, and the idle time of -1 stops it from quitting while no client is connected.
    std::vector<std::string> args = {"pulseaudio",
                                     "-n",
                                     "--daemonize=no",
                                     "--exit-idle-time=-1",
                                     "--use-pid-file=no",
                                     "--log-target=file:" + (dir_ / "pulse.log").string(),
                                     "--load=module-native-protocol-unix socket=" +
                                         (dir_ / "native").string() + " auth-anonymous=1"};
    // These arrays point into the strings of args and env, which must not change before the spawn;
    // both need a closing null pointer.
    std::vector<char*> argv, envp;
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    // posix_spawnp returns an error number and leaves the pid unspecified on failure, so it is set
    // back to -1.
    if (posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, argv.data(), envp.data()) != 0)
      pid_ = -1;
  }
  ~EmptyPulseDaemon() {
    // The guard matters: kill with a pid of -1 would signal every process the user may signal.
    // Waiting afterwards reaps the child and makes sure it has stopped before its directory is
    // removed.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  // Means spawned, not ready: the socket may not accept connections yet.
  bool started() const { return pid_ > 0; }
  const std::string& server() const { return server_; }

private:
  std::filesystem::path dir_;
  std::string server_;
  pid_t pid_ = -1;
};

TEST_F(SoundServerOutputPulseTest, ADaemonWithoutSinksHasNoOutputDevice) {
  // Declared first so that the connection and the layer are destroyed before the daemon is
  // stopped.
  EmptyPulseDaemon daemon;
  ASSERT_TRUE(daemon.started());
  Result<std::shared_ptr<audio::AudioSystem>> empty = fail("not yet");
  // Retries while the daemon is still creating its socket; the initial error is replaced by the
  // first attempt.
  ASSERT_TRUE(eventually([&] {
    empty = audio::connect_pulse("vorma-tests", daemon.server());
    return empty.has_value();
  })) << empty.error().message;
  auto none = sound_server_output(*empty);
  auto device = none->default_device();
  // Having no sink is a successful answer that holds nothing, distinct from a query that failed.
  ASSERT_TRUE(device) << device.error().message;
  EXPECT_FALSE(*device);
}

} // namespace
} // namespace vorma::app::audio_playback
