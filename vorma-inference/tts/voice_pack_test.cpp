/*
 * Builds voice packs on disk, damages them in chosen ways and checks what load_voice_pack returns
 * for each. The refusal table gives every row a fresh pack, applies the row's change, loads it and
 * compares the error text. Several rows plant two faults at once, so the message that comes back
 * also proves which check runs first. The remaining tests cover a cache axis the model leaves
 * open, the contents of a good load for two voices, and the session options with their thread
 * count.
 */
#include "vorma-inference/tts/voice_pack.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "vorma-inference/session_threads.h"
#include "vorma-inference/tts/testing/pack_fixture.h"
#include "vorma-inference/tts/testing/sentencepiece_proto.h"

namespace vorma::inference::tts {
namespace {

using testing::f16_tensor;
using testing::f32_tensor;
using ::testing::HasSubstr;
using testing::i64_tensor;
using testing::PackFixture;
using testing::SafetensorEntry;
using ::testing::StartsWith;
using testing::voice_tensors;

// Read from the pack's own metadata, so the row-count cases stay exactly one row off whatever
// vocabulary the fixture declares.
std::uint64_t vocab_size(const PackFixture& pack) {
  return pack.metadata()["vocab_size"].get<std::uint64_t>();
}

// constants.safetensors with `text_emb` [rows, 4] and `bos_emb` of `bos` values.
std::vector<SafetensorEntry> constants(std::uint64_t rows, std::uint64_t bos) {
  // Four columns are enough here: the case with 31 bos_emb values gets past the row check with
  // this width. The three axes of bos_emb likewise show that its element count is compared, not
  // its shape.
  return {f32_tensor("text_emb", {rows, 4}, std::vector<float>(rows * 4, 0.5f)),
          f32_tensor("bos_emb", {1, 1, bos}, std::vector<float>(bos, 0.0f))};
}

// The search resumes after the inserted text, so a replacement that itself contains the pattern
// cannot loop. The pattern must not be empty, because an empty one matches at every position.
std::string replace_all(std::string text, std::string_view from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// How much of the error text a case fixes. Prefix also demands that something follows the expected
// part, so a wrapped error with its reason missing still fails.
enum class Match { Whole, Prefix, Contains };

// One row of the refusal table: the change made to a good pack, the voice asked for, and the error
// that must come back.
struct LoadCase {
  std::string title;
  // Runs before the load and works on the files in the pack's folder. It may be left empty, in
  // which case the pack is loaded untouched and only the voice name is at fault.
  std::function<void(const PackFixture&)> setup;
  std::string voice;
  // "{dir}" stands for the pack's folder.
  std::string display;
  // Prefix and Contains where the rest is the runtime's or a reader's own text.
  Match match = Match::Whole;
};

// Makes the required cache 6 x 2 x 1000 x 1024 = 12288000 values. The metadata alone changes, so a
// case must also install a flowlm_step model of matching or deliberately different size.
void set_six_layers_of_1000(const PackFixture& pack) {
  pack.set_metadata("flowlm_layers", 6);
  pack.set_metadata("flowlm_cache_len", 1000);
}

// Where a row breaks two things, the expected message belongs to the earlier check. Reordering the
// steps of load_voice_pack therefore fails here even if each check still works by itself.
TEST(LoadVoicePack, EveryRefusalGivesItsMessageInLoadOrder) {
  const LoadCase cases[] = {
      {"no metadata", [](const PackFixture& p) { p.remove("metadata.json"); }, "ash",
       "model load failed: read {dir}/metadata.json: No such file or directory"},
      {"metadata breaking a rule",
       [](const PackFixture& p) { p.set_metadata("sample_rate", 4294967296); }, "ash",
       "model load failed: {dir}/metadata.json: model load failed: ", Match::Prefix},
      // The job allocates and samples by these figures, so they are refused
      // before any model opens rather than failing inside a synthesis.
      {"a negative default_temperature",
       [](const PackFixture& p) {
         p.set_metadata("default_temperature", -0.5);
         // With the model file gone as well, opening the model before checking the metadata would
         // report the missing file instead of the temperature.
         p.remove("flowlm_step.onnx");
       },
       "ash", "model load failed: default_temperature -0.5 is not a finite number of at least 0"},
      {"a cache of 2^40 positions",
       [](const PackFixture& p) {
         // Two layers x 2 x 2^40 x 1024 is 2^52 values, far over the limit but still within 64
         // bits. The next case, with 2^62 positions, needs 2^74, which is 0 modulo 2^64 and would
         // look tiny if the product wrapped.
         p.set_metadata("flowlm_cache_len", std::uint64_t{1} << 40);
         p.remove("flowlm_step.onnx");
       },
       "ash", "model load failed: flowlm cache and mimi state need more than 268435456 values"},
      {"a cache whose size runs past 64 bits",
       [](const PackFixture& p) { p.set_metadata("flowlm_cache_len", std::uint64_t{1} << 62); },
       "ash", "model load failed: flowlm cache and mimi state need more than 268435456 values"},
      {"a decoder state of 2^30 values",
       [](const PackFixture& p) {
         // 1024 x 1024 x 1024 is 1073741824 values, four times the limit of 268435456, so the
         // decoder state alone is enough to be refused.
         p.set_metadata("mimi_state_spec", OrderedJson::array({{{"name", "s"},
                                                                {"shape", {1024, 1024, 1024}},
                                                                {"dtype", "float32"}}}));
       },
       "ash", "model load failed: flowlm cache and mimi state need more than 268435456 values"},
      {"a decoder state whose axes overflow",
       [](const PackFixture& p) {
         // The axes multiply to 2^64, which wraps to 0 in 64 bits. A plain product would count
         // this state as empty and accept it.
         p.set_metadata(
             "mimi_state_spec",
             OrderedJson::array({{{"name", "s"},
                                  {"shape", {std::uint64_t{1} << 32, std::uint64_t{1} << 32}},
                                  {"dtype", "float32"}}}));
       },
       "ash", "model load failed: flowlm cache and mimi state need more than 268435456 values"},
      {"flowlm_step without a cache input, before any other model opens",
       [](const PackFixture& p) {
         p.use_model("flowlm_step", "flowlm_step_no_cache.onnx");
         // Either missing file would raise its own error if it were touched first, so the cache
         // message shows that flowlm_step is opened and checked ahead of both.
         p.remove("cond_prefill.onnx");
         p.remove("tokenizer.model");
       },
       "ash", "model load failed: flowlm_step has no cache input"},
      {"a cache one position short",
       [](const PackFixture& p) {
         set_six_layers_of_1000(p);
         // The model declares 6 x 2 x 1 x 999 x 16 x 64 = 12275712 values, one position of 12288
         // short of the metadata's figure.
         p.use_model("flowlm_step", "flowlm_step_cache_999.onnx");
       },
       "ash",
       "model load failed: flowlm_step cache is [6, 2, 1, 999, 16, 64], want 12288000 elements"},
      // The full cache passes; the fixture's two-layer voice is the next fault.
      {"a cache of 12288000 values",
       [](const PackFixture& p) {
         set_six_layers_of_1000(p);
         p.use_model("flowlm_step", "flowlm_step_cache_1000.onnx");
       },
       "ash", "model load failed: voice ash has 2 layers, want 6"},
      // 2 x 2 x 150 x 2048 is the fixture's declared count, so only the width fails.
      {"a transformer wider than a cache position",
       [](const PackFixture& p) {
         // Doubling the width while halving the length keeps the product at 1228800, the same as 2
         // x 2 x 300 x 1024, so the element count cannot catch this.
         p.set_metadata("transformer_dim", 2048);
         p.set_metadata("flowlm_cache_len", 150);
       },
       "ash", "model load failed: transformer_dim 2048 does not fit the cache layout of 1024"},
      {"cond_prefill missing, before the decoder",
       [](const PackFixture& p) {
         // Both files are missing, and the path in the message tells which was opened first. The
         // wording around it comes from the runtime, hence Contains.
         p.remove("cond_prefill.onnx");
         p.remove("mimi_decoder.onnx");
       },
       "ash", "{dir}/cond_prefill.onnx", Match::Contains},
      {"the decoder missing, before the tokenizer is read",
       [](const PackFixture& p) {
         p.remove("mimi_decoder.onnx");
         p.remove("tokenizer.model");
       },
       "ash", "{dir}/mimi_decoder.onnx", Match::Contains},
      {"no tokenizer", [](const PackFixture& p) { p.remove("tokenizer.model"); }, "ash",
       "model load failed: read {dir}/tokenizer.model: No such file or directory"},
      {"a tokenizer without pieces, before the constants are read",
       [](const PackFixture& p) {
         // An empty file is a valid protobuf message with no fields, so it parses and is refused
         // for having no pieces, unlike a missing file, which fails at the read.
         p.write_file("tokenizer.model", "");
         p.remove("constants.safetensors");
       },
       "ash", "model load failed: tokenizer.model has no pieces"},
      {"a tokenizer without the byte piece <0x7F>",
       [](const PackFixture& p) {
         std::vector<testing::ProtoPiece> pieces{{"<unk>", 0.0f, testing::kPieceUnknown},
                                                 {"\u2581", -1.0f}};
         testing::append_byte_pieces(pieces);
         // Takes out a single byte piece and leaves the others, so one gap is shown to be enough
         // for refusal.
         std::erase_if(pieces, [](const auto& piece) { return piece.text == "<0x7F>"; });
         p.write_file("tokenizer.model", testing::model_proto(pieces));
       },
       "ash", "model load failed: tokenizer lacks full byte-fallback coverage"},
      {"no constants", [](const PackFixture& p) { p.remove("constants.safetensors"); }, "ash",
       "model load failed: read {dir}/constants.safetensors: No such file or directory"},
      {"constants not in safetensors form",
       [](const PackFixture& p) { p.write_file("constants.safetensors", "not a tensor file"); },
       "ash", "model load failed: {dir}/constants.safetensors: model load failed: ", Match::Prefix},
      {"text_emb in F16",
       [](const PackFixture& p) {
         // The shape and value count agree and bos_emb is sound, leaving the element type as the
         // only fault in the file.
         p.write_constants({f16_tensor("text_emb", {2, 2}, {0, 0, 0, 0}),
                            f32_tensor("bos_emb", {32}, std::vector<float>(32))});
       },
       "ash",
       "model load failed: {dir}/constants.safetensors: model load failed: tensor text_emb: F16, "
       "want F32"},
      {"text_emb with three axes",
       [](const PackFixture& p) {
         // 4 x 2 x 3 matches the 24 values, so the tensor itself is well formed and only its
         // number of axes is wrong.
         p.write_constants({f32_tensor("text_emb", {4, 2, 3}, std::vector<float>(24)),
                            f32_tensor("bos_emb", {32}, std::vector<float>(32))});
       },
       "ash",
       "model load failed: {dir}/constants.safetensors: model load failed: text_emb shape "
       "[4, 2, 3], want [vocab, dim]"},
      {"no bos_emb",
       [](const PackFixture& p) {
         // Two rows do not match the vocabulary either, but both tensors are read before rows are
         // compared with the metadata, so the missing tensor is reported.
         p.write_constants({f32_tensor("text_emb", {2, 2}, std::vector<float>(4))});
       },
       "ash",
       "model load failed: {dir}/constants.safetensors: model load failed: tensor bos_emb: no "
       "tensor named `bos_emb`"},
      {"a voice name that leaves voices/",
       [](const PackFixture& p) {
         // Puts a good voice file exactly where voices/../ash.safetensors leads. Without the name
         // check this load would succeed rather than fail on a missing file.
         std::filesystem::copy_file(p.voice_file("ash"), p.file("ash.safetensors"));
       },
       "../ash", "model load failed: voice name ../ash is not a file name"},
      {"a voice without a file",
       {},
       "rowan",
       "model load failed: read {dir}/voices/rowan.safetensors: No such file or directory"},
      {"text_emb with one row too many",
       [](const PackFixture& p) { p.write_constants(constants(vocab_size(p) + 1, 32)); }, "ash",
       "model load failed: pack metadata and assets disagree"},
      {"the voice is checked before the rows",
       [](const PackFixture& p) {
         // The surplus row would give the \"disagree\" error, but the voice with its empty offset
         // is read before that comparison and wins.
         p.write_constants(constants(vocab_size(p) + 1, 32));
         p.write_voice(
             "ash", {f32_tensor("cache", {2, 2, 1, 0, 16, 64}, {}), i64_tensor("offset", {0}, {})});
       },
       "ash",
       "model load failed: {dir}/voices/ash.safetensors: model load failed: voice offset empty"},
      {"bos_emb of 31 values",
       [](const PackFixture& p) { p.write_constants(constants(vocab_size(p), 31)); }, "ash",
       "model load failed: bos_emb has 31 elements, want latent_dim 32"},
      {"the rows are checked before bos_emb",
       [](const PackFixture& p) { p.write_constants(constants(vocab_size(p) + 1, 31)); }, "ash",
       "model load failed: pack metadata and assets disagree"},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.title);
    PackFixture pack;
    // Calling an empty std::function throws, so rows without a setup must be skipped here.
    if (c.setup) c.setup(pack);
    auto loaded = load_voice_pack(pack.dir(), c.voice);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().kind, InferenceErrorKind::ModelLoad);
    const std::string display = loaded.error().display();
    // The folder is known only once the fixture exists, so the table carries a placeholder that is
    // filled in for each case.
    const std::string want = replace_all(c.display, "{dir}", pack.dir().string());
    switch (c.match) {
    case Match::Whole: EXPECT_EQ(display, want); break;
    case Match::Prefix:
      EXPECT_THAT(display, StartsWith(want));
      EXPECT_GT(display.size(), want.size());
      break;
    case Match::Contains: EXPECT_THAT(display, HasSubstr(want)); break;
    }
  }
}

// An open axis is reported as a negative number. It must count as a mismatch and not as a size
// that could be made to fit.
TEST(LoadVoicePack, AFreeCacheAxisNeverFits) {
  PackFixture pack;
  pack.use_model("flowlm_step", "flowlm_step_free_dim.onnx");
  // Opens the same model directly to learn how the runtime reports its axes, so the expected
  // message needs no fixed text for the open one.
  auto model = build_session({}, pack.file("flowlm_step.onnx"));
  ASSERT_TRUE(model.has_value()) << model.error().display();
  const std::vector<std::int64_t> dims = model->input("cache")->dims;
  // Guards the premise: if no axis were open, the test would only repeat the ordinary size
  // mismatch.
  ASSERT_TRUE(std::ranges::any_of(dims, [](std::int64_t dim) { return dim < 0; }));

  auto loaded = load_voice_pack(pack.dir(), "ash");
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().display(), "model load failed: flowlm_step cache is " +
                                          shape_text(dims) + ", want 1228800 elements");
}

