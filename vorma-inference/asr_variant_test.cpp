/*
 * Checks the tier texts, the folder choice, the bundle files with their constants, and the shape
 * and sharing of loaded models. The first three groups work on plain values and made-up paths that
 * need not exist. The last two open fixture ONNX models, because window shape and session identity
 * come from real sessions. The table-driven tests name each row through SCOPED_TRACE, so a failure
 * tells which case broke.
 */
#include "vorma-inference/asr_variant.h"

#include <gtest/gtest.h>

#include "vorma-inference/testing/fixture_models.h"

namespace vorma::inference {
namespace {

using testing::fixture_model;

TEST(AsrVariant, TextsRoundTripAndOtherTextsAreNone) {
  for (auto v : {AsrVariant::V2, AsrVariant::Fast, AsrVariant::V3}) {
    EXPECT_EQ(parse_asr_variant(asr_variant_text(v)), v);
  }
  // Pinned because the tier is stored as its number; reordering the enum would change what stored
  // values mean.
  EXPECT_EQ(static_cast<int>(AsrVariant::Fast), 1);
  EXPECT_EQ(parse_asr_variant("V2"), std::nullopt);
}

TEST(ResolveAsrVariant, PicksEachTiersFolders) {
  // Each key has its own folder, so a mix-up shows in the result; `vad` belongs to no tier and
  // must pass through.
  const ModelPaths all{
      {"asr", "/m/asr"},      {"asrMultilingual", "/m/asr-ml"},      {"ctcVocab", "/m/ctc"},
      {"nemotron", "/m/nem"}, {"nemotronMultilingual", "/m/nem-ml"}, {"eou", "/m/eou"},
      {"vad", "/m/vad"}};
  struct Case {
    const char* name;
    ModelPaths installed;
    const char* tier;
    std::optional<ModelPaths> expected;
  };
  // Rows such as v3 with only the English packs install folders the tier must not fall back on. In
  // the fast row without `eou`, `asr` becomes /m/ctc, `nemotron` is removed and nothing takes its
  // place, so the answer is none.
  const Case cases[] = {
      {"nothing installed", {}, "v2", std::nullopt},
      {"v2 drops the multilingual keys", all, "v2",
       ModelPaths{
           {"asr", "/m/asr"}, {"ctcVocab", "/m/ctc"}, {"nemotron", "/m/nem"}, {"vad", "/m/vad"}}},
      {"unknown text is v2",
       {{"asr", "/m/asr"}, {"nemotron", "/m/nem"}, {"eou", "/m/eou"}},
       "v9",
       ModelPaths{{"asr", "/m/asr"}, {"nemotron", "/m/nem"}}},
      {"v3 uses the multilingual packs", all, "v3",
       ModelPaths{{"asr", "/m/asr-ml"},
                  {"ctcVocab", "/m/ctc"},
                  {"nemotron", "/m/nem-ml"},
                  {"vad", "/m/vad"}}},
      {"v3 with only the English packs",
       {{"asr", "/m/asr"}, {"nemotron", "/m/nem"}},
       "v3",
       std::nullopt},
      {"fast uses the CTC pack and the EOU preview",
       {{"ctcVocab", "/m/ctc"}, {"eou", "/m/eou"}},
       "fast",
       ModelPaths{{"asr", "/m/ctc"}, {"ctcVocab", "/m/ctc"}, {"nemotron", "/m/eou"}}},
      {"fast without eou, even with nemotron",
       {{"ctcVocab", "/m/ctc"}, {"nemotron", "/m/nem"}, {"asr", "/m/asr"}},
       "fast",
       std::nullopt},
      {"fast without ctcVocab", {{"asr", "/m/asr"}, {"eou", "/m/eou"}}, "fast", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolve_asr_variant(c.installed, c.tier), c.expected);
  }
}

TEST(BatchBundle, FilesAndConstantsPerTier) {
  auto v3 = batch_model_for_tier(batch_bundle_files("/p", AsrVariant::V3));
  // Refers into `v3`, which therefore has to stay a named variable.
  const auto& tdt = std::get<TdtBatchSpec>(v3);
  EXPECT_EQ(tdt.files.models(), (std::vector<std::filesystem::path>{
                                    "/p/preprocessor.int8.onnx", "/p/encoder.int8.onnx",
                                    "/p/decoder.int8.onnx", "/p/joint_decision.int8.onnx"}));
  EXPECT_EQ(tdt.files.vocab, "/p/vocab.json");
  EXPECT_EQ(tdt.config.blank_id, 8192);
  EXPECT_EQ(std::get<TdtBatchSpec>(batch_model_for_tier(batch_bundle_files("/p", AsrVariant::V2)))
                .config.blank_id,
            1024);
  const TdtConfig c = tdt.config;
  EXPECT_EQ(c.durations, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(c.duration_bin_count, c.durations.size());
  EXPECT_EQ(std::tuple(c.max_symbols_per_frame, c.max_tokens, c.decoder_layers, c.decoder_hidden,
                       c.encoder_hidden),
            std::tuple(10u, 150u, 2u, 640u, 1024u));

  auto fast = batch_model_for_tier(batch_bundle_files("/p", AsrVariant::Fast));
  const auto& ctc = std::get<CtcBatchSpec>(fast);
  EXPECT_EQ(ctc.files.models(), (std::vector<std::filesystem::path>{"/p/mel_spectrogram.int8.onnx",
                                                                    "/p/audio_encoder.int8.onnx"}));
  EXPECT_EQ(ctc.files.vocab, "/p/vocab.json");
}

TEST(CtcBatchShape, WindowFromTheMelModelsAudioSignal) {
  auto load = [](const char* file) {
    auto model = load_model({}, fixture_model(file));
    EXPECT_TRUE(model.has_value()) << file;
    return *model;
  };
  auto dynamic_encoder = load("runtime/declared_dims.onnx"); // mel [batch, 80, frames]
  auto no_mel_encoder = load("vad/silero_vad.onnx");
  struct Case {
    const char* mel_model;
    std::uint64_t window;
    bool fixed;
  };
  // Only the first model fixes the window. The others keep the default for different reasons: too
  // few dimensions, no such input, and a free dimension.
  for (auto c : {Case{"batch_shape/mel_fixed_160000.onnx", 160000, true},
                 Case{"batch_shape/mel_one_dimension.onnx", 240000, false},
                 Case{"runtime/declared_dims.onnx", 240000, false},    // no audio_signal
                 Case{"tdt/preprocessor.int8.onnx", 240000, false}}) { // free dimension
    SCOPED_TRACE(c.mel_model);
    auto shape = new_ctc_batch_shape(load(c.mel_model), dynamic_encoder);
    EXPECT_EQ(shape.window_samples, c.window);
    EXPECT_EQ(shape.window_fixed, c.fixed);
    // The bucket is not read from the models, and the encoder is the same in every row, so neither
    // of these two may vary with the mel model.
    EXPECT_EQ(shape.mel_bucket, 100u);
    EXPECT_TRUE(shape.encoder_dynamic);
  }
  // Here the model with a mel input sits in the mel slot and the result is still false: only the
  // encoder argument decides.
  EXPECT_FALSE(new_ctc_batch_shape(dynamic_encoder, no_mel_encoder).encoder_dynamic);
}

TEST(BatchHandles, ClonesShareSessionsAndCopyTheVocabulary) {
  auto mel = load_model({}, fixture_model("batch_shape/mel_fixed_160000.onnx"));
  auto encoder = load_model({}, fixture_model("runtime/declared_dims.onnx"));
  ASSERT_TRUE(mel && encoder);
  // The models are passed as copies, so `encoder` still holds its session for the comparison
  // below.
  auto handles = share_batch_model(new_ctc_batch_model(*mel, *encoder, {{0, "a"}}));
  auto clone = clone_model_handles(handles);
  ASSERT_NE(clone.ctc(), nullptr);
  EXPECT_EQ(clone.tdt(), nullptr);
  EXPECT_TRUE(clone.ctc()->audio_encoder.same_session(*encoder));
  EXPECT_TRUE(clone.ctc()->shape.window_fixed);
  EXPECT_EQ(clone.vocab(), (TokenVocab{{0, "a"}}));
  // Equal contents at a different address show that the clone has its own vocabulary, while the
  // session above is shared.
  EXPECT_NE(&clone.vocab(), &handles.vocab());
}

} // namespace
} // namespace vorma::inference
