/*
 * Exercises the lanes with a hand-set clock, so mute boundaries can be checked to the tick, and
 * with channel workers whose receiving ends the tests read. Emitted events go through a sink into
 * a list that take_mutes() empties, and log lines are captured for exact comparison. Tests that
 * expect events install a worker set first, because without one a mute change is logged as a
 * warning and not announced. The cases cover queueing and drops, mute histories, grace,
 * overlapping dictation holds and the session reset.
 */
#include "app/engine/in_process/lane_audio.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/engine/in_process/testing/channel_workers.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::engine {
namespace {

using vorma::engine::MuteChanged;
using vorma::testing::LogCapture;

constexpr std::string_view kTarget = "vorma_app::engine::in_process";

struct Mute {
  std::string source;
  bool muted;
  bool operator==(const Mute&) const = default;
};

// The lanes with a clock the test sets and a record of every emitted event.
class LaneAudioTest : public ::testing::Test {
protected:
  // The clock closure owns a share of ticks, so at() changes what lanes reads. The sink captures
  // this, which works because lanes is declared after mutex, mutes and other_events and is
  // destroyed before them.
  LaneAudioTest()
      : pipeline(std::make_shared<PipelineSlot>()),
        metrics(std::make_shared<metrics::SessionMetrics>()),
        ticks(std::make_shared<std::uint64_t>(0)),
        lanes(
            pipeline, metrics, [t = ticks] { return *t; },
            [this](vorma::engine::EngineEvent event) {
              std::lock_guard lock(mutex);
              if (const auto* mute = std::get_if<MuteChanged>(&event))
                mutes.push_back({mute->source, mute->is_muted});
              else
                ++other_events;
            }) {}

  void at(std::uint64_t t) { *ticks = t; }
  std::vector<Mute> take_mutes() {
    std::lock_guard lock(mutex);
    // Empties the list, so the next call returns just what was emitted since.
    return std::exchange(mutes, {});
  }
  std::vector<std::string> messages(log::Level level) const {
    std::vector<std::string> found;
    for (const auto& line : logs.lines())
      if (line.level == level) found.push_back(line.message);
    return found;
  }

