/*
 * Drives the segmenter with scripted probabilities and checks which events come out and what audio
 * they carry. Numbered chunks hold their own number as sample value, so a whole run can be folded
 * into one trace string and compared with a literal. The table covers thresholds, hangover, onset
 * and pre-roll; the single tests look at counters, the RMS floor, resets and the scripted model.
 */
#include "vorma-engine/lane/voice_gate.h"

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "vorma-engine/lane/testing/scripted_vad.h"

namespace vorma::engine {
namespace {

// Chunk k is filled with the value (k + 1) / 1000 so that an event's audio tells
// which chunks it holds.
std::vector<float> numbered_chunk(std::size_t k) {
  return std::vector<float>(kVadChunkSamples, static_cast<float>(k + 1) / 1000.0f);
}

// Reads the first sample of each chunk-sized stretch and undoes the numbering: 0.003 times 1000
// rounds to 3, minus 1 gives chunk 2. Rounding absorbs the float error of the division by 1000.
std::string chunk_ids(const std::vector<float>& audio) {
  std::string ids;
  for (std::size_t at = 0; at < audio.size(); at += kVadChunkSamples) {
    if (!ids.empty()) ids += ",";
    ids += std::to_string(static_cast<int>(std::lround(audio[at] * 1000.0f)) - 1);
  }
  return ids;
}

// One compact line per event: "start@1[0,1]", "c@2", "end4".
std::string describe(const SegmentEvent& event) {
  if (auto* s = std::get_if<SpeechStart>(&event))
    return fmt::format("start@{}[{}]", s->chunk_index, chunk_ids(s->audio));
  if (auto* c = std::get_if<SpeechContinue>(&event)) return fmt::format("c@{}", c->chunk_index);
  return fmt::format("end{}", std::get<SpeechEnd>(event).silent_chunks);
}

// first_chunk shifts only the numbers written into the audio; the index in an event comes from the
// gate's own counter, so the two can be told apart.
std::string run(SpeechSegmenter& gate, const std::vector<float>& probabilities,
                std::size_t first_chunk = 0) {
  std::string trace;
  for (std::size_t i = 0; i < probabilities.size(); ++i) {
    for (const auto& event :
         vad_rms_gate(gate, numbered_chunk(first_chunk + i), probabilities[i])) {
      if (!trace.empty()) trace += " ";
      trace += describe(event);
    }
  }
  return trace;
}

SegmenterConfig with(std::uint64_t min_speech, std::uint64_t preroll) {
  auto config = live_segmenter_config();
  config.min_speech_chunks = min_speech;
  config.preroll_chunks = preroll;
  return config;
}

TEST(VoiceGate, LiveConfigurationValues) {
  const auto c = live_segmenter_config();
  EXPECT_EQ(c.min_speech_chunks, 1u);
  EXPECT_EQ(c.hangover_chunks, 4u);
  EXPECT_EQ(c.preroll_chunks, 1u);
  EXPECT_FLOAT_EQ(c.start_threshold, 0.6f);
  EXPECT_FLOAT_EQ(c.end_threshold, 0.35f);
  EXPECT_EQ(c.rms_floor, 0.0f);
  EXPECT_EQ(kVadChunkSamples, 4160u);
}

// The name becomes the test's suffix, so it must be unique within the table and hold only
// characters GoogleTest accepts.
struct GateCase {
  const char* name;
  SegmenterConfig config;
  std::vector<float> probabilities;
  std::string trace;
};

class VoiceGateTrace : public ::testing::TestWithParam<GateCase> {};

TEST_P(VoiceGateTrace, EmitsEvents) {
  SpeechSegmenter gate(GetParam().config);
  EXPECT_EQ(run(gate, GetParam().probabilities), GetParam().trace);
}

// Two rows worth tracing: in EndThresholdItselfIsNotSilence the silence run goes 1, 2, 3, falls to
// 0 at 0.35 because only lower values count, then reaches 3 again, so no end event follows. In
// OnsetNeedsConsecutiveSpeechChunks the speech run goes 1, 0, 1, 2 and opens at chunk 3, with
// chunk 2 as the single pre-roll chunk.
INSTANTIATE_TEST_SUITE_P(
    Cases, VoiceGateTrace,
    ::testing::Values(
        GateCase{
            "OpensWithOneChunkOfPreroll", live_segmenter_config(), {0.1f, 0.6f}, "start@1[0,1]"},
        GateCase{
            "JustBelowStartThresholdStaysSilent", live_segmenter_config(), {0.1f, 0.59f, 0.5f}, ""},
        GateCase{"FirstChunkOfSessionHasNoPreroll", live_segmenter_config(), {0.9f}, "start@0[0]"},
        GateCase{"PrerollKeepsOnlyTheNewestChunk",
                 live_segmenter_config(),
                 {0.1f, 0.5f, 0.2f, 0.9f},
                 "start@3[2,3]"},
        GateCase{"HangoverOfFourClosesSpeech",
                 live_segmenter_config(),
                 {0.9f, 0.1f, 0.1f, 0.1f, 0.1f},
                 "start@0[0] c@1 c@2 c@3 c@4 end4"},
        GateCase{"EndThresholdItselfIsNotSilence",
                 live_segmenter_config(),
                 {0.9f, 0.1f, 0.1f, 0.1f, 0.35f, 0.1f, 0.1f, 0.1f},
                 "start@0[0] c@1 c@2 c@3 c@4 c@5 c@6 c@7"},
        GateCase{"MiddleProbabilityRestartsSilenceCount",
                 live_segmenter_config(),
                 {0.9f, 0.1f, 0.1f, 0.1f, 0.4f, 0.1f, 0.1f, 0.1f, 0.1f},
                 "start@0[0] c@1 c@2 c@3 c@4 c@5 c@6 c@7 c@8 end4"},
        GateCase{"ClosingChunkIsPrerollOfNextUtterance",
                 live_segmenter_config(),
                 {0.9f, 0.1f, 0.1f, 0.1f, 0.1f, 0.9f},
                 "start@0[0] c@1 c@2 c@3 c@4 end4 start@5[4,5]"},
        GateCase{"NoPrerollCarriesOnlyOpeningChunk", with(1, 0), {0.1f, 0.2f, 0.9f}, "start@2[2]"},
        GateCase{
            "TwoPrerollChunksOldestFirst", with(1, 2), {0.1f, 0.2f, 0.3f, 0.9f}, "start@3[1,2,3]"},
        GateCase{"OnsetNeedsConsecutiveSpeechChunks",
                 with(2, 1),
                 {0.9f, 0.1f, 0.9f, 0.9f},
                 "start@3[2,3]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VoiceGate, ContinueCarriesChunkAndProbabilityAndEndReportsSilence) {
  SpeechSegmenter gate(live_segmenter_config());
  vad_rms_gate(gate, numbered_chunk(0), 0.9f);
  // 0.45 lies between the two thresholds: too low to open speech, high enough to keep it open and
  // leave the silence run at 0.
  auto events = vad_rms_gate(gate, numbered_chunk(1), 0.45f);
  ASSERT_EQ(events.size(), 1u);
  const auto& c = std::get<SpeechContinue>(events[0]);
  EXPECT_EQ(c.audio, numbered_chunk(1));
  EXPECT_FLOAT_EQ(c.probability, 0.45f);
  EXPECT_TRUE(gate.in_speech());

  // Chunks 2 to 4 bring the silence run to 3, one short of the hangover; chunk 5 then yields a
  // continue and an end event.
  for (std::size_t k = 2; k < 5; ++k)
    vad_rms_gate(gate, numbered_chunk(k), 0.0f);
  EXPECT_EQ(gate.silence_run(), 3u);
  events = vad_rms_gate(gate, numbered_chunk(5), 0.0f);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<SpeechEnd>(events[1]).silent_chunks, 4u);
  EXPECT_FALSE(gate.in_speech());
  EXPECT_EQ(gate.silence_run(), 0u);
  EXPECT_EQ(gate.preroll_size(), 1u);
}

TEST(VoiceGate, StartAudioIsPrerollThenOpeningChunk) {
  SpeechSegmenter gate(live_segmenter_config());
  vad_rms_gate(gate, numbered_chunk(0), 0.0f);
  auto events = vad_rms_gate(gate, numbered_chunk(1), 0.9f);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<SpeechStart>(events[0]).audio.size(), 2 * kVadChunkSamples);
  EXPECT_EQ(gate.preroll_size(), 0u);
}

TEST(VoiceGate, RmsFloorOffKeepsModelProbabilityOnSilence) {
  SpeechSegmenter gate(live_segmenter_config());
  // All-zero samples have RMS 0, yet a floor of 0 skips the RMS check, so 0.9 opens speech.
  auto events = vad_rms_gate(gate, std::vector<float>(kVadChunkSamples, 0.0f), 0.9f);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<SpeechStart>(events[0]));
}

TEST(VoiceGate, RmsFloorSilencesQuietChunks) {
  auto config = live_segmenter_config();
  config.rms_floor = 0.002f;
  SpeechSegmenter gate(config);
  const std::vector<float> quiet(kVadChunkSamples, 0.0019f);
  EXPECT_TRUE(vad_rms_gate(gate, quiet, 0.99f).empty());
  EXPECT_FALSE(gate.in_speech());

  // 0.0021 lies just above the floor of 0.002, so the model's 0.99 counts again.
  ASSERT_EQ(vad_rms_gate(gate, std::vector<float>(kVadChunkSamples, 0.0021f), 0.99f).size(), 1u);
  ASSERT_TRUE(gate.in_speech());
  // Inside speech the floor still applies: the continue event carries probability 0.
  auto events = vad_rms_gate(gate, quiet, 0.99f);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<SpeechContinue>(events[0]).probability, 0.0f);
  EXPECT_EQ(gate.silence_run(), 1u);
}

