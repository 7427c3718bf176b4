/*
 * Loads fixture packs through the bundle loaders and checks the resulting models, vocabulary,
 * metadata, log lines and error texts. Tests that need a damaged pack work on a PackCopy,
 * overwrite one file there and then call the same loader, so the fixtures stay intact. The
 * vocabulary and metadata parsers are also driven directly by tables of cases. Metadata cases are
 * mostly made from one valid JSON text, which two small helpers extend or edit, so each failure
 * comes from a single change.
 */
#include "vorma-inference/preview_bundle.h"

#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "vorma-core/testing/log_capture.h"
#include "vorma-inference/preview_nemotron.h"
#include "vorma-inference/testing/fixture_models.h"

namespace vorma::inference {
namespace {

namespace fs = std::filesystem;
using testing::fixture_model;

// A private copy of a fixture pack that a test may break.
class PackCopy {
public:
  // The random number in the folder name keeps copies from different tests or processes apart. A
  // failed copy throws here, so a test does not go on with a partial pack.
  explicit PackCopy(std::string_view pack) {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("vorma-preview-" + std::to_string(rd()));
    fs::copy(fixture_model(pack), dir_, fs::copy_options::recursive);
  }
  // The error_code overload reports a failed removal through `ec` instead of throwing out of the
  // destructor, which would end the whole test program.
  ~PackCopy() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const fs::path& dir() const { return dir_; }
  // Replaces the whole file if it exists. The temporary stream closes at the end of the statement,
  // so the text is on disk before the test calls a loader; binary mode keeps line endings as
  // given.
  void write(std::string_view file, std::string_view text) const {
    std::ofstream(dir_ / file, std::ios::binary) << text;
  }

private:
  fs::path dir_;
};

// Holds the twelve required fields and none of the optional ones. The tests edit this text by
// exact match, spacing included, and rely on the closing brace being its last character.
constexpr std::string_view kEnglishMetadata = R"({
  "sample_rate": 16000, "mel_features": 8, "chunk_mel_frames": 16, "pre_encode_cache": 4,
  "total_mel_frames": 20, "vocab_size": 8, "blank_idx": 8, "encoder_dim": 9,
  "decoder_hidden": 4, "decoder_layers": 1, "cache_channel_shape": [1, 2, 4],
  "cache_time_shape": [1, 2, 3]})";

TEST(PreviewBundleLoad, EouPackLoadsItsThreeFilesAndVocabulary) {
  vorma::testing::LogCapture logs;
  auto bundle = load_preview_bundle(PreviewKind::Eou, fixture_model("eou"));
  ASSERT_TRUE(bundle) << bundle.error().message;
  const auto& eou = std::get<EouBundle>(*bundle);
  EXPECT_EQ(eou.streaming_encoder.path().filename(), "streaming_encoder.int8.onnx");
  EXPECT_EQ(eou.decoder.path().filename(), "decoder.int8.onnx");
  EXPECT_EQ(eou.joint.path().filename(), "joint_decision.int8.onnx");
  // The piece starts with U+2581 in UTF-8, the word-start mark. The literal is split because the
  // "f" of "fox" is a hex digit and would otherwise be read as part of the \x81 escape.
  EXPECT_EQ(eou.vocab->at(3), "\xE2\x96\x81"
                              "fox");
  for (auto file : kEouFiles)
    EXPECT_TRUE(logs.contains(fmt::format("[TIMING] eou {} load complete in ", file))) << file;

  // A copy of the bundle shares the sessions.
  PreviewBundle copy = *bundle;
  EXPECT_TRUE(std::get<EouBundle>(copy).decoder.same_session(eou.decoder));
}

