/*
 * Runs the senders against fake consumers and checks what each consumer received. Most tests fill
 * the channels first and then spawn both threads through Rig, so the senders meet a known queue. A
 * loop ends either by the stop flag on a quiet channel or by a disconnect, which a test causes by
 * replacing the channel's sender. Results are read after the join, or after the direct call in the
 * last test, when no sender is running any more.
 */
#include "app/audio_capture/pcm_senders.h"

#include <gtest/gtest.h>

#include "app/audio_capture/testing/fake_capture_engine.h"
#include "vorma-core/session_metrics.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::audio_capture {
namespace {

using testing::FakeDictationTap;
using testing::FakeLaneSink;
using testing::FakeMp3Writer;
using testing::FakeMuteGate;

// All samples share one value, so checking the first identifies the frame, and a zeroed block is
// easy to tell from a live one.
AecFrame frame(float value, std::uint64_t frame_time) {
  return {std::vector<float>(kAecFrameSamples, value), std::chrono::steady_clock::now(),
          frame_time};
}

// Keeps the sending ends of both channels, so they stay connected until a test replaces them.
struct Rig {
  std::shared_ptr<FakeLaneSink> sink = std::make_shared<FakeLaneSink>();
  std::shared_ptr<FakeMuteGate> gate = std::make_shared<FakeMuteGate>();
  std::shared_ptr<FakeDictationTap> tap = std::make_shared<FakeDictationTap>();
  std::shared_ptr<FakeMp3Writer> mp3 = std::make_shared<FakeMp3Writer>();
  std::shared_ptr<metrics::SessionMetrics> metrics = std::make_shared<metrics::SessionMetrics>();
  SampleCounter mic_samples = std::make_shared<std::atomic<std::uint64_t>>(0);
  SampleCounter system_samples = std::make_shared<std::atomic<std::uint64_t>>(0);
  AecChannelPair mic = make_aec_channel();
  AecChannelPair system = make_aec_channel();

