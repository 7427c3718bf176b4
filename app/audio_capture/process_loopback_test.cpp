/*
 * Tests the mono mix with hand-made packets, the process check with real processes, and the
 * following of streams with a fake audio system whose playback list the tests edit. Those last
 * tests set `playing`, emit an event, call refresh() and look at which sink inputs have a
 * recording. take() appends to its output, so the mix tests either clear the vector or count what
 * has accumulated. The final test records a real tone and needs a PulseAudio server.
 */
#include "app/audio_capture/process_loopback.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "platform/audio/testing/fake_audio_system.h"
#include "platform/audio/testing/pulse_test_env.h"
#include "vorma-core/testing/prerequisite.h"

namespace vorma::app::audio_capture {
namespace {

using vorma::audio::ChannelPosition;
using P = ChannelPosition;

// Interleaved f32 frames as the server delivers them.
struct Packet {
  std::vector<float> samples;
  // The view points into `samples`, so the Packet must outlive its use. A temporary Packet in a
  // call's argument lives until that call has returned.
  vorma::audio::RecordPacket view() const {
    return {reinterpret_cast<const std::byte*>(samples.data()), samples.size() * sizeof(float),
            false};
  }
};

// Carries no data, but its size still tells the mix how many frames of silence to insert.
vorma::audio::RecordPacket hole(std::size_t frames, std::size_t channels) {
  return {nullptr, frames * channels * sizeof(float), true};
}

TEST(DownmixWeights, FrontChannelsCarryTheMonoSignal) {
  struct Case {
    const char* name;
    std::vector<ChannelPosition> map;
    std::vector<float> weights;
  };
  const Case cases[] = {
      {"stereo averages", {P::FrontLeft, P::FrontRight}, {0.5f, 0.5f}},
      {"5.1 keeps the centre, drops bass and surround",
       {P::FrontLeft, P::FrontRight, P::FrontCenter, P::Lfe, P::RearLeft, P::RearRight},
       {0.5f, 0.5f, 0.70710677f, 0.0f, 0.0f, 0.0f}},
      {"7.1 sides are surround",
       {P::FrontLeft, P::FrontRight, P::SideLeft, P::SideRight},
       {0.5f, 0.5f, 0.0f, 0.0f}},
      {"mono is the centre", {P::Mono}, {0.70710677f}},
      {"no front channel is silent", {P::RearLeft, P::Other}, {0.0f, 0.0f}},
  };
  // Exact comparison works here because the weights are constants that no arithmetic has touched.
  for (const auto& c : cases)
    EXPECT_EQ(downmix_weights(c.map), c.weights) << c.name;
}

TEST(LoopbackMix, OneInputPassesEveryWholeFrameDownmixed) {
  LoopbackMix mix;
  mix.add_input(0);
  const std::vector<float> weights = downmix_weights(
      std::vector{P::FrontLeft, P::FrontRight, P::FrontCenter, P::Lfe, P::RearLeft, P::RearRight});
  // Two frames and a partial third.
  Packet p{{1.0f, 0.0f, 0.0f, 9.0f, 9.0f, 9.0f, 0.2f, 0.4f, 1.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.5f}};
  // 14 samples are 56 bytes and a six-channel frame is 24, so two frames are mixed and the last
  // two samples are dropped.
  mix.add_packet(0, p.view(), weights);
  std::vector<float> out;
  auto taken = mix.take(out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_FLOAT_EQ(out[1], 0.1f + 0.2f + 0.70710677f);
  EXPECT_FALSE(taken.discontinuity);
  // The 9.0 samples sit in channels of weight 0: they are absent from out[0] but still set the
  // peak.
  EXPECT_FLOAT_EQ(taken.peak, 9.0f); // every channel counts for the peak
}

TEST(LoopbackMix, HoleIsSilenceOfItsLengthAndADiscontinuity) {
  LoopbackMix mix;
  mix.add_input(0);
  const auto weights = downmix_weights(stereo_channel_map());
  mix.add_packet(0, Packet{{1.0f, 1.0f}}.view(), weights);
  // 3 frames of 2 channels are 24 bytes, which the mix divides by 8 to get three silent samples.
  mix.add_packet(0, hole(3, 2), weights);
  mix.add_packet(0, Packet{{1.0f, 1.0f}}.view(), weights);
  std::vector<float> out;
  auto taken = mix.take(out);
  EXPECT_EQ(out, (std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f, 1.0f}));
  EXPECT_TRUE(taken.discontinuity);
  out.clear();
  EXPECT_FALSE(mix.take(out).discontinuity); // reported once
}

TEST(LoopbackMix, NaNDoesNotBecomeThePeak) {
  LoopbackMix mix;
  const auto weights = downmix_weights(stereo_channel_map());
  // No add_input() is needed: the packet itself registers input 0.
  mix.add_packet(0, Packet{{std::numeric_limits<float>::quiet_NaN(), 0.25f}}.view(), weights);
  std::vector<float> out;
  EXPECT_FLOAT_EQ(mix.take(out).peak, 0.25f);
}

TEST(LoopbackMix, InputsAddUpInsteadOfQueueing) {
  LoopbackMix mix(48000);
  mix.add_input(1);
  mix.add_input(2);
  // A single weight makes each packet mono, one sample per frame.
  const std::vector<float> weights{1.0f};
  std::vector<float> out;
  mix.add_packet(1, Packet{{0.1f, 0.1f, 0.1f}}.view(), weights);
  // Cursors stand at 3 and 0. The lag of 3 is far below the 2400 allowed, so the slowest input
  // decides and nothing is ready.
  mix.take(out);
  EXPECT_TRUE(out.empty()); // input 2 has not delivered that moment yet
  mix.add_packet(2, Packet{{0.2f, 0.2f}}.view(), weights);
  mix.take(out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FLOAT_EQ(out[0], 0.3f);
  // After the last take one sample was left, with the cursors at 1 and 0. This packet adds 0.2 to
  // that sample and puts another behind it; input 1 is now the slowest at 1, so one more sample
  // comes out.
  mix.add_packet(2, Packet{{0.2f, 0.2f}}.view(), weights);
  mix.take(out);
  ASSERT_EQ(out.size(), 3u); // the third sample of input 1 now has its partner
  EXPECT_FLOAT_EQ(out[2], 0.3f);
}

TEST(LoopbackMix, ASilentInputHoldsTheMixBackAtMostFiftyMilliseconds) {
  LoopbackMix mix(1000); // 50 samples
  mix.add_input(1);
  mix.add_input(2); // never delivers
  std::vector<float> out;
  mix.add_packet(1, Packet{std::vector<float>(80, 0.5f)}.view(), std::vector<float>{1.0f});
  // 80 samples are pending and 50 may be held back, so 30 come out although input 2 still stands
  // at 0.
  mix.take(out);
  EXPECT_EQ(out.size(), 30u);
  // With input 2 gone, input 1 is the only one to wait for, and it has written all 50 remaining
  // samples.
  mix.remove_input(2);
  mix.take(out);
  EXPECT_EQ(out.size(), 80u);
}

// A child that sleeps until killed.
struct Child {
  pid_t pid = -1;
  Child() {
    // posix_spawnp() wants pointers to non-const characters, hence arrays instead of string
    // literals.
    char sleep[] = "sleep", seconds[] = "30";
    char* argv[] = {sleep, seconds, nullptr};
    if (posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) != 0) pid = -1;
  }
  ~Child() {
    // The check matters: kill() with -1 would signal every process this user may signal. The wait
    // afterwards reaps the child so that no zombie stays behind.
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

TEST(OwnProcessTree, CoversThisProcessAndItsChildrenOnly) {
  auto is_own = own_process_tree_check();
  EXPECT_TRUE(is_own(::getpid()));
  Child child;
  ASSERT_GT(child.pid, 0);
  EXPECT_TRUE(is_own(child.pid));
  // The walk stops at pid 1 without looking anything up.
  EXPECT_FALSE(is_own(1));
  // The walk only goes upwards, so starting at our parent it never meets this process.
  EXPECT_FALSE(is_own(::getppid()));
}

vorma::audio::ClientStream playback(std::uint32_t index, std::optional<std::int64_t> pid,
                                    bool corked = false) {
  vorma::audio::ClientStream s;
  s.index = index;
  s.process_id = pid;
  s.corked = corked;
  return s;
}

class AppsLoopbackTest : public ::testing::Test {
protected:
  std::shared_ptr<vorma::audio::testing::FakeAudioSystem> audio =
      std::make_shared<vorma::audio::testing::FakeAudioSystem>();
  // A fixture member, so it outlives the `apps` that each test holds as a local and that points to
  // it.
  LoopbackMix mix{48000};
  int wakes = 0;
  // Pid 100 plays the part of this program in the tests below.
  OwnProcessCheck is_own = [](std::int64_t pid) { return pid == 100; };

  Result<std::unique_ptr<AppsLoopback>> open(std::uint32_t rate = 48000) {
    return open_apps_loopback(
        audio, rate, mix, [this] { ++wakes; }, is_own);
  }
  std::vector<std::uint32_t> recorded() {
    std::vector<std::uint32_t> out;
    // Only indexes 0 to 9 are looked at, so the tests have to number their streams within that
    // range.
    for (std::uint32_t index = 0; index < 10; ++index)
      if (audio->stream_of_sink_input(index)) out.push_back(index);
    return out;
  }
};

TEST_F(AppsLoopbackTest, RecordsEveryOtherPlayingApplicationInStereo) {
  // One stream for each case: foreign, our own, unknown process, and foreign but paused. The first
  // and third are to be recorded.
  audio->playing = {playback(1, 200), playback(2, 100), playback(3, std::nullopt),
                    playback(4, 300, /*corked=*/true)};
  auto apps = open(44100);
  ASSERT_TRUE(apps) << apps.error().message;
  EXPECT_EQ(recorded(), (std::vector<std::uint32_t>{1, 3}));
  const auto& request = *audio->requests.front();
  EXPECT_EQ(request.spec, (vorma::audio::SampleSpec{vorma::audio::SampleFormat::F32, 44100, 2}));
  EXPECT_EQ(request.channel_map, stereo_channel_map());
  EXPECT_TRUE(request.source_id.empty()); // the monitor of whichever sink it plays to
}

TEST_F(AppsLoopbackTest, FollowsApplicationsAsTheyComeAndGo) {
  audio->playing = {playback(1, 200)};
  auto apps = open();
  ASSERT_TRUE(apps);
  ASSERT_EQ(recorded(), (std::vector<std::uint32_t>{1}));

  audio->playing = {playback(1, 200), playback(5, 201)};
  ASSERT_TRUE((*apps)->refresh()); // nothing announced yet: no rescan
  EXPECT_EQ(recorded(), (std::vector<std::uint32_t>{1}));
  // The event only sets the rescan flag and calls wake; the new stream is opened by the refresh()
  // that follows.
  audio->emit({vorma::audio::DeviceKind::SinkInput, vorma::audio::DeviceChange::Added, 5});
  EXPECT_GT(wakes, 0);
  ASSERT_TRUE((*apps)->refresh());
  EXPECT_EQ(recorded(), (std::vector<std::uint32_t>{1, 5}));

  audio->playing = {playback(5, 201)};
  audio->emit({vorma::audio::DeviceKind::SinkInput, vorma::audio::DeviceChange::Removed, 1});
  ASSERT_TRUE((*apps)->refresh());
  EXPECT_EQ(recorded(), (std::vector<std::uint32_t>{5}));
}

TEST_F(AppsLoopbackTest, MixesTheApplicationsData) {
  audio->playing = {playback(1, 200), playback(2, 201)};
  auto apps = open();
  ASSERT_TRUE(apps);
  auto first = audio->stream_of_sink_input(1);
  auto second = audio->stream_of_sink_input(2);
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(audio->deliver(*first, Packet{{0.2f, 0.4f, 0.2f, 0.4f}}.view()));
  ASSERT_TRUE(audio->deliver(*second, Packet{{0.1f, 0.1f, 0.1f, 0.1f}}.view()));
  std::vector<float> out;
  // Each frame of the first stream averages to (0.2 + 0.4) / 2 = 0.3 and each of the second to
  // 0.1, together 0.4.
  mix.take(out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FLOAT_EQ(out[0], 0.4f);
  EXPECT_FLOAT_EQ(out[1], 0.4f);
}

TEST_F(AppsLoopbackTest, LostServerFailsTheRouteButOneBadStreamDoesNot) {
  audio->playing = {playback(1, 200), playback(2, 201)};
  // Refuses the recording of stream 2 only; open() must still succeed with stream 1.
  audio->open_error = [](const vorma::audio::RecordRequest& r) -> std::optional<std::string> {
    if (r.monitor_sink_input == 2u) return "gone";
    return std::nullopt;
  };
  auto apps = open();
  ASSERT_TRUE(apps);
  EXPECT_EQ(recorded(), (std::vector<std::uint32_t>{1}));

  // Set before the stream fails: the failure callback only requests a rescan, and it is the
  // listing in refresh() that then meets this error.
  audio->fail_sink_inputs = true;
  ASSERT_TRUE(audio->fail_stream(*audio->stream_of_sink_input(1),
                                 vorma::audio::StreamFailure::DeviceLost, "Connection terminated"));
  auto st = (*apps)->refresh();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "playback streams: Failed to list the playback streams: fake");

  // Resets the unique_ptr inside the result, which destroys the AppsLoopback and with it the event
  // subscription.
  apps->reset();
  EXPECT_EQ(audio->subscriber_count(), 0u);
}

TEST(AppsLoopbackPulse, RecordsAnotherProcessPlayback) {
  auto env = vorma::audio::testing::PulseTestEnv::find();
  if (!env) VORMA_SKIP_MISSING("no test PulseAudio server");
  auto audio = vorma::audio::connect_pulse("vorma-test-apps-loopback");
  ASSERT_TRUE(audio) << audio.error().message;

  vorma::audio::testing::TonePlayer tone(env->system_sink, 880.0);
  ASSERT_TRUE(tone.running());
  // Other tests play into the same server: treat every process but the player
  // as this program's, so that only its stream is recorded.
  const std::int64_t player = tone.pid();
  LoopbackMix mix(48000);
  auto apps = open_apps_loopback(
      *audio, 48000, mix, [] {}, [player](std::int64_t pid) { return pid != player; });
  ASSERT_TRUE(apps) << apps.error().message;

  std::vector<float> samples;
  // Waits at most 1000 rounds of 10 ms, about ten seconds, for 24000 samples, which is half a
  // second of sound.
  for (int i = 0; i < 1000 && samples.size() < 24000; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE((*apps)->refresh());
    mix.take(samples);
  }
  ASSERT_GE(samples.size(), 24000u) << "no playback recorded";
  EXPECT_EQ((*apps)->stream_count(), 1u);
  // The last quarter of a second, so that silence while the stream starts does not weaken the
  // measured tone.
  std::span<const float> tail(samples.end() - 12000, samples.end());
  EXPECT_GT(vorma::audio::testing::tone_power(tail, 880.0, 48000), 0.01);
  // 1320 Hz is no multiple of 880 Hz, so low power here shows that the recording holds the tone
  // and not just broadband noise.
  EXPECT_LT(vorma::audio::testing::tone_power(tail, 1320.0, 48000), 0.001);
}

} // namespace
} // namespace vorma::app::audio_capture