TEST(VoiceGate, RmsEqualToFloorKeepsModelValue) {
  const std::vector<float> chunk(kVadChunkSamples, 0.002f);
  // The floor is taken from the measured RMS, not from 0.002, because summing 4160 rounded squares
  // in float can land slightly off.
  const float rms = chunk_rms(chunk);
  EXPECT_NEAR(rms, 0.002f, 1e-7f);

  auto at_floor = live_segmenter_config();
  at_floor.rms_floor = rms;
  SpeechSegmenter equal(at_floor);
  EXPECT_EQ(vad_rms_gate(equal, chunk, 0.99f).size(), 1u);

  auto above = at_floor;
  // The next representable float above the RMS is the smallest floor that can silence this chunk.
  above.rms_floor = std::nextafter(rms, 1.0f);
  SpeechSegmenter higher(above);
  EXPECT_TRUE(vad_rms_gate(higher, chunk, 0.99f).empty());
}

TEST(VoiceGate, FloorChangeKeepsTheRestOfTheConfiguration) {
  SpeechSegmenter gate(live_segmenter_config());
  gate.set_rms_floor(0.01f);
  EXPECT_EQ(gate.config().rms_floor, 0.01f);
  EXPECT_EQ(gate.config().hangover_chunks, 4u);
}

TEST(VoiceGate, SessionResetRestartsIndexAndDropsOldPreroll) {
  auto config = live_segmenter_config();
  config.rms_floor = 0.0005f;
  SpeechSegmenter gate(config);
  // Leaves the gate in speech with a silence run of 2, so the reset has nonzero state to clear.
  run(gate, {0.9f, 0.1f, 0.1f});
  ASSERT_TRUE(gate.in_speech());

  reset_segmenter_session(gate);
  EXPECT_FALSE(gate.in_speech());
  EXPECT_EQ(gate.chunk_index(), 0u);
  EXPECT_EQ(gate.silence_run(), 0u);
  EXPECT_EQ(gate.speech_run(), 0u);
  EXPECT_EQ(gate.preroll_size(), 0u);
  EXPECT_EQ(gate.config().rms_floor, 0.0005f);

  // Audio numbered 7 appears under index 0, which shows that the counter restarted and no older
  // chunk was kept as pre-roll.
  EXPECT_EQ(run(gate, {0.9f}, 7), "start@0[7]");
}

TEST(VoiceGate, ClearPrerollDropsBufferedChunks) {
  SpeechSegmenter gate(live_segmenter_config());
  run(gate, {0.1f});
  ASSERT_EQ(gate.preroll_size(), 1u);
  clear_preroll(gate);
  // The index still counts the earlier chunk, hence start@1; without the clear the trace would be
  // start@1[0,1].
  EXPECT_EQ(run(gate, {0.9f}, 1), "start@1[1]");
}

TEST(ScriptedVad, RefusesWrongChunkLengthWithModelText) {
  testing::ScriptedVad vad({0.7f});
  auto r = vad.probability(std::vector<float>(4159, 0.0f));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "vad chunk must be 4160 samples, got 4159");
  // The refused chunk used up no scripted value: the first valid call still returns 0.7.
  EXPECT_EQ(vad.probability(numbered_chunk(0)).value(), 0.7f);
}

} // namespace
} // namespace vorma::engine
