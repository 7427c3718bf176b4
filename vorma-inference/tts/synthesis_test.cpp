/*
 * Checks speech synthesis from its single pieces up to whole jobs. The first tests run the noise
 * generator, the frame budget, the initial cache and the buffer pool on hand-worked values,
 * without a model. The fixture tests load a voice pack once for the suite, work on a copy of it
 * per test, and mostly send text through `synthesize` into a `FrameRecorder`; one test drives
 * `flowlm_prefill` and `flow_step` directly. Many expected counts rest on the fixture's own
 * numbers: a cache of 300 positions, a voice that takes 8 of them, and an end-of-speech logit that
 * grows by one a frame.
 */
#include "vorma-inference/tts/synthesis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "vorma-core/testing/log_capture.h"
#include "vorma-inference/tts/testing/synthesis_rig.h"
#include "vorma-inference/tts/text_chunker.h"

namespace vorma::inference::tts {
namespace {

using testing::fixture_amplitude;
using testing::FrameRecorder;
using testing::peak;

// The first two outputs of SplitMix64 from state 0, as published with the generator.
constexpr std::uint64_t kFirstOutput = 0xE220A8397B1DCDAFULL;
constexpr std::uint64_t kSecondOutput = 0x6E789E6AA1B965F4ULL;
// SplitMix64 adds this to its state once per draw, so from state 0 the state after n draws is n
// times this, modulo 2^64. The tests use that to count how many draws were taken.
constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;

// Keeps the top 53 bits, as many as a double holds exactly, and adds one before scaling: an output
// of 0 gives 2^-53, an output of all ones gives 1. Zero cannot come out, which keeps the logarithm
// in the Box-Muller transform finite.
double uniform_of(std::uint64_t output) {
  return static_cast<double>((output >> 11) + 1) * std::ldexp(1.0, -53);
}

// r cos θ and r sin θ of the basic Box-Muller transform over the first two draws.
std::pair<double, double> first_normal_pair() {
  // The first draw sets the radius and the second the angle; swapping them would give another
  // pair.
  const double r = std::sqrt(-2.0 * std::log(uniform_of(kFirstOutput)));
  const double theta = 2.0 * std::numbers::pi * uniform_of(kSecondOutput);
  return {r * std::cos(theta), r * std::sin(theta)};
}

TEST(SynthesisNoise, FirstDrawsAreSplitMix64ThroughBasicBoxMuller) {
  NoiseState uniform;
  EXPECT_EQ(next_uniform(uniform), uniform_of(kFirstOutput));
  EXPECT_EQ(next_uniform(uniform), uniform_of(kSecondOutput));

  const auto [cosine, sine] = first_normal_pair();
  for (float temperature : {1.0f, 0.7f}) {
    SCOPED_TRACE(temperature);
    const double scale = std::sqrt(temperature); // the root in single precision
    NoiseState noise;
    const std::vector<float> both = draw_noise(noise, 2, temperature);
    // The comparison is exact, so the order of rounding counts: the normal is scaled in double and
    // rounded to float once. Rounding before scaling could change the last bit.
    EXPECT_EQ(both, (std::vector<float>{static_cast<float>(cosine * scale),
                                        static_cast<float>(sine * scale)}));
    EXPECT_FALSE(noise.has_spare);
    EXPECT_EQ(noise.state, 2 * kGolden);
  }

  // The spare of a pair carries over to the next draw.
  NoiseState split;
  // A single draw still computes a whole pair: the cosine half is returned and the sine half waits
  // in `spare` as a double.
  EXPECT_EQ(draw_noise(split, 1, 1.0f), std::vector<float>{static_cast<float>(cosine)});
  ASSERT_TRUE(split.has_spare);
  EXPECT_EQ(split.spare, sine);
  EXPECT_EQ(draw_noise(split, 1, 1.0f), std::vector<float>{static_cast<float>(sine)});
}

TEST(SynthesisNoise, ZeroTemperatureGivesZerosWhileTheGeneratorAdvances) {
  NoiseState silent;
  // 32 normals are 16 pairs and so 32 uniform draws, which is where the expected state comes from.
  // A negative normal times zero is -0.0f, which still compares equal to 0.0f.
  EXPECT_EQ(draw_noise(silent, 32, 0.0f), std::vector<float>(32, 0.0f));
  EXPECT_EQ(silent.state, 32 * kGolden);

  NoiseState loud;
  (void)draw_noise(loud, 32, 1.0f);
  // Both generators have now taken 32 draws, so they must agree from here on. Skipping the draws
  // at temperature zero would leave `silent` behind and break this.
  EXPECT_EQ(draw_noise(silent, 4, 1.0f), draw_noise(loud, 4, 1.0f));
}

TEST(FrameBudget, IsTheAllowanceBoundByTheCacheLeft) {
  struct Case {
    std::uint64_t tokens;
    double frame_rate;
    std::uint64_t cache_len;
    std::int64_t offset;
    std::uint32_t estimate;
    std::uint32_t budget;
  };
  // The estimates fit ceil((tokens / 3 + 2) x frame rate): 600 tokens give 202 x 12.5 = 2525. The
  // room is the cache length less tokens and offset, here 1000 - 600 - 200 = 200, and the smaller
  // of the two is the budget. With 801 tokens the room would be -1, which unsigned arithmetic
  // would turn into a huge number, so it has to be held at 0.
  for (const Case& c : {
           Case{30, 12.5, 1000, 200, 150, 150},       // ceil(12 x 12.5); room 770
           Case{600, 12.5, 1000, 200, 2525, 200},     // room 200 is the bound
           Case{800, 12.5, 1000, 200, 3359, 0},       // tokens and prompt fill the cache
           Case{801, 12.5, 1000, 200, 3363, 0},       // more than the cache: no wrap
           Case{30, 0.0, 1000, 200, 0, 0},            // no frame rate, no frames
           Case{30, 12.5, 1ULL << 40, 200, 150, 150}, // room beyond 32 bits
       }) {
    SCOPED_TRACE(c.tokens);
    const FrameBudget got = frame_budget(c.tokens, c.frame_rate, c.cache_len, c.offset);
    EXPECT_EQ(got.estimate, c.estimate);
    EXPECT_EQ(got.budget, c.budget);
  }
}

TEST(InitialCache, HoldsThePromptThenZerosWhateverTheBufferHeld) {
  // One layer, two prompt positions, a cache of four.
  VoicePrompt voice{.cache = {}, .layers = 1, .offset = 2};
  // The values run from 1 to 1024 and are never zero, so prompt values cannot be mistaken for the
  // zeros that must follow them.
  for (std::size_t i = 0; i < 2 * 2 * 1024; ++i)
    voice.cache.push_back(static_cast<float>(i % 1024) + 1.0f);
  const std::size_t plane = 4 * 1024;
  auto fresh = initial_cache(voice, 4, {});
  ASSERT_TRUE(fresh) << fresh.error().display();
  ASSERT_EQ(fresh->size(), 2 * plane);
  for (std::size_t p = 0; p < 2; ++p) {
    SCOPED_TRACE(p);
    const auto start = fresh->begin() + static_cast<std::ptrdiff_t>(p * plane);
    // The prompt is packed tightly while the cache leaves space after it: plane 1 starts at value
    // 2048 in the prompt but at 4096 in the cache. One straight copy of the whole prompt would put
    // the second plane in the wrong place.
    EXPECT_TRUE(std::equal(start, start + 2 * 1024,
                           voice.cache.begin() + static_cast<std::ptrdiff_t>(p * 2 * 1024)));
    EXPECT_TRUE(std::all_of(start + 2 * 1024, start + static_cast<std::ptrdiff_t>(plane),
                            [](float v) { return v == 0.0f; }));
  }

  // Buffers kept from earlier chunks: of the size, larger, smaller, all stale.
  for (std::size_t size : {2 * plane, 3 * plane, plane}) {
    // Resizing alone keeps old values, so any -7.5 that is left in the tail shows a position that
    // was not cleared.
    SCOPED_TRACE(size);
    auto reused = initial_cache(voice, 4, std::vector<float>(size, -7.5f));
    ASSERT_TRUE(reused) << reused.error().display();
    EXPECT_EQ(*reused, *fresh);
  }

  VoicePrompt short_prompt = voice;
  // The wanted size is 1 layer x 2 planes x 2 positions x 1024 = 4096 values, so a prompt that is
  // one value short is refused.
  short_prompt.cache.pop_back();
  auto refused = initial_cache(short_prompt, 4, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "invalid input: voice cache holds 4095 values, want 4096");
  auto too_long = initial_cache(voice, 1, {});
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().display(), "invalid input: voice offset 2 exceeds the cache of 1");
}

TEST(CacheBuffers, KeepsAtMostFourBuffersAndNoEmptyOne) {
  CacheBuffers buffers;
  EXPECT_TRUE(buffers.take().empty());
  buffers.give({});
  EXPECT_EQ(buffers.kept(), 0u);
  for (int i = 0; i < 6; ++i)
    buffers.give(std::vector<float>(3, static_cast<float>(i)));
  EXPECT_EQ(buffers.kept(), CacheBuffers::kMostKept);
  // Of the buffers filled with 0 to 5, the first four are kept and the last two dropped. `take`
  // hands out the one kept last, the buffer of threes.
  EXPECT_EQ(buffers.take(), std::vector<float>(3, 3.0f));
  EXPECT_EQ(buffers.kept(), CacheBuffers::kMostKept - 1);
}

// Four words, six tokens: "short" frames after the end of speech, a budget of 50.
constexpr std::string_view kShortText = "Hello, how are you?";
// Five words, seven tokens: "long" frames, a budget of 55.
constexpr std::string_view kLongText = "Hello, how are you there?";

// A sentence of `words` one-token words and a full stop.
std::string sentence_of(std::size_t words) {
  std::string text = "A";
  for (std::size_t i = 1; i < words; ++i)
    text += " a";
  return text + ".";
}

class FixtureSynthesis : public ::testing::Test {
protected:
  // A fatal assertion here would not stop the tests from running, so a failed load only stores its
  // message, and `SetUp` then fails each test with it.
  static void SetUpTestSuite() {
    auto loaded = testing::load_fixture_pack();
    if (!loaded) {
      load_error_ = loaded.error().display();
      return;
    }
    loaded_ = new LoadedVoicePack(std::move(*loaded));
  }
  static void TearDownTestSuite() {
    delete loaded_;
    loaded_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(loaded_, nullptr) << load_error_;
    // Tests change metadata, models and table sizes in `pack`; the copy keeps those changes from
    // reaching the next test.
    pack.emplace(*loaded_);
  }