TEST(PreviewBundleLoad, NemotronPackReadsMetadataWithDefaults) {
  auto bundle = load_preview_bundle(PreviewKind::Nemotron, fixture_model("nemotron"));
  ASSERT_TRUE(bundle) << bundle.error().message;
  const auto& nemotron = std::get<NemotronBundle>(*bundle);
  EXPECT_EQ(nemotron.config->chunk_mel_frames, 16u);
  EXPECT_EQ(nemotron.config->blank_idx, 8);
  EXPECT_EQ(nemotron.config->cache_channel_shape, (std::vector<std::uint64_t>{1, 2, 4}));
  // The last three fields are absent from this pack's metadata, so they must keep the struct's
  // defaults: no prompt id and empty containers.
  EXPECT_FALSE(nemotron.config->default_prompt_id);
  EXPECT_TRUE(nemotron.config->prompt_dictionary.empty());
  EXPECT_TRUE(nemotron.config->lang_tag_token_ids.empty());
  EXPECT_EQ(nemotron.preprocessor.path().filename(), "preprocessor.int8.onnx");
  EXPECT_EQ(nemotron.vocab->size(), 8u);

  // The second pack sets all three optional fields, which shows that they are read and not just
  // left at their defaults.
  auto multilingual =
      load_preview_bundle(PreviewKind::Nemotron, fixture_model("nemotron_multilingual"));
  ASSERT_TRUE(multilingual) << multilingual.error().message;
  const auto& config = *std::get<NemotronBundle>(*multilingual).config;
  EXPECT_EQ(config.default_prompt_id, 8);
  EXPECT_EQ(config.prompt_dictionary.at("pnc"), 8);
  EXPECT_EQ(config.lang_tag_token_ids, (std::vector<std::int32_t>{6, 7}));
}

// Calls the timed wrapper and looks for both of its log lines; the duration after "complete in "
// varies, so the match stops before it.
TEST(PreviewBundleLoad, TimedLoadLogsAroundTheLoad) {
  vorma::testing::LogCapture logs;
  auto bundle = load_preview_timed(fixture_model("nemotron"), PreviewKind::Nemotron);
  ASSERT_TRUE(bundle) << bundle.error().message;
  EXPECT_TRUE(logs.contains("[TIMING] streaming preview load starting"));
  EXPECT_TRUE(logs.contains("[TIMING] streaming preview load complete in "));
}

TEST(PreviewBundleLoad, MissingFoldersAndMarkerFiles) {
  EXPECT_EQ(load_preview_bundle(PreviewKind::Eou, std::nullopt).error().message,
            "no EOU preview bundle dir supplied");
  EXPECT_EQ(load_preview_bundle(PreviewKind::Nemotron, std::nullopt).error().message,
            "no Nemotron preview bundle dir supplied");

  // Each kind checks its own marker file before loading anything.
  vorma::testing::LogCapture logs;
  // The folder exists and holds a valid bundle of the other kind, so the error must come from the
  // missing marker file and not from a missing folder.
  auto nemotron_dir = fixture_model("nemotron");
  EXPECT_EQ(load_preview_bundle(PreviewKind::Eou, nemotron_dir).error().message,
            "no EOU preview bundle at " + nemotron_dir.string());
  auto eou_dir = fixture_model("eou");
  EXPECT_EQ(load_preview_bundle(PreviewKind::Nemotron, eou_dir).error().message,
            "no Nemotron preview bundle at " + eou_dir.string());
  EXPECT_FALSE(logs.contains("model load starting"));
}

// Only the second of the three files is broken. Its error must be returned even though the files
// before and after it load.
TEST(PreviewBundleLoad, CorruptDecoderNamesTheFileEvenWhenTheOthersLoaded) {
  PackCopy pack("eou");
  pack.write("decoder.int8.onnx", "not a model");
  vorma::testing::LogCapture logs;
  auto bundle = load_preview_bundle(PreviewKind::Eou, pack.dir());
  ASSERT_FALSE(bundle);
  EXPECT_TRUE(bundle.error().message.starts_with("eou decoder.int8.onnx: "))
      << bundle.error().message;
  // The builder's text comes without a kind prefix; the caller adds it once.
  EXPECT_EQ(bundle.error().message.find("model load failed"), std::string::npos);
  // The success lines of the first and third file show that a failing load does not cut the others
  // short.
  EXPECT_TRUE(logs.contains("[TIMING] eou streaming_encoder.int8.onnx load complete in "));
  EXPECT_TRUE(logs.contains("[TIMING] eou joint_decision.int8.onnx load complete in "));
}

