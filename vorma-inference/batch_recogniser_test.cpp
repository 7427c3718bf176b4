#include "vorma-inference/batch_recogniser.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "vorma-core/json.h"
#include "vorma-inference/testing/fixture_models.h"

namespace vorma::inference {
namespace {

using testing::fixture_model;

// The fixture packs read a plan from the audio: each 80 ms frame holds the
// value (slot * 5 + duration index) / 65536, slot 0 blank, slot s the token
// s - 1 (tests/fixtures/models_tdt.py).
class PlannedAudio {
public:
  explicit PlannedAudio(std::uint64_t samples) : samples_(samples, 0.0f) {}

  PlannedAudio& token(std::uint64_t frame, std::uint32_t id, std::uint32_t duration_index) {
    float value = static_cast<float>((id + 1) * 5 + duration_index) / 65536.0f;
    auto first = frame * kEncoderFrameSamples;
    for (auto i = first; i < first + kEncoderFrameSamples && i < samples_.size(); ++i) {
      samples_[i] = value;
    }
    return *this;
  }
  const std::vector<float>& samples() const { return samples_; }

private:
  std::vector<float> samples_;
};

TokenVocab read_vocab(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string text{std::istreambuf_iterator<char>(in), {}};
  TokenVocab vocab;
  vorma::Json json = vorma::Json::parse(text);
  for (const auto& [key, value] : json.items()) {
    vocab[std::stoi(key)] = value.get<std::string>();
  }
  return vocab;
}

TdtBatchModel load_pack(std::string_view pack, TdtConfig config = tdt_config_for(AsrVariant::V2)) {
  auto folder = fixture_model(pack);
  auto spec =
      std::get<TdtBatchSpec>(batch_model_for_tier(batch_bundle_files(folder, AsrVariant::V2)));
  std::vector<OnnxModel> sessions;
  for (const auto& file : spec.files.models()) {
    auto session = load_model({}, file);
    EXPECT_TRUE(session.has_value()) << file << ": " << session.error().display();
    sessions.push_back(std::move(*session));
  }
  return new_tdt_batch_model(sessions[0], sessions[1], sessions[2], sessions[3],
                             read_vocab(spec.files.vocab), std::move(config));
}

// CTC handles over stand-in sessions: the hook under test does the work.
CtcBatchModel stand_in_ctc(TokenVocab vocab = {}) {
  auto mel = load_model({}, fixture_model("batch_shape/mel_fixed_160000.onnx"));
  auto encoder = load_model({}, fixture_model("runtime/declared_dims.onnx"));
  EXPECT_TRUE(mel && encoder);
  return new_ctc_batch_model(*mel, *encoder, std::move(vocab));
}

BatchTranscript transcribe(const TdtBatchModel& model, const std::vector<float>& samples) {
  auto result = transcribe_windows(share_batch_model(model), samples);
  EXPECT_TRUE(result.has_value()) << result.error().message;
  return result.value_or(BatchTranscript{});
}

TEST(TranscribeWindows, SpellsTheFixtureUtterance) {
  // Durations decide the frames visited: frame 3's duration 2 skips the token
  // planned at frame 4; a duration-0 token is given once, then its blank moves on.
  PlannedAudio audio(20 * kEncoderFrameSamples);
  audio
      .token(2, 1, 1)  // "▁hello", on to frame 3
      .token(3, 2, 2)  // ",", on to frame 5
      .token(4, 11, 1) // never visited
      .token(5, 3, 0)  // "▁wor", stays; then blank -> frame 6
      .token(6, 4, 3)  // "ld", on to frame 9
      .token(9, 5, 1); // "."
  auto model = load_pack("tdt");
  auto transcript = transcribe(model, audio.samples());
  EXPECT_EQ(transcript.text, "hello, world.");
  EXPECT_EQ(transcript.token_ids, (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(transcript.token_frames, (std::vector<std::uint64_t>{2, 3, 5, 6, 9}));
  EXPECT_FALSE(transcript.ctc_log_probs.has_value());

  auto words = word_timings_from_tokens(
      transcript.token_ids,
      std::vector<std::uint64_t>{2 * kEncoderFrameMs, 3 * kEncoderFrameMs, 5 * kEncoderFrameMs,
                                 6 * kEncoderFrameMs, 9 * kEncoderFrameMs},
      10 * kEncoderFrameMs, model.vocab);
  EXPECT_EQ(words, (std::vector<WordTiming>{{"hello,", 160, 400}, {"world.", 400, 800}}));
}

TEST(TranscribeWindows, FeedsTargetLengthOnlyWhenTheDecoderDeclaresIt) {
  PlannedAudio audio(10 * kEncoderFrameSamples);
  audio.token(1, 6, 1).token(2, 7, 1).token(3, 8, 1).token(4, 9, 1);
  for (auto [pack, declared] : {std::pair{"tdt", true}, std::pair{"tdt_no_target_length", false}}) {
    SCOPED_TRACE(pack);
    auto model = load_pack(pack);
    EXPECT_EQ(model.decoder_has_target_length, declared);
    EXPECT_EQ(transcribe(model, audio.samples()).text, "how are you?");

    // Feeding it against the declaration fails the decoder's run.
    model.decoder_has_target_length = !declared;
    auto wrong = transcribe_windows(share_batch_model(model), audio.samples());
    ASSERT_FALSE(wrong.has_value());
    EXPECT_TRUE(wrong.error().message.starts_with("invalid input: ")) << wrong.error().message;
  }
}

TEST(TranscribeWindows, MovesOnAfterMoreThanMaxSymbolsAtOneFrame) {
  // This joint gives a duration-0 token again and again at its frame.
  PlannedAudio audio(8 * kEncoderFrameSamples);
  audio.token(2, 11, 0).token(3, 1, 1);
  auto transcript = transcribe(load_pack("tdt_repeating"), audio.samples());
  std::vector<std::uint32_t> ids(11, 11);
  ids.push_back(1);
  std::vector<std::uint64_t> frames(11, 2);
  frames.push_back(3);
  EXPECT_EQ(transcript.token_ids, ids);
  EXPECT_EQ(transcript.token_frames, frames);
}

TEST(TranscribeWindows, StopsAWindowAfterMaxTokens) {
  PlannedAudio audio(100 * kEncoderFrameSamples);
  for (std::uint32_t f = 0; f < 100; ++f)
    audio.token(f, 20 + f, 1);
  TdtConfig config = tdt_config_for(AsrVariant::V2);
  config.max_tokens = 40;
  auto transcript = transcribe(load_pack("tdt", config), audio.samples());
  ASSERT_EQ(transcript.token_ids.size(), 40u);
  EXPECT_EQ(transcript.token_ids.back(), 59u);
  EXPECT_EQ(transcript.token_frames.back(), 39u);
}

TEST(TranscribeWindows, ZeroFillsAFixedLengthPreprocessor) {
  PlannedAudio audio(6 * kEncoderFrameSamples);
  audio.token(1, 6, 1).token(4, 7, 1);
  auto transcript = transcribe(load_pack("tdt_fixed_window"), audio.samples());
  EXPECT_EQ(transcript.text, "how are");
  EXPECT_EQ(transcript.token_frames, (std::vector<std::uint64_t>{1, 4}));
}

TEST(TranscribeWindows, AudioShorterThanAFrameGivesAnEmptyTranscript) {
  auto model = load_pack("tdt");
  for (std::size_t samples : {0, 100}) {
    SCOPED_TRACE(samples);
    auto transcript = transcribe(model, std::vector<float>(samples, 0.5f));
    EXPECT_EQ(transcript.text, "");
    EXPECT_TRUE(transcript.token_ids.empty());
  }
}

TEST(BatchWindows, PlanCoversTheAudioWithSeamsInTheOverlaps) {
  EXPECT_TRUE(plan_batch_windows(0).empty());
  struct Case {
    std::uint64_t samples;
    std::size_t windows;
  };
  for (auto c : {Case{1, 1}, Case{240000, 1}, Case{240001, 2}, Case{444800, 2}, Case{444801, 3},
                 Case{16000 * 60, 5}}) {
    SCOPED_TRACE(c.samples);
    auto windows = plan_batch_windows(c.samples);
    ASSERT_EQ(windows.size(), c.windows);
    EXPECT_EQ(windows.front().keep_from_frame, 0u);
    EXPECT_EQ(windows.back().keep_to_frame, UINT64_MAX);
    EXPECT_EQ(windows.back().start_sample + windows.back().samples, c.samples);
    for (std::size_t k = 0; k < windows.size(); ++k) {
      EXPECT_EQ(windows[k].start_sample, k * 204800);
      EXPECT_EQ(windows[k].start_sample % kEncoderFrameSamples, 0u);
      if (k + 1 < windows.size()) {
        EXPECT_EQ(windows[k].samples, kBatchWindowSamples);
        // Each seam lies where both windows hold audio.
        EXPECT_EQ(windows[k].keep_to_frame, windows[k + 1].keep_from_frame);
        EXPECT_GT(windows[k].keep_to_frame * kEncoderFrameSamples, windows[k + 1].start_sample);
        EXPECT_LT(windows[k].keep_to_frame * kEncoderFrameSamples,
                  windows[k].start_sample + windows[k].samples);
      }
    }
  }
}

TEST(TranscribeWindows, StitchesLongAudioWithoutLosingOrRepeatingTokens) {
  // 40 s: three windows with seams at frames 173 and 333. Tokens every third
  // frame and on both sides of each seam.
  constexpr std::uint64_t frames = 500;
  PlannedAudio audio(frames * kEncoderFrameSamples);
  std::map<std::uint64_t, std::uint32_t> plan;
  for (std::uint64_t f = 0; f < frames; f += 3)
    plan[f] = 0;
  for (std::uint64_t f : {160, 172, 173, 174, 187, 320, 332, 333, 334, 347})
    plan[f] = 0;
  std::uint32_t id = 20;
  for (auto& [frame, token] : plan) {
    token = id++;
    audio.token(frame, token, 1);
  }
  ASSERT_LT(id, 1024u);
  auto model = load_pack("tdt");
  auto transcript = transcribe(model, audio.samples());
  std::vector<std::uint32_t> ids;
  std::vector<std::uint64_t> at;
  std::string text;
  for (auto [frame, token] : plan) {
    ids.push_back(token);
    at.push_back(frame);
    text += (text.empty() ? "t" : " t") + std::to_string(token);
  }
  EXPECT_EQ(transcript.token_ids, ids);
  EXPECT_EQ(transcript.token_frames, at);
  EXPECT_EQ(transcript.text, text);
}

TEST(TranscribeWindows, DecodesEachFrameOnceAndRunsTheDecoderOnlyForTokensItNeeds) {
  // 40 s, three windows starting at frames 0, 160 and 320, seams at 173 and
  // 333; a token (duration 1) at every fourth frame, a blank (on by one) at
  // the others, so every frame up to a window's end is visited once.
  constexpr std::uint64_t frames = 500;
  PlannedAudio audio(frames * kEncoderFrameSamples);
  std::vector<std::uint64_t> token_frames;
  std::vector<std::uint32_t> ids;
  for (std::uint64_t f = 1; f < frames; f += 4) {
    token_frames.push_back(f);
    ids.push_back(static_cast<std::uint32_t>(20 + ids.size()));
    audio.token(f, ids.back(), 1);
  }
  auto tokens_in = [&](std::uint64_t from, std::uint64_t to) {
    return static_cast<std::uint64_t>(
        std::ranges::count_if(token_frames, [&](std::uint64_t f) { return f >= from && f < to; }));
  };
  auto model = load_pack("tdt");
  auto transcript = transcribe(model, audio.samples());
  EXPECT_EQ(transcript.token_ids, ids);
  EXPECT_EQ(transcript.token_frames, token_frames);

  // Each window stops at its seam (the next window gives the tokens past
  // it); no window's last decoded frame holds a token, so every token
  // decoded is followed by a joint that needs the decoder to move on. The
  // decoder's start on the blank is run once for all windows.
  const std::uint64_t joint_runs = 173 + 173 + 180;
  const std::uint64_t decoder_runs =
      1 + tokens_in(0, 173) + tokens_in(160, 333) + tokens_in(320, 500);
  EXPECT_EQ(model.joint.run_count(), joint_runs);
  EXPECT_EQ(model.decoder.run_count(), decoder_runs);
  // Decoding every window to its end and starting each window's decoder
  // afresh would take more of both.
  EXPECT_LT(joint_runs, 188u + 188 + 180);
  EXPECT_LT(decoder_runs, 3 + tokens_in(0, 188) + tokens_in(160, 348) + tokens_in(320, 500));
  EXPECT_EQ(model.preprocessor.run_count(), 3u);
  EXPECT_EQ(model.encoder.run_count(), 3u);
}

TEST(TranscribeWindows, ReportsMalformedModelsAndMissingPieces) {
  PlannedAudio audio(5 * kEncoderFrameSamples);
  audio.token(1, 6, 1);
  {
    auto result =
        transcribe_windows(share_batch_model(load_pack("tdt_narrow_encoder")), audio.samples());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message,
              "encoder output expected f32 [1, 1024, T], got f32 [1, 16, 5]");
  }
  {
    TdtConfig config = tdt_config_for(AsrVariant::V2);
    config.durations = {0};
    auto result = transcribe_windows(share_batch_model(load_pack("tdt", config)), audio.samples());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "joint duration index 1 outside the 1 durations");
  }
  {
    // The joint's inputs in the encoder's place: its run is refused by name.
    auto model = load_pack("tdt");
    model.encoder = model.joint;
    auto result = transcribe_windows(share_batch_model(model), audio.samples());
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().message.starts_with("invalid input: ")) << result.error().message;
  }
  {
    CtcBatchModel ctc = stand_in_ctc();
    auto result = transcribe_windows(share_batch_model(ctc), audio.samples());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "CTC log-probabilities are not available");
  }
}