  InferenceResult<void> speak(std::string_view text, FrameRecorder& frames) {
    // Every call starts again from the pack's seed, so speaking the same text twice gives the same
    // frames. `buffers` does carry over between calls within a test.
    NoiseState noise{.state = pack->noise_seed};
    return synthesize(*pack, pack->voice, noise, text, frames.sink(), buffers);
  }

  std::size_t tokens_of(std::string_view text) const {
    return sentencepiece_encode(pack->tokenizer, text).size();
  }

  std::optional<LoadedVoicePack> pack;
  CacheBuffers buffers;

private:
  static inline LoadedVoicePack* loaded_ = nullptr;
  static inline std::string load_error_;
};

TEST_F(FixtureSynthesis, SpeechEndsTheConfiguredFramesAfterTheEndOfSpeech) {
  // The fixture's end-of-speech logit is k - 39.5 at the k-th frame of a chunk.
  struct Case {
    std::string_view name;
    std::string_view text;
    std::function<void(TtsMetadata&)> change;
    std::size_t frames;
  };
  const auto keep = [](TtsMetadata&) {};
  // Counting k from 0, the logit is -0.5 at frame 39 and 0.5 at frame 40, the first above the
  // default threshold. The total is that index plus the frames after it: 40 + 3 = 43, or 40 + 3 +
  // 2 = 45 with the extra ones. At a threshold of 0.5 only frame 41 is above, hence 41 + 3 = 44.
  // All totals stay under the text's budget, so it is the end of speech that stops each job.
  for (const Case& c : {
           Case{"short text: 3 after frame 40", kShortText, keep, 43},
           Case{"none after: frame 40 not played", kShortText,
                [](TtsMetadata& m) { m.frames_after_eos.short_frames = 0; }, 40},
           Case{"extra frames add on", kShortText,
                [](TtsMetadata& m) { m.frames_after_eos.extra = 2; }, 45},
           Case{"long text: 1 after", kLongText, keep, 41},
           Case{"a logit equal to the threshold is not the end", kShortText,
                [](TtsMetadata& m) { m.eos_threshold = 0.5f; }, 44},
       }) {
    SCOPED_TRACE(c.name);
    // Taken before the change and put back at the end of the pass, so the cases do not add up.
    LoadedVoicePack original = *pack;
    c.change(pack->metadata);
    FrameRecorder frames;
    auto spoken = speak(c.text, frames);
    ASSERT_TRUE(spoken) << spoken.error().display();
    EXPECT_EQ(frames.frames.size(), c.frames);
    for (const auto& frame : frames.frames)
      ASSERT_EQ(frame.size(), 1920u);
    pack = original;
  }
}

TEST_F(FixtureSynthesis, TheSinkStopsTheJobAtOnceWithSuccess) {
  FrameRecorder first(1);
  ASSERT_TRUE(speak(kShortText, first));
  EXPECT_EQ(first.frames.size(), 1u);

  // Three chunks of 41 frames each; stopping on the fifth frame of the second
  // never starts the third.
  const std::string text = sentence_of(30) + " " + sentence_of(30) + " " + sentence_of(30);
  // Two of these sentences together exceed 50 tokens, so each gets a chunk of its own. The counts
  // below depend on that split, so it is checked first.
  ASSERT_EQ(plan_chunks(text, pack->tokenizer, 50).size(), 3u);
  FrameRecorder second(41 + 5);
  ASSERT_TRUE(speak(text, second));
  EXPECT_EQ(second.frames.size(), 46u);

  FrameRecorder all;
  ASSERT_TRUE(speak(text, all));
  EXPECT_EQ(all.frames.size(), 3u * 41u);
}

TEST_F(FixtureSynthesis, AChunkWithNoCacheLeftIsSkippedAndTheNextIsSpoken) {
  // The cache holds 300 positions, the voice 8: 292 tokens leave none.
  const std::string text = sentence_of(300) + " " + std::string(kShortText);
  // One sentence stays one chunk even far above the limit of 50, which is how a chunk can outgrow
  // the cache at all.
  const auto chunks = plan_chunks(text, pack->tokenizer, 50);
  ASSERT_EQ(chunks.size(), 2u);
  const std::size_t tokens = tokens_of(chunks[0]);
  ASSERT_GE(tokens, 292u);

  vorma::testing::LogCapture logs;
  FrameRecorder frames;
  auto spoken = speak(text, frames);
  ASSERT_TRUE(spoken) << spoken.error().display();
  EXPECT_EQ(frames.frames.size(), 43u); // the short sentence alone
  EXPECT_TRUE(logs.contains(
      fmt::format("[tts] chunk has {} tokens (max 50), generation may skip words", tokens)));
  EXPECT_TRUE(logs.contains(
      fmt::format("[tts] chunk of {} tokens leaves no cache for audio, skipped", tokens)));
}

TEST_F(FixtureSynthesis, AChunkThatFillsTheCacheIsCutShort) {
  const std::string text = sentence_of(260);
  const std::size_t tokens = tokens_of(plan_chunks(text, pack->tokenizer, 50).at(0));
  // These bounds keep the case meaningful: above 252 tokens the cache runs out before frame 40 can
  // end the speech, and below 292 at least one frame still fits. A chunk of 261 tokens, for
  // example, leaves 300 - 8 - 261 = 31 frames.
  ASSERT_GT(tokens, 252u); // room for fewer than the 40 frames before the end of speech
  ASSERT_LT(tokens, 292u);

  vorma::testing::LogCapture logs;
  FrameRecorder frames;
  ASSERT_TRUE(speak(text, frames));
  EXPECT_EQ(frames.frames.size(), 300u - 8u - tokens);
  EXPECT_TRUE(logs.contains(
      fmt::format("[tts] chunk of {} tokens filled the flowlm cache, cut short", tokens)));
}

TEST_F(FixtureSynthesis, EachFrameCarriesTheJobsNoiseAndTheVoice) {
  // The fixture's latent is noise + 1.25 + the voice's first prompt value, and
  // its tone's amplitude follows the latent's mean.
  struct Case {
    std::string_view voice;
    float temperature;
    double voice_value;
  };
  for (const Case& c : {Case{"ash", 0.7f, 0.1}, Case{"birch", 0.7f, 0.3}, Case{"ash", 0.0f, 0.1}}) {
    SCOPED_TRACE(std::string(c.voice) + " " + std::to_string(c.temperature));
    auto voice = testing::load_fixture_pack(c.voice);
    ASSERT_TRUE(voice) << voice.error().display();
    voice->temperature = c.temperature;
    NoiseState noise{.state = voice->noise_seed};
    FrameRecorder frames(2);
    ASSERT_TRUE(synthesize(*voice, voice->voice, noise, kShortText, frames.sink(), buffers));
    ASSERT_EQ(frames.frames.size(), 2u);

    // Starts from state 0 while the job starts from the pack's seed, so the two agree only as long
    // as the fixture's seed is 0.
    NoiseState expected_noise;
    for (const auto& frame : frames.frames) {
      // One frame takes 32 draws, one per latent value, and the generator carries on into the next
      // frame. An extra or missing draw in the job would shift the second frame. At temperature 0
      // the mean is 0, leaving 1.25 + 0.1 = 1.35 for ash.
      const std::vector<float> draws = draw_noise(expected_noise, 32, c.temperature);
      const double mean = std::accumulate(draws.begin(), draws.end(), 0.0) / 32.0;
      EXPECT_NEAR(peak(frame), fixture_amplitude(mean + 1.25 + c.voice_value), 1e-4);
    }
  }
}

TEST_F(FixtureSynthesis, KeptCacheBuffersLeaveEveryFrameAsItWas) {
  FrameRecorder first;
  ASSERT_TRUE(speak(kLongText, first));
  // A chunk gives back the two buffers its session held.
  EXPECT_EQ(buffers.kept(), 2u);
  FrameRecorder again;
  ASSERT_TRUE(speak(kLongText, again));
  EXPECT_EQ(again.frames, first.frames);

  // Buffers full of what another voice's chunk could have left behind.
  CacheBuffers stale;
  const std::size_t size = Tensor::shape_element_count(pack->flow_lm.cache_dims);
  // Two buffers, because a session holds two: the cache it reads and the spare it writes. Both
  // therefore start out stale.
  for (float value : {3.5f, -1.0f})
    stale.give(std::vector<float>(size, value));
  NoiseState noise{.state = pack->noise_seed};
  FrameRecorder reused;
  ASSERT_TRUE(synthesize(*pack, pack->voice, noise, kLongText, reused.sink(), stale));
  EXPECT_EQ(reused.frames, first.frames);
}

TEST_F(FixtureSynthesis, FlowStepIntegratesTheVelocityFromTheNoise) {
  // The fixture's velocity is hidden + s + t with hidden 0.35 for ash: any
  // number of Euler steps from s = 0 to t = 1 adds 1.35; none adds nothing.
  const std::size_t tokens = 3;
  const std::size_t plane = 300 * 1024;
  // With two steps the velocity is 0.35 + 0 + 0.5 and then 0.35 + 0.5 + 1; half of each sums to
  // 0.425 + 0.925 = 1.35, the same as one full step of 0.35 + 0 + 1.
  for (const auto& [steps, added] : {std::pair{0u, 0.0f}, {1u, 1.35f}, {2u, 1.35f}}) {
    SCOPED_TRACE(steps);
    // The session holds a pointer to its models, so this copy has to outlive it.
    FlowLmModels models = pack->flow_lm;
    models.lsd_decode_steps_default = steps;
    // Four planes are two layers of two. The loop below spreads the voice's 8 positions over them,
    // the layout `initial_cache` builds.
    std::vector<float> cache(4 * plane, 0.0f);
    for (std::size_t p = 0; p < 4; ++p)
      std::copy_n(pack->voice.cache.begin() + static_cast<std::ptrdiff_t>(p * 8 * 1024), 8 * 1024,
                  cache.begin() + static_cast<std::ptrdiff_t>(p * plane));
    auto session = flowlm_prefill(models, std::move(cache), 8,
                                  std::vector<float>(tokens * 1024, 0.0f), tokens, {});
    ASSERT_TRUE(session) << session.error().display();
    EXPECT_EQ(session->offset, 8 + 3);

    std::vector<float> noise(32);
    for (std::size_t j = 0; j < noise.size(); ++j)
      noise[j] = static_cast<float>(j) / 8.0f - 2.0f;
    // The first frame has no latent before it, so the pack's `bos_emb` stands in as the previous
    // one.
    auto step = flow_step(*session, pack->bos_emb, noise);
    ASSERT_TRUE(step) << step.error().display();
    EXPECT_FLOAT_EQ(step->eos_logit, -39.5f);
    EXPECT_EQ(session->offset, 8 + 3 + 1);
    ASSERT_EQ(step->latent.size(), 32u);
    for (std::size_t j = 0; j < noise.size(); ++j)
      EXPECT_NEAR(step->latent[j], noise[j] + added, 1e-5) << j;
  }
}

TEST_F(FixtureSynthesis, ModelFaultsEndSynthesisWithTheirError) {
  struct Case {
    std::string_view variant;
    bool decoder;
    std::string_view error;
    std::size_t frames;
  };
  // The frame counts show how far a job gets: a bad audio output is refused before the sink sees
  // it, and a missing logit fails the step before the decoder has a latent to work on.
  for (const Case& c : {
           Case{"mimi_decoder_short_frame.onnx", true,
                "prediction failed: mimi frame has 1000 samples, want 1920", 0},
           Case{"mimi_decoder_int_audio.onnx", true,
                "prediction failed: output audio missing or wrong dtype", 0},
           // The frame is played before the state outputs are taken.
           Case{"mimi_decoder_no_frames_out.onnx", true,
                "prediction failed: mimi output frames_out missing", 1},
           Case{"flowlm_step_no_eos.onnx", false,
                "prediction failed: output eos_logit missing or empty", 0},
       }) {
    SCOPED_TRACE(c.variant);
    auto model = testing::fixture_variant(c.variant);
    ASSERT_TRUE(model) << model.error().display();
    LoadedVoicePack broken = *pack;
    (c.decoder ? broken.mimi_decoder : broken.flow_lm.flowlm_step) = *model;
    NoiseState noise;
    FrameRecorder frames;
    auto spoken = synthesize(broken, broken.voice, noise, kShortText, frames.sink(), buffers);
    ASSERT_FALSE(spoken);
    EXPECT_EQ(spoken.error().display(), c.error);
    EXPECT_EQ(frames.frames.size(), c.frames);
  }
}

TEST_F(FixtureSynthesis, InputFaultsAreInvalidInput) {
  NoiseState noise;
  FrameRecorder frames;
  auto blank = synthesize(*pack, pack->voice, noise, " \t\n ", frames.sink(), buffers);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().display(), "invalid input: text prompt cannot be empty");