  LogCapture logs;
  std::shared_ptr<PipelineSlot> pipeline;
  std::shared_ptr<metrics::SessionMetrics> metrics;
  std::shared_ptr<std::uint64_t> ticks;
  std::mutex mutex;
  std::vector<Mute> mutes;
  int other_events = 0;
  LaneAudio lanes;
  const std::vector<float> block = std::vector<float>(160, 0.25f);
};

TEST(FlagHistory, RecordsChangesOnlyAndAnswersTheNewestEntryAtOrBefore) {
  FlagHistory history;
  history.record(100, true);
  history.record(150, true); // no change
  history.record(200, false);
  history.record(250, false); // no change
  history.record(300, true);
  // Five calls leave the entries at 100, 200 and 300.
  ASSERT_EQ(history.entries.size(), 3u);
  struct Case {
    std::uint64_t at;
    std::optional<bool> expected;
  };
  // Each boundary is checked on both sides: 199 still answers with the entry at 100, while 200
  // already answers with its own. Before 100 there is no answer, which differs from false.
  for (const Case& c : std::vector<Case>{{0, std::nullopt},
                                         {99, std::nullopt},
                                         {100, true},
                                         {199, true},
                                         {200, false},
                                         {299, false},
                                         {300, true},
                                         {1000, true}})
    EXPECT_EQ(history.at(c.at), c.expected) << c.at;
}

TEST_F(LaneAudioTest, BlocksReachTheLaneWorkerWithTheirCapturePosition) {
  // Installing after lanes is built works because the slot is looked up on every push.
  auto workers = testing::install_channel_workers(*pipeline);
  ASSERT_TRUE(lanes.push_lane_audio(Lane::Mic, block, 42));
  ASSERT_TRUE(lanes.push_lane_audio(Lane::System, std::vector<float>(320, 0.5f), 43));
  auto mic = workers.mic.try_recv();
  ASSERT_TRUE(mic);
  const auto& audio = std::get<vorma::engine::AudioBlock>(mic->kind);
  EXPECT_EQ(audio.samples, block);
  EXPECT_EQ(audio.frame_time, 42u);
  // The trace shows the sample count, so 320 also proves the two lanes were not swapped.
  EXPECT_EQ(testing::lane_trace(workers.sys), (testing::Trace{"Audio(320)"}));
  EXPECT_EQ(metrics->queue(metrics::Stage::MicWorker).peak.load(), 1u);
  EXPECT_EQ(metrics->queue(metrics::Stage::SysWorker).peak.load(), 1u);
}

TEST_F(LaneAudioTest, FullChannelDropsAndWarnsOnThe1st101stAnd201stDrop) {
  struct Case {
    Lane lane;
    metrics::Stage stage, other;
    std::string label;
  };
  for (const Case& c :
       {Case{Lane::Mic, metrics::Stage::MicWorker, metrics::Stage::SysWorker, "Microphone"},
        Case{Lane::System, metrics::Stage::SysWorker, metrics::Stage::MicWorker, "System"}}) {
    SCOPED_TRACE(c.label);
    // Fresh metrics for each pass: with shared ones, the second pass would find the first pass's
    // 250 drops under the other stage.
    auto metrics_now = std::make_shared<metrics::SessionMetrics>();
    LaneAudio fresh(pipeline, metrics_now, [] { return 0; }, {});
    auto workers = testing::install_channel_workers(*pipeline, 1);
    logs.clear();
    // Totals run from 1 to 250, so the warnings fall on 1, 101 and 201; the next would come at
    // 301.
    for (int i = 0; i < 251; ++i) // the first is queued, 250 are dropped
      ASSERT_TRUE(fresh.push_lane_audio(c.lane, block, i));
    EXPECT_EQ(
        messages(log::Level::Warn),
        (std::vector<std::string>{
            "InProcessEngine: worker channel full (" + c.label + ") — dropped 1 chunks total",
            "InProcessEngine: worker channel full (" + c.label + ") — dropped 101 chunks total",
            "InProcessEngine: worker channel full (" + c.label + ") — dropped 201 chunks total"}));
    EXPECT_EQ(metrics_now->stage_drops(c.stage), 250u);
    // One block at most is queued here, so this peak comes from record_drop() and not from a
    // measured length.
    EXPECT_EQ(metrics_now->queue(c.stage).peak.load(), 256u); // the gauge's capacity
    EXPECT_EQ(metrics_now->stage_drops(c.other), 0u);
  }
}

TEST_F(LaneAudioTest, AGoneWorkerLogsEveryBlockAndNeverFailsCapture) {
  auto workers = testing::install_channel_workers(*pipeline);
  // Replacing the receiver drops the worker's end of the channel, so an offer returns Disconnected
  // rather than Full.
  workers.mic = {};
  ASSERT_TRUE(lanes.push_lane_audio(Lane::Mic, block, 1));
  ASSERT_TRUE(lanes.push_lane_audio(Lane::Mic, block, 2));
  // Unlike drops on a full channel, these lines are not thinned out: two blocks give two errors.
  EXPECT_EQ(messages(log::Level::Error),
            (std::vector<std::string>(2, "InProcessEngine: worker thread exited, audio dropped")));
}

// No worker set is installed, so the push returns before it reaches a channel. The mute still
// enters the history, and just its event is left out.
TEST_F(LaneAudioTest, WithoutWorkersAudioIsDroppedSilentlyAndMutesAreKeptUnannounced) {
  ASSERT_TRUE(lanes.push_lane_audio(Lane::Mic, block, 1));
  at(100);
  lanes.set_source_muted(Lane::Mic, true);
  EXPECT_TRUE(take_mutes().empty());
  EXPECT_TRUE(lanes.is_lane_muted(Lane::Mic, 100));
  const auto warns = messages(log::Level::Warn);
  EXPECT_EQ(warns,
            (std::vector<std::string>{"mute echo: workers not ready, dropping MuteChanged emit"}));
  EXPECT_TRUE(messages(log::Level::Error).empty());
  for (const auto& line : logs.lines()) {
    if (line.level == log::Level::Warn) {
      EXPECT_EQ(line.target, "vorma_app::engine::in_process::mic_mute");
    }
  }
}

TEST_F(LaneAudioTest, AMuteCoversExactlyTheTimesFromMuteToUnmute) {
  auto workers = testing::install_channel_workers(*pipeline);
  for (Lane lane : {Lane::Mic, Lane::System}) {
    // Without this, the microphone mute from the first pass would still be in its history and fail
    // the check of the other lane in the second.
    lanes.reset_for_session();
    at(1000);
    lanes.set_source_muted(lane, true);
    at(1500);
    lanes.set_source_muted(lane, true); // a second mute changes nothing
    at(2000);
    lanes.set_source_muted(lane, false);
    const Lane other = lane == Lane::Mic ? Lane::System : Lane::Mic;
    struct Case {
      std::uint64_t at;
      bool muted;
    };
    // The muted range is half-open: 1000 is inside, 2000 is outside.
    for (const Case& c :
         std::vector<Case>{{0, false}, {999, false}, {1000, true}, {1999, true}, {2000, false}}) {
      EXPECT_EQ(lanes.is_lane_muted(lane, c.at), c.muted) << c.at;
      EXPECT_FALSE(lanes.is_lane_muted(other, c.at)) << c.at;
    }
  }
}

TEST_F(LaneAudioTest, UserMutesAreLoggedAndAnnounced) {
  auto workers = testing::install_channel_workers(*pipeline);
  lanes.set_source_muted(Lane::Mic, true);
  lanes.set_source_muted(Lane::System, true);
  lanes.set_source_muted(Lane::System, false);
  EXPECT_EQ(take_mutes(),
            (std::vector<Mute>{{"microphone", true}, {"system", true}, {"system", false}}));
  EXPECT_EQ(messages(log::Level::Info),
            (std::vector<std::string>{"InProcessEngine: Microphone muted",
                                      "InProcessEngine: System muted",
                                      "InProcessEngine: System unmuted"}));
  for (const auto& line : logs.lines())
    EXPECT_EQ(line.target, kTarget);
}

TEST_F(LaneAudioTest, GraceMutesBothLanesSilently) {
  auto workers = testing::install_channel_workers(*pipeline);
  at(100);
  lanes.set_grace(true);
  EXPECT_TRUE(take_mutes().empty());
  EXPECT_TRUE(lanes.is_lane_muted(Lane::Mic, 100));
  EXPECT_TRUE(lanes.is_lane_muted(Lane::System, 100));

  // The front end is never told of a grace mute.
  lanes.emit_mute_changed(Lane::Mic);
  // With grace active, muted or grace stays true throughout, so the two mute calls add no history
  // entry yet still emit their events.
  at(150);
  lanes.set_source_muted(Lane::System, true);
  at(160);
  lanes.set_source_muted(Lane::System, false);
  EXPECT_EQ(take_mutes(),
            (std::vector<Mute>{{"microphone", false}, {"system", true}, {"system", false}}));
  EXPECT_TRUE(lanes.is_lane_muted(Lane::System, 170)); // still the grace

  at(200);
  lanes.set_source_muted(Lane::Mic, true);
  at(300);
  // For the microphone the combined value stays true and nothing is recorded; the system lane gets
  // an entry of false at 300.
  lanes.set_grace(false);
  EXPECT_TRUE(lanes.is_lane_muted(Lane::Mic, 300)); // the user's mute outlives the grace
  EXPECT_FALSE(lanes.is_lane_muted(Lane::System, 300));
  EXPECT_TRUE(logs.contains("InProcessEngine: grace muted"));
  EXPECT_TRUE(logs.contains("InProcessEngine: grace lifted"));
}

TEST_F(LaneAudioTest, AMutedDictationHoldMutesTheMicrophoneUntilReleased) {
  auto workers = testing::install_channel_workers(*pipeline);
  at(100);
  auto hold = lanes.hold_mic_for_dictation(true);
  EXPECT_TRUE(lanes.has_dictation_tap());
  EXPECT_TRUE(lanes.is_lane_muted(Lane::Mic, 100));
  EXPECT_FALSE(lanes.is_lane_muted(Lane::System, 100));
  EXPECT_EQ(take_mutes(), (std::vector<Mute>{{"microphone", true}}));
  EXPECT_TRUE(logs.contains("InProcessEngine: microphone held muted for dictation"));

  lanes.dictation_tap_loop(block);
  auto copy = hold.tap.try_recv();
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, block);