TEST(PreviewBundleLoad, BadSideFilesAreNamed) {
  {
    PackCopy pack("eou");
    // The first key is valid, so the error must name "abc", the key that failed, behind the prefix
    // for the side file.
    pack.write("vocab.json", R"({"1": "a", "abc": "b"})");
    EXPECT_EQ(load_preview_bundle(PreviewKind::Eou, pack.dir()).error().message,
              "EOU vocab.json: vocab id parse abc: invalid digit found in string");
  }
  {
    PackCopy pack("nemotron");
    // This is well-formed JSON but an array, and the vocabulary must be an object, so it counts as
    // a parse error.
    pack.write("tokenizer.json", "[1, 2]");
    EXPECT_TRUE(load_preview_bundle(PreviewKind::Nemotron, pack.dir())
                    .error()
                    .message.starts_with("Nemotron tokenizer.json: vocab json parse: "));
  }
  {
    PackCopy pack("nemotron");
    std::string text(kEnglishMetadata);
    // The 16 characters are the key, its value, the comma and the space after it. Removing them
    // all leaves valid JSON, so the missing field is the only thing wrong.
    text.replace(text.find("\"blank_idx\": 8, "), 16, "");
    pack.write("metadata.json", text);
    EXPECT_EQ(load_preview_bundle(PreviewKind::Nemotron, pack.dir()).error().message,
              "Nemotron metadata.json: parse metadata.json: missing field `blank_idx`");
  }
}

TEST(PreviewBundleLoad, PunctuationListFollowsTheVocabulary) {
  {
    auto bundle = load_nemotron_preview(fixture_model("nemotron"));
    ASSERT_TRUE(bundle) << bundle.error().message;
    auto decoder = new_nemotron_stream(*bundle);
    using Entry = std::pair<std::int32_t, float>;
    // Pairs of token id and bonus in ascending id order. The ids depend on the fixture's
    // tokenizer, so changing that file changes this list.
    EXPECT_EQ(decoder.punctuation,
              (std::vector<Entry>{{3, 1.0f}, {5, 1.0f}, {6, 1.0f}, {7, 1.0f}}));
  }
  {
    PackCopy pack("nemotron");
    // Five entries, of which the pieces at ids 3, 5 and 7 are punctuation. "<unk>" and "hi" must
    // not be counted, hence a size of 3.
    pack.write("tokenizer.json", R"({"0": "<unk>", "1": "hi", "3": ",", "5": ".", "7": "!"})");
    auto bundle = load_nemotron_preview(pack.dir());
    ASSERT_TRUE(bundle) << bundle.error().message;
    EXPECT_EQ(new_nemotron_stream(*bundle).punctuation.size(), 3u);
  }
  {
    // A prompted bundle gets no punctuation bonus.
    auto bundle = load_nemotron_preview(fixture_model("nemotron_multilingual"));
    ASSERT_TRUE(bundle) << bundle.error().message;
    EXPECT_TRUE(new_nemotron_stream(*bundle).punctuation.empty());
  }
}

// --- vocabulary files ----------------------------------------------------------

struct VocabCase {
  // `entry` decides which way a case is checked: when it is set the file must parse and hold that
  // id and piece, and `error` is ignored.
  std::string_view json;
  std::optional<std::pair<std::int32_t, std::string_view>> entry; // expected, when it parses
  std::string_view error;                                         // expected, else
};

class TokenVocabFile : public ::testing::TestWithParam<VocabCase> {};