TEST(TranscribeWindows, FastTierDecodesAndKeepsTheCtcLogProbs) {
  // Vocabulary of 4 with blank last (id 3). Rows' best: 0 0 3 0 1 1 3 3 2.
  const std::vector<std::size_t> best{0, 0, 3, 0, 1, 1, 3, 3, 2};
  CtcLogProbs log_probs{best.size(), 4, {}};
  for (auto b : best) {
    for (std::size_t v = 0; v < 4; ++v)
      log_probs.values.push_back(v == b ? -0.1f : -5.0f);
  }
  CtcBatchModel ctc = stand_in_ctc({{0, "\xE2\x96\x81"
                                        "a"},
                                    {1, "b"},
                                    {2, "\xE2\x96\x81"
                                        "c"}});
  std::size_t seen = 0;
  ctc.log_probs = [&](const CtcBatchModel&, std::span<const float> samples) {
    seen = samples.size();
    return vorma::Result<CtcLogProbs>(log_probs);
  };
  std::vector<float> samples(3200, 0.0f);
  auto transcript = transcribe_windows(share_batch_model(ctc), samples);
  ASSERT_TRUE(transcript.has_value()) << transcript.error().message;
  EXPECT_EQ(seen, 3200u);
  EXPECT_EQ(transcript->token_ids, (std::vector<std::uint32_t>{0, 0, 1, 2}));
  EXPECT_EQ(transcript->token_frames, (std::vector<std::uint64_t>{0, 3, 4, 8}));
  EXPECT_EQ(transcript->text, "a ab c");
  ASSERT_TRUE(transcript->ctc_log_probs.has_value());
  EXPECT_EQ(transcript->ctc_log_probs->values, log_probs.values);

  ctc.log_probs = [](const CtcBatchModel&, std::span<const float>) -> vorma::Result<CtcLogProbs> {
    return vorma::fail("ctc broke");
  };
  EXPECT_EQ(transcribe_windows(share_batch_model(ctc), samples).error().message, "ctc broke");
}

} // namespace
} // namespace vorma::inference