  const std::uint32_t first = sentencepiece_encode(pack->tokenizer, kShortText).at(0);
  ASSERT_GT(first, 0u);
  // Valid ids run from 0 to rows - 1, so a table of `first` rows ends just before this token. The
  // assertion above makes sure the table still has at least one row.
  pack->text_emb_rows = first; // the first token is one row too far
  auto unknown = synthesize(*pack, pack->voice, noise, kShortText, frames.sink(), buffers);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().display(), fmt::format("invalid input: token {} out of vocab", first));
  EXPECT_TRUE(frames.frames.empty());
}

TEST_F(FixtureSynthesis, DecoderStateIsIntegerOnlyForTheExactDtypeInt64) {
  // The decoder declares "frames" as i64: any other spelling gives f32 zeros,
  // which the decoder refuses.
  pack->metadata.mimi_state_spec.at(1).dtype = "Int64";
  FrameRecorder frames;
  auto spoken = speak(kShortText, frames);
  ASSERT_FALSE(spoken);
  EXPECT_EQ(spoken.error().kind, InferenceErrorKind::InvalidInput);
  // The refusal comes on the decoder's first run, before any audio reaches the sink.
  EXPECT_TRUE(frames.frames.empty());
}

} // namespace
} // namespace vorma::inference::tts