// Goes through a real file because the parser takes a path. The pack copy merely supplies a folder
// that is cleaned up. Errors are compared as prefixes, since the JSON library words the rest of a
// syntax error.
TEST_P(TokenVocabFile, ParsesIdsStrictly) {
  const auto& c = GetParam();
  PackCopy pack("eou");
  pack.write("vocab.json", c.json);
  auto vocab = read_token_vocab(pack.dir() / "vocab.json");
  if (c.entry) {
    ASSERT_TRUE(vocab) << vocab.error().message;
    ASSERT_TRUE(vocab->contains(c.entry->first));
    EXPECT_EQ(vocab->at(c.entry->first), c.entry->second);
  } else {
    ASSERT_FALSE(vocab);
    EXPECT_TRUE(vocab.error().message.starts_with(c.error)) << vocab.error().message;
  }
}

// The number cases sit on both sides of the signed 32-bit limits: -2147483648 and 2147483647
// parse, one step further out fails. The key " 1" gives two spaces in its message, one from the
// format and one from the key. The last two cases are a piece that is not a string and an object
// left unclosed.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenVocabFile,
    ::testing::Values(
        VocabCase{R"({"+5": "a"})", std::pair{5, "a"}, ""},
        VocabCase{R"({"-3": "a"})", std::pair{-3, "a"}, ""},
        VocabCase{R"({"-2147483648": "low"})", std::pair{INT32_MIN, "low"}, ""},
        VocabCase{R"({"2147483647": "high"})", std::pair{INT32_MAX, "high"}, ""},
        VocabCase{R"({"1": "first", "1": "second"})", std::pair{1, "second"}, ""},
        VocabCase{R"({"2147483648": "a"})", std::nullopt,
                  "vocab id parse 2147483648: number too large to fit in target type"},
        VocabCase{R"({"-2147483649": "a"})", std::nullopt,
                  "vocab id parse -2147483649: number too small to fit in target type"},
        VocabCase{R"({"1.5": "a"})", std::nullopt,
                  "vocab id parse 1.5: invalid digit found in string"},
        VocabCase{R"({" 1": "a"})", std::nullopt,
                  "vocab id parse  1: invalid digit found in string"},
        VocabCase{R"({"": "a"})", std::nullopt,
                  "vocab id parse : cannot parse integer from empty string"},
        VocabCase{R"({"1": 7})", std::nullopt, "vocab json parse: "},
        VocabCase{R"({"1": "a")", std::nullopt, "vocab json parse: "}));

// The path is part of the message, and the system's reason after it is left unchecked because its
// wording differs between platforms.
TEST(TokenVocabFile, MissingFileIsAReadError) {
  auto vocab = read_token_vocab("/nonexistent/vocab.json");
  ASSERT_FALSE(vocab);
  EXPECT_TRUE(vocab.error().message.starts_with("read /nonexistent/vocab.json: "));
}

// "." is stored under 2 and 5, and the lower id must win; a piece that is not in the vocabulary
// gives no id.
TEST(TokenVocabFile, PieceIdFindsTheFirstEntry) {
  TokenVocab vocab{{2, "."}, {5, "."}, {7, "?"}};
  EXPECT_EQ(piece_id(vocab, "."), 2);
  EXPECT_EQ(piece_id(vocab, "!"), std::nullopt);
}

// --- metadata ------------------------------------------------------------------

struct MetadataCase {
  // Becomes the end of the test's name, so it must be unique in the table and use only letters,
  // digits and underscores.
  std::string name;
  std::string text;
  std::string_view error; // empty: parses
};

// Inserts `extra` just before the closing brace, so it must bring its own leading comma, as in `,
// "vocab_size": 9`.
std::string with(std::string_view extra) {
  std::string text(kEnglishMetadata);
  text.insert(text.size() - 1, extra);
  return text;
}

// Changes the first match only. If `from` does not occur, find returns npos and replace throws
// std::out_of_range, so a stale case cannot quietly test the unedited text.
std::string replacing(std::string_view from, std::string_view to) {
  std::string text(kEnglishMetadata);
  text.replace(text.find(from), from.size(), to);
  return text;
}