TEST(LoadVoicePack, LoadsTheFixturePackWithTheNamedVoice) {
  PackFixture pack;
  const auto metadata = read_tts_metadata(pack.file("metadata.json"));
  ASSERT_TRUE(metadata.has_value()) << metadata.error().display();
  // The two voices differ in their first cache value, which is how the check further down tells
  // that the named voice was loaded and not the other.
  for (const auto& [voice, value] : {std::pair{"ash", 0.1f}, std::pair{"birch", 0.3f}}) {
    SCOPED_TRACE(voice);
    auto loaded = load_voice_pack(pack.dir(), voice);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
    const LoadedVoicePack& p = *loaded;
    EXPECT_EQ(p.metadata, *metadata);
    EXPECT_EQ(p.temperature, metadata->default_temperature);
    EXPECT_EQ(p.temperature, 0.7f);
    EXPECT_EQ(p.noise_seed, 0u);

    const std::uint64_t rows = metadata->vocab_size;
    EXPECT_EQ(p.text_emb_rows, rows);
    EXPECT_EQ(p.text_emb_columns, 1024u);
    ASSERT_EQ(p.text_emb.size(), rows * 1024);
    // With 1024 columns, index 1024 is the first value of row 1. This and the last value would
    // both be wrong if rows were shifted or columns and rows were swapped.
    EXPECT_EQ(p.text_emb[1024], 1.0f / float(rows)); // row r holds r / vocab_size
    EXPECT_EQ(p.text_emb.back(), float(rows - 1) / float(rows));
    EXPECT_EQ(p.bos_emb, std::vector<float>(32, 0.0f));
    EXPECT_EQ(p.tokenizer.pieces.size(), rows);

    EXPECT_EQ(p.voice.offset, 8);
    EXPECT_EQ(p.voice.layers, 2u);
    // 2 layers x 2 x 8 prompt positions x 1024 is 32768 floats: only the prompt's positions, not
    // the 300 the model's cache has room for.
    ASSERT_EQ(p.voice.cache.size(), 2u * 2 * 8 * 1024);
    EXPECT_EQ(p.voice.cache.front(), value);

    EXPECT_EQ(p.flow_lm.cache_dims, (std::vector<std::int64_t>{2, 2, 1, 300, 16, 64}));
    EXPECT_EQ(p.flow_lm.latent_dim, 32u);
    EXPECT_EQ(p.flow_lm.transformer_dim, 1024u);
    EXPECT_EQ(p.flow_lm.lsd_decode_steps_default, 2u);
    // The models share one type, so the compiler would not notice two of them exchanged; the file
    // names do.
    EXPECT_EQ(p.flow_lm.cond_prefill.path().filename(), "cond_prefill.onnx");
    EXPECT_EQ(p.flow_lm.flowlm_step.path().filename(), "flowlm_step.onnx");
    EXPECT_EQ(p.flow_lm.flow_step.path().filename(), "flow_step.onnx");
    EXPECT_EQ(p.mimi_decoder.path().filename(), "mimi_decoder.onnx");
    EXPECT_TRUE(p.flow_lm.flowlm_step.has_input("cache"));
  }
}

