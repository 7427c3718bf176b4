/*
 * Exercises the utterance stream with fixture voice activity and preview models on synthetic tone
 * and silence. Some tests push audio and let the segmenter find the utterance; others fill
 * utterance_audio by hand and call the flush directly, which isolates the end of an utterance from
 * voice activity. Submitted regions are read back from the jobs queue on the same thread, with no
 * batch thread running. The last two tests need no model, as they cover only how the text is
 * joined and when it counts as changed.
 */
#include "vorma-engine/dictation/utterance_stream.h"

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorma-engine/lane/transcript_choice.h"
#include "vorma-inference/preview_bundle.h"
#include "vorma-inference/session.h"
#include "vorma-inference/testing/fixture_models.h"

namespace vorma::engine::dictation {
namespace {

namespace inf = inference;
using inference::testing::fixture_model;

constexpr std::size_t kChunk = kVadChunkSamples;

// A loud sine (the fixture VAD says speech, the fixture previews emit tokens).
std::vector<float> tone(std::size_t samples) {
  // Every call starts at phase 0, so the first sample is exactly 0 like silence; a check that a
  // tone is in place has to look at a later one.
  std::vector<float> out(samples);
  for (std::size_t i = 0; i < samples; ++i)
    out[i] = 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 220.0 * i / 16000.0));
  return out;
}
std::vector<float> silence(std::size_t samples) { return std::vector<float>(samples, 0.0f); }

class UtteranceStreamTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto model = inf::load_model({.intra_threads = 1, .optimization_level = 0},
                                 fixture_model("vad/silero_vad.onnx"));
    ASSERT_TRUE(model.has_value());
    vad_.emplace(inf::new_vad_state(*model));
    use_preview(inf::PreviewKind::Nemotron, "nemotron");
  }
  // Replaces only the decoder. The stream keeps its buffers and last_key, so a test that switches
  // after pushing has to renew stream_ too. A failed ASSERT leaves this helper but not the test
  // that called it.
  void use_preview(inf::PreviewKind kind, const char* pack) {
    auto bundle = inf::load_preview_bundle(kind, fixture_model(pack));
    ASSERT_TRUE(bundle) << bundle.error().message;
    decoder_.emplace(inf::new_preview_stream(*bundle));
  }
  std::optional<std::string> push(const std::vector<float>& samples) {
    return utterance_stream_push(stream_, *decoder_, *vad_, bundle_, samples);
  }
  // try_recv does not wait, which is enough because the flush sends on the calling thread; the
  // queue is empty afterwards.
  std::vector<RegionJob> submitted() {
    std::vector<RegionJob> jobs;
    while (auto job = jobs_.try_recv())
      jobs.push_back(std::move(*job));
    return jobs;
  }
  std::uint64_t hop() const { return inf::preview_window(*decoder_).hop; }

  // Members are built in declaration order, and jobs_ and bundle_ take their channel ends from
  // queue_, so it has to stay ahead of them.
  channel::Pair<RegionJob> queue_ = channel::make_unbounded<RegionJob>();
  channel::Receiver<RegionJob>& jobs_ = queue_.receiver;
  DictationBundle bundle_{queue_.sender};
  UtteranceStream stream_;
  std::optional<inf::VadState> vad_;
  std::optional<inf::PreviewDecoder> decoder_;
};

TEST_F(UtteranceStreamTest, UsesTheDictationSegmenter) {
  const auto& c = stream_.segmenter.config();
  EXPECT_EQ(c.min_speech_chunks, 1u);
  EXPECT_EQ(c.hangover_chunks, 2u);
  EXPECT_EQ(c.preroll_chunks, 1u);
  EXPECT_FLOAT_EQ(c.start_threshold, 0.6f);
  EXPECT_FLOAT_EQ(c.end_threshold, 0.35f);
  EXPECT_FLOAT_EQ(c.rms_floor, 0.0f);
}