class NemotronMetadata : public ::testing::TestWithParam<MetadataCase> {};

// An empty `error` means the text must parse; otherwise the message must start with it.
TEST_P(NemotronMetadata, ParsesOrFails) {
  const auto& c = GetParam();
  auto config = parse_nemotron_config(c.text);
  if (c.error.empty()) {
    EXPECT_TRUE(config) << config.error().message;
  } else {
    ASSERT_FALSE(config);
    EXPECT_TRUE(config.error().message.starts_with(c.error)) << config.error().message;
  }
}

// "duplicate" works because the base text already has vocab_size. 2147483648 is one above what the
// signed blank_idx can hold, while a chunk of 0 fits its type and is still refused. Whitespace
// after the object is accepted but other text is not, and that error is the JSON library's own.
// "short_array" reports the number of elements it found, 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, NemotronMetadata,
    ::testing::Values(
        MetadataCase{"required_only", std::string(kEnglishMetadata), ""},
        MetadataCase{"unknown_key_ignored", with(R"(, "model_name": "x")"), ""},
        MetadataCase{"null_prompt", with(R"(, "default_prompt_id": null)"), ""},
        MetadataCase{"trailing_space", std::string(kEnglishMetadata) + " \n", ""},
        MetadataCase{"array_form",
                     "[16000, 8, 16, 4, 20, 8, 8, 9, 4, 1, [1, 2, 4], [1, 2, 3], 5, {}, [6]]", ""},
        MetadataCase{"missing", replacing("\"sample_rate\": 16000, ", ""),
                     "missing field `sample_rate`"},
        MetadataCase{"duplicate", with(R"(, "vocab_size": 9)"), "duplicate field `vocab_size`"},
        MetadataCase{"negative_unsigned", replacing("\"vocab_size\": 8", "\"vocab_size\": -8"),
                     "invalid value for field `vocab_size`"},
        MetadataCase{"fraction", replacing("\"vocab_size\": 8", "\"vocab_size\": 8.5"),
                     "invalid value for field `vocab_size`"},
        MetadataCase{"blank_out_of_range",
                     replacing("\"blank_idx\": 8", "\"blank_idx\": 2147483648"),
                     "invalid value for field `blank_idx`"},
        MetadataCase{"zero_chunk", replacing("\"chunk_mel_frames\": 16", "\"chunk_mel_frames\": 0"),
                     "invalid value for field `chunk_mel_frames`"},
        MetadataCase{"bad_shape", replacing("[1, 2, 4]", "[1, -2, 4]"),
                     "invalid value for field `cache_channel_shape`"},
        MetadataCase{"trailing_text", std::string(kEnglishMetadata) + " x", "[json.exception"},
        MetadataCase{"short_array", "[16000, 8]", "invalid length 2"}),
    [](const auto& info) { return info.param.name; });

// Values are matched by position alone: the fifth, 20, is total_mel_frames and the thirteenth, 5,
// is default_prompt_id. Reordering the struct's fields would therefore change this format.
TEST(NemotronMetadata, ArrayFormFillsFieldsInDeclarationOrder) {
  auto config =
      parse_nemotron_config("[16000, 8, 16, 4, 20, 8, 8, 9, 4, 1, [1, 2, 4], [1, 2, 3], 5, "
                            "{\"pnc\": 5}, [6, 7]]");
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_EQ(config->total_mel_frames, 20u);
  EXPECT_EQ(config->cache_time_shape, (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(config->default_prompt_id, 5);
  EXPECT_EQ(config->prompt_dictionary.at("pnc"), 5);
  EXPECT_EQ(config->lang_tag_token_ids, (std::vector<std::int32_t>{6, 7}));
  // The defaulted operator== compares every field, so a field the clone forgets shows up here if
  // its value differs from the default.
  EXPECT_EQ(clone_nemotron_config(*config), *config);
}

} // namespace
} // namespace vorma::inference