  // Moves the receivers out, so it can be called once per Rig. The producer callback is empty
  // because these tests expect both threads to start.
  Result<PcmSenders> spawn(bool with_mp3 = true) {
    return spawn_pcm_senders({std::move(mic.receiver), std::move(system.receiver),
                              LaneConsumers{sink, gate, tap}, with_mp3 ? mp3 : nullptr, mic_samples,
                              system_samples, metrics},
                             [] {});
  }
};

TEST(PcmSenders, StopDeliversEveryQueuedFrameInOrder) {
  for (bool with_mp3 : {true, false}) {
    SCOPED_TRACE(with_mp3 ? "with MP3 writer" : "without MP3 writer");
    Rig rig;
    // The lanes get different counts, values and frame times, so frames that crossed over would
    // show up. The mic value i also proves the order.
    for (std::uint64_t i = 0; i < 50; ++i) {
      ASSERT_EQ(rig.mic.sender.offer(frame(static_cast<float>(i), 1000 + i)),
                SendOutcome::Accepted);
      if (i < 20) {
        ASSERT_EQ(rig.system.sender.offer(frame(-1.0f, 5000 + i)), SendOutcome::Accepted);
      }
    }
    auto senders = rig.spawn(with_mp3);
    ASSERT_TRUE(senders) << senders.error().message;
    // Stop requested while the frames are still queued and the producers are alive.
    senders->stop->store(true);
    // The sending ends are still alive, so each loop ends through the receive timeout, after its
    // queue has drained.
    join_pcm_senders(*senders);

    auto mic = rig.sink->lane(Lane::Mic);
    ASSERT_EQ(mic.size(), 50u);
    for (std::size_t i = 0; i < mic.size(); ++i) {
      EXPECT_EQ(mic[i].frame_time, 1000 + i);
      EXPECT_EQ(mic[i].samples.front(), static_cast<float>(i));
      EXPECT_EQ(mic[i].samples.size(), kAecFrameSamples);
    }
    EXPECT_EQ(rig.sink->lane(Lane::System).size(), 20u);
    EXPECT_EQ(rig.mic_samples->load(), 50 * kAecFrameSamples);
    EXPECT_EQ(rig.system_samples->load(), 20 * kAecFrameSamples);
    EXPECT_EQ(rig.mp3->lane(Lane::Mic).size(), with_mp3 ? 50u : 0u);
    EXPECT_EQ(rig.mp3->lane(Lane::System).size(), with_mp3 ? 20u : 0u);
    // Only the microphone is tapped for dictation.
    EXPECT_EQ(rig.tap->size(), 50u);
    // One latency entry per frame, filed under the stage of its own lane.
    EXPECT_EQ(rig.metrics->latency(metrics::Stage::MicAecPcm).count.load(), 50u);
    EXPECT_EQ(rig.metrics->latency(metrics::Stage::SysAecPcm).count.load(), 20u);
    // Joining empties both slots, which marks the handle as used up.
    EXPECT_FALSE(senders->mic || senders->system);
  }
}

TEST(PcmSenders, MutedLaneSendsZerosToEngineAndMp3ButLiveAudioToDictation) {
  struct Case {
    Lane muted;
    std::size_t zero_mic_blocks;
    std::size_t zero_system_blocks;
  };
  // Each lane is muted in turn while the other stays live, so a gate asked about the wrong lane
  // would fail one of the cases.
  for (const Case& c : {Case{Lane::Mic, 2, 0}, Case{Lane::System, 0, 2}}) {
    SCOPED_TRACE(lane_name(c.muted));
    Rig rig;
    rig.gate->mute(c.muted, 200); // frame times 100 live; 200 and 300 muted
    for (std::uint64_t t : {100, 200, 300}) {
      ASSERT_EQ(rig.mic.sender.offer(frame(0.5f, t)), SendOutcome::Accepted);
      ASSERT_EQ(rig.system.sender.offer(frame(0.25f, t)), SendOutcome::Accepted);
    }
    // Replacing the senders disconnects the channels, but the three queued frames are still
    // delivered before the loops end.
    rig.mic.sender = {};
    rig.system.sender = {};
    auto senders = rig.spawn();
    ASSERT_TRUE(senders);
    join_pcm_senders(*senders);

    // Counts the blocks that are zero throughout. Live blocks hold 0.5 or 0.25, so only the mute
    // gate can produce one.
    auto zeros = [](const std::vector<testing::LaneBlock>& blocks) {
      std::size_t n = 0;
      for (const auto& b : blocks)
        n += std::all_of(b.samples.begin(), b.samples.end(), [](float v) { return v == 0.0f; });
      return n;
    };
    EXPECT_EQ(zeros(rig.sink->lane(Lane::Mic)), c.zero_mic_blocks);
    EXPECT_EQ(zeros(rig.mp3->lane(Lane::Mic)), c.zero_mic_blocks);
    EXPECT_EQ(zeros(rig.sink->lane(Lane::System)), c.zero_system_blocks);
    EXPECT_EQ(zeros(rig.mp3->lane(Lane::System)), c.zero_system_blocks);
    // Three blocks in both cases: the tap hears the mic alone, and hears it before muting.
    ASSERT_EQ(rig.tap->size(), 3u);
    for (const auto& block : rig.tap->blocks)
      EXPECT_EQ(block.front(), 0.5f);
    // Muted samples still count as captured time.
    EXPECT_EQ(rig.mic_samples->load(), 3 * kAecFrameSamples);
    EXPECT_EQ(rig.system_samples->load(), 3 * kAecFrameSamples);
  }
}

// The first receive finds a closed, empty channel, so both loops must leave without touching a
// consumer.
TEST(PcmSenders, DisconnectedChannelsEndBothSendersWithNoFrames) {
  Rig rig;
  rig.mic.sender = {};
  rig.system.sender = {};
  auto senders = rig.spawn();
  ASSERT_TRUE(senders);
  join_pcm_senders(*senders);
  EXPECT_TRUE(rig.sink->blocks.empty());
  EXPECT_EQ(rig.mic_samples->load(), 0u);
}

TEST(PcmSenders, ALaneSinkErrorStopsOnlyTheEngineLaneTheRecordingGoesOn) {
  Rig rig;
  vorma::testing::LogCapture logs;
  // The fake accepts two blocks and refuses from the third call on.
  rig.sink->fail_after = 2;
  for (std::uint64_t t = 0; t < 5; ++t)
    ASSERT_EQ(rig.mic.sender.offer(frame(1.0f, t)), SendOutcome::Accepted);
  rig.mic.sender = {};
  // The mute gate, metrics and stop flag are all null, which the loop must tolerate. Without a
  // stop flag only the disconnect can end it.
  PcmSenderLoop loop{std::move(rig.mic.receiver),
                     Lane::Mic,
                     LaneConsumers{rig.sink, {}, rig.tap},
                     rig.mp3,
                     rig.mic_samples,
                     nullptr,
                     nullptr};
  run_pcm_sender(std::move(loop)); // returns once the channel has disconnected
  // The engine took two frames and then refused; it is not asked again.
  EXPECT_EQ(rig.sink->lane(Lane::Mic).size(), 2u);
  // Two accepted calls and one refused; the fourth and fifth frames are not offered to the engine.
  EXPECT_EQ(rig.sink->calls.load(), 3u);
  // The meeting's own audio loses nothing.
  EXPECT_EQ(rig.mp3->lane(Lane::Mic).size(), 5u);
  EXPECT_EQ(rig.tap->size(), 5u);
  EXPECT_EQ(rig.mic_samples->load(), 5 * kAecFrameSamples);
  // Counts exact matches, so a repeated error line would fail the test just as a missing one
  // would.
  std::size_t errors = 0;
  for (const auto& line : logs.lines())
    errors += line.message == "PCM sender (mic) write error: lane closed";
  EXPECT_EQ(errors, 1u);
}

} // namespace
} // namespace vorma::app::audio_capture