  at(200);
  // The guard's destructor removes the tap and records the end of the hold at the current tick,
  // 200.
  hold.guard.reset();
  EXPECT_FALSE(lanes.has_dictation_tap());
  EXPECT_TRUE(hold.tap.disconnected());
  // Blocks captured before the release stay muted even when asked about after it.
  EXPECT_TRUE(lanes.is_lane_muted(Lane::Mic, 199));
  EXPECT_FALSE(lanes.is_lane_muted(Lane::Mic, 200));
  EXPECT_EQ(take_mutes(), (std::vector<Mute>{{"microphone", false}}));
  EXPECT_TRUE(logs.contains("InProcessEngine: dictation hold on the microphone released"));
}

TEST_F(LaneAudioTest, AnUnmutedHoldOnlyLendsTheTap) {
  auto workers = testing::install_channel_workers(*pipeline);
  auto hold = lanes.hold_mic_for_dictation(false);
  EXPECT_TRUE(lanes.has_dictation_tap());
  EXPECT_FALSE(lanes.is_lane_muted(Lane::Mic, 0));
  hold.guard.reset();
  EXPECT_FALSE(lanes.has_dictation_tap());
  EXPECT_TRUE(take_mutes().empty());
  // Neither the hold nor its release logs on this path, at any level.
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(LaneAudioTest, ReleasingAnOlderHoldLeavesTheNewerOneInPlace) {
  auto workers = testing::install_channel_workers(*pipeline);
  at(100);
  auto first = lanes.hold_mic_for_dictation(true);
  at(200);
  // The hold is already on, so no entry is added at 200, but the generation moves from 0 to 1 and
  // the first guard stops matching.
  auto second = lanes.hold_mic_for_dictation(true);
  EXPECT_TRUE(first.tap.disconnected()); // replaced
  take_mutes();

  at(300);
  first.guard.reset();
  EXPECT_TRUE(lanes.has_dictation_tap());
  EXPECT_TRUE(lanes.is_lane_muted(Lane::Mic, 300));
  // The first guard still emits on release; the value is true because the second hold is in force.
  EXPECT_EQ(take_mutes(), (std::vector<Mute>{{"microphone", true}}));
  lanes.dictation_tap_loop(block);
  EXPECT_TRUE(second.tap.try_recv());

  at(400);
  second.guard.reset();
  EXPECT_FALSE(lanes.has_dictation_tap());
  EXPECT_FALSE(lanes.is_lane_muted(Lane::Mic, 400));
  EXPECT_EQ(take_mutes(), (std::vector<Mute>{{"microphone", false}}));
}

TEST_F(LaneAudioTest, AFullTapDropsAndWarnsOnThe1st101stAnd201stDrop) {
  // No workers are needed: the tap has its own channel, and an unmuted hold announces nothing.
  auto hold = lanes.hold_mic_for_dictation(false);
  // The first 1024 blocks fill the tap, as nobody reads it, and the remaining 250 are dropped.
  for (int i = 0; i < 1024 + 250; ++i)
    lanes.dictation_tap_loop(block);
  EXPECT_EQ(hold.tap.len(), 1024u);
  EXPECT_EQ(messages(log::Level::Warn),
            (std::vector<std::string>{"dictation mic tap full, dropped 1 chunks total",
                                      "dictation mic tap full, dropped 101 chunks total",
                                      "dictation mic tap full, dropped 201 chunks total"}));
  for (const auto& line : logs.lines())
    EXPECT_EQ(line.target, "vorma_app::engine::in_process::tap_slot");

  logs.clear();
  // An offer then no longer returns Full, so nothing is counted or logged.
  hold.tap = {}; // the dictation side went away
  lanes.dictation_tap_loop(block);
  EXPECT_TRUE(logs.lines().empty());
  EXPECT_TRUE(lanes.has_dictation_tap()); // until its guard or the capture's stop
}

TEST_F(LaneAudioTest, RemovingTheTapEndsTheDictationSide) {
  auto hold = lanes.hold_mic_for_dictation(false);
  lanes.dictation_tap_loop(block);
  lanes.remove_dictation_tap();
  EXPECT_FALSE(lanes.has_dictation_tap());
  EXPECT_TRUE(hold.tap.try_recv()); // what was queued is still read
  EXPECT_TRUE(hold.tap.disconnected());
  lanes.dictation_tap_loop(block); // nothing installed: nothing happens
  // The guard finds no sender left and, as the hold was unmuted, returns without an event.
  hold.guard.reset();
}

TEST_F(LaneAudioTest, ASessionStartClearsEveryMuteAndHold) {
  auto workers = testing::install_channel_workers(*pipeline);
  at(100);
  lanes.set_source_muted(Lane::Mic, true);
  lanes.set_source_muted(Lane::System, true);
  lanes.set_grace(true);
  auto hold = lanes.hold_mic_for_dictation(true);
  lanes.reset_for_session();
  // Times before the reset are asked about too; with the histories emptied they answer unmuted.
  for (Lane lane : {Lane::Mic, Lane::System})
    for (std::uint64_t t : {0u, 100u, 1000u})
      EXPECT_FALSE(lanes.is_lane_muted(lane, t));
  // Throws away the events from before the reset, so the next two report the state it left.
  take_mutes();
  lanes.emit_mute_changed(Lane::Mic);
  lanes.emit_mute_changed(Lane::System);
  EXPECT_EQ(take_mutes(), (std::vector<Mute>{{"microphone", false}, {"system", false}}));
  EXPECT_EQ(other_events, 0);
}

} // namespace
} // namespace vorma::app::engine