TEST_F(UtteranceStreamTest, PushShorterThanAHopDecodesNothingAndReturnsNothing) {
  for (auto kind : {inf::PreviewKind::Nemotron, inf::PreviewKind::Eou}) {
    SCOPED_TRACE(kind == inf::PreviewKind::Eou ? "eou" : "nemotron");
    use_preview(kind, kind == inf::PreviewKind::Eou ? "eou" : "nemotron");
    // Drops the key and leftovers of the previous decoder kind, which could otherwise suppress or
    // alter the first text.
    stream_ = UtteranceStream();
    const auto first = push(tone(hop()));
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(first->empty());
    EXPECT_EQ(*first, inf::preview_text(*decoder_));
    // One sample short of a hop: the block waits in preview_input, the key is unchanged and no
    // text comes back.
    EXPECT_EQ(push(tone(hop() - 1)), std::nullopt);
    EXPECT_EQ(inf::preview_text(*decoder_), *first);
    EXPECT_EQ(stream_.preview_input.size(), hop() - 1);
    // The held samples complete the next step.
    ASSERT_TRUE(push(tone(1)).has_value());
    EXPECT_TRUE(stream_.preview_input.empty());
  }
}

TEST_F(UtteranceStreamTest, SpeechEndSubmitsTheUtteranceWithoutItsLastSilentChunk) {
  // silence, three loud chunks, then two silent chunks close the utterance
  std::vector<float> audio = silence(kChunk);
  auto loud = tone(3 * kChunk);
  audio.insert(audio.end(), loud.begin(), loud.end());
  auto quiet = silence(2 * kChunk);
  audio.insert(audio.end(), quiet.begin(), quiet.end());

  const auto text = push(audio);
  const auto jobs = submitted();
  ASSERT_EQ(jobs.size(), 1u);
  const RegionJob& job = jobs[0];
  EXPECT_EQ(job.region, 0u);
  // pre-roll + 3 loud + 2 silent chunks, less the last silent one
  EXPECT_EQ(job.samples.size(), 5 * kChunk);
  // The tone begins at kChunk, where its value is 0, so the next sample is the first that tells
  // tone from silence.
  EXPECT_EQ(job.samples[kChunk + 1], audio[kChunk + 1]);
  EXPECT_FALSE(job.preview.empty());
  EXPECT_EQ(job.booster, nullptr);
  ASSERT_EQ(stream_.parts.size(), 1u);
  EXPECT_EQ(stream_.parts[0].text, job.preview);
  ASSERT_EQ(stream_.regions.size(), 1u);
  EXPECT_EQ(stream_.regions[0].start, 0u);
  EXPECT_EQ(stream_.regions[0].end, 5 * kChunk);
  EXPECT_FALSE(stream_.in_speech);
  EXPECT_TRUE(stream_.utterance_audio.empty());
  EXPECT_EQ(inf::preview_text(*decoder_), "") << "the decoder starts afresh";
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, std::string(trimmed(job.preview)));
  EXPECT_EQ(stream_.samples_seen, 6 * kChunk);
}

TEST_F(UtteranceStreamTest, RegionCarriesTheArmedSnapshotAndTheNemotronLanguage) {
  use_preview(inf::PreviewKind::Nemotron, "nemotron_multilingual");
  set_dictation_terms(bundle_, {inf::vocab::VocabularyTerm{.text = "Zanzibar"}});
  vocab::CtcBundleCache cache;
  auto ctc = cache.load(fixture_model("ctc"));
  ASSERT_TRUE(ctc.has_value());
  set_dictation_vocabulary(bundle_, *ctc);

  // Four loud chunks of the decoder: prompt, <|de|>, "hallo", "welt".
  auto& nemotron = std::get<inf::NemotronDecoder>(*decoder_);
  ASSERT_TRUE(inf::nemotron_stream_chunk(nemotron, tone(4 * hop())).has_value());
  // The decoder was fed directly, so the stream gets its audio by hand as well; voice activity
  // plays no part.
  stream_.utterance_audio = tone(3 * kChunk);
  utterance_stream_flush(stream_, *decoder_, bundle_, 0);
  const auto jobs = submitted();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].language, "de");
  EXPECT_EQ(jobs[0].booster, armed_snapshot(bundle_));
  EXPECT_NE(jobs[0].booster, nullptr);
  EXPECT_EQ(jobs[0].samples.size(), 3 * kChunk) << "silent chunks 0 keep all the audio";
}