TEST(LoadVoicePack, OpensModelsWithEveryOptimisationAndNoRetry) {
  const SessionOptions options = voice_pack_session_options();
  // Derived from the cores of the machine running the test, so it holds on any host; the rule
  // itself is pinned by the next test.
  EXPECT_EQ(options.intra_threads, synthesis_threads(available_cores()));
  EXPECT_FALSE(options.spin_between_runs);
  EXPECT_TRUE(options.concurrent_runs);
  EXPECT_EQ(options.optimization_level, 4); // the runtime's "all", not index 3
  EXPECT_FALSE(options.retry_without_optimization);
  EXPECT_TRUE(options.cross_session_batching);
}

// Halving rounds down, then the result is held within 1 to 4: 0 and 1 cores give 0 and are raised
// to 1, 7 gives 3, and 15 gives 7, cut to 4.
TEST(LoadVoicePack, GivesSessionsHalfTheCoresUpToFour) {
  for (const auto& [cores, threads] :
       std::initializer_list<std::pair<std::uint64_t, std::uint64_t>>{
           {0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {7, 3}, {8, 4}, {15, 4}, {64, 4}}) {
    SCOPED_TRACE(cores);
    EXPECT_EQ(synthesis_threads(cores), threads);
  }
}

} // namespace
} // namespace vorma::inference::tts