TEST_F(UtteranceStreamTest, BlankPreviewSubmitsNothing) {
  stream_.in_speech = true;
  stream_.utterance_audio = tone(3 * kChunk);
  // Silence is still decoded by the flush, but it yields no token, so the preview remains blank.
  stream_.preview_input = silence(100);
  utterance_stream_flush(stream_, *decoder_, bundle_, 2);
  EXPECT_TRUE(submitted().empty());
  EXPECT_TRUE(stream_.parts.empty());
  EXPECT_TRUE(stream_.regions.empty());
  EXPECT_FALSE(stream_.in_speech);
  EXPECT_TRUE(stream_.utterance_audio.empty());
  EXPECT_TRUE(stream_.preview_input.empty());
  EXPECT_EQ(bundle_.next_region.load(), 0u);
}

TEST_F(UtteranceStreamTest, KeepsTheLast64Regions) {
  auto& nemotron = std::get<inf::NemotronDecoder>(*decoder_);
  for (int i = 0; i < 65; ++i) {
    // Each flush resets the decoder, so it needs a new tone each time; otherwise the preview would
    // be blank and nothing submitted.
    ASSERT_TRUE(inf::nemotron_stream_chunk(nemotron, tone(hop())).has_value());
    stream_.utterance_audio = tone(2 * kChunk);
    utterance_stream_flush(stream_, *decoder_, bundle_, 2);
  }
  EXPECT_EQ(submitted().size(), 65u);
  ASSERT_EQ(stream_.regions.size(), 64u);
  // Ids run from 0 to 64; adding the 65th region drops region 0. parts has no such limit and keeps
  // all.
  EXPECT_EQ(stream_.regions.front().region, 1u);
  EXPECT_EQ(stream_.regions.back().region, 64u);
  EXPECT_EQ(stream_.parts.size(), 65u);
}

TEST_F(UtteranceStreamTest, EouFlushDecodesTheTailAndSubmitsIt) {
  use_preview(inf::PreviewKind::Eou, "eou");
  auto& eou = std::get<inf::EouDecoder>(*decoder_);
  // One hop decoded, half a hop left over.
  push(tone(hop() + hop() / 2));
  const std::string before = inf::preview_text(*decoder_);
  // Only whole hops count as consumed; the other half hop waits in preview_input for the flush.
  EXPECT_EQ(eou.consumed, hop());
  stream_.in_speech = true;
  stream_.utterance_audio = tone(2 * kChunk);
  utterance_stream_flush(stream_, *decoder_, bundle_, 1);
  const auto jobs = submitted();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].preview.starts_with(before));
  EXPECT_GT(jobs[0].preview.size(), before.size()) << "the leftover half hop was decoded";
  EXPECT_EQ(jobs[0].language, std::nullopt);
  EXPECT_TRUE(eou.context.empty());
}

TEST(JoinedStreamText, JoinsSettledTextPartsAndPreviewWithSingleSpaces) {
  struct Case {
    const char* settled;
    std::vector<const char*> parts;
    const char* preview;
    const char* joined;
  };
  // Blank parts add no space and the pieces are trimmed, but the settled text is used as it
  // stands: "done " keeps its trailing space.
  const std::vector<Case> cases = {
      {"", {"one", "two "}, " three", "one two three"},
      {"done", {"  ", "next"}, "", "done next"},
      {"done ", {}, "  ", "done "},
      {"", {}, "", ""},
  };
  for (const auto& c : cases) {
    UtteranceStream stream;
    stream.settled_text = c.settled;
    for (const char* p : c.parts)
      stream.parts.push_back({p, 0});
    EXPECT_EQ(joined_stream_text(stream, c.preview), c.joined);
  }
}

TEST(RefreshStreamText, ReturnsATextOnlyWhenPartsOrPreviewChanged) {
  UtteranceStream stream;
  EXPECT_EQ(refresh_stream_text(stream, "hello"), "hello");
  EXPECT_EQ(refresh_stream_text(stream, "hello"), std::nullopt);
  EXPECT_EQ(refresh_stream_text(stream, "hello "), "hello") << "the key keeps the preview as is";
  // The same word moves from preview to part: the text reads alike, but the key changes from
  // "hello " after the separator to "hello" before it, so a text is returned.
  stream.parts.push_back({"hello", 0});
  EXPECT_EQ(refresh_stream_text(stream, ""), "hello");
  EXPECT_EQ(refresh_stream_text(stream, ""), std::nullopt);
}

} // namespace
} // namespace vorma::engine::dictation
