/*
 * Checks the aligner, the span scorer and both spotting entry points on small made-up matrices
 * whose best placements can be worked out by hand. Matrix starts from one very low log-probability
 * and raises chosen cells, so the expected frames and means follow from those cells alone. Most
 * spotting tests go through spot, which adds the shared fixture tokenizer, and term_with_ids,
 * which stores token ids so that the tokenizer is not consulted. Two parameterised suites cover
 * the frame ranges of dp_score and the threshold arithmetic of spot_terms, and a counting callback
 * shows when the model step runs.
 */
#include "vorma-inference/vocab/term_spotter.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/source_tree.h"

namespace vorma::inference::vocab {
namespace {

using Tokens = std::vector<std::uint32_t>;
constexpr float kNegInf = -std::numeric_limits<float>::infinity();

// A frames x vocab matrix filled with one log-probability, with single cells set.
struct Matrix {
  CtcLogProbs m;
  Matrix(std::size_t frames, std::size_t vocab, float fill) {
    m.frames = frames;
    m.vocab_size = vocab;
    // Values lie frame by frame, vocab entries to a frame, and fill the matrix exactly, so the
    // spotter's usable frame count equals frames.
    m.values.assign(frames * vocab, fill);
  }
  Matrix& set(std::size_t frame, std::uint32_t token, float value) {
    // The index is not checked: frame and token must lie inside the sizes given to the
    // constructor. Returning the matrix lets calls be chained.
    m.values[frame * m.vocab_size + token] = value;
    return *this;
  }
  // Sets these tokens to `value` on every frame.
  Matrix& tokens_everywhere(const Tokens& tokens, float value) {
    for (std::size_t f = 0; f < m.frames; ++f)
      for (auto t : tokens)
        set(f, t, value);
    return *this;
  }
};

// As the ids are stored, the text matters only for the minimum length check and for recognising
// the detection.
VocabularyTerm term_with_ids(std::string text, Tokens ctc_ids) {
  VocabularyTerm term;
  term.text = std::move(text);
  term.ctc_token_ids = std::move(ctc_ids);
  return term;
}

const BpeTokenizer& fixture_tokenizer() {
  // Loaded once, on first use. If loading fails, the test that came first reports it, and the
  // tests go on with an empty tokenizer.
  static const BpeTokenizer tokenizer = [] {
    auto loaded =
        load_bpe_tokenizer(vorma::testing::source_tree_path("vorma-inference/vocab/testdata"));
    EXPECT_TRUE(loaded);
    return loaded ? std::move(*loaded) : BpeTokenizer{};
  }();
  return tokenizer;
}

SpotResult spot(const Matrix& matrix, std::vector<VocabularyTerm> terms,
                std::optional<float> threshold = std::nullopt) {
  // The matrix is copied into the call, so a test can still compare its own copy with the one
  // handed back.
  return spot_terms(matrix.m, terms, fixture_tokenizer(), threshold);
}

// --- dp_align / dp_score ---------------------------------------------------------------

TEST(DpAlign, PlacesTokensOnIncreasingFramesOneEach) {
  // Token 1 is likely at frame 4, token 2 at frame 7; elsewhere both are very unlikely.
  Matrix matrix(10, 4, -30.0f);
  matrix.set(4, 1, -1.0f).set(7, 2, -2.0f);
  const Tokens tokens = {1, 2};
  const DpMatrices d = dp_align(matrix.m, 0, 10, tokens);
  ASSERT_EQ(d.rows, 11u);
  ASSERT_EQ(d.cols, 3u);
  for (std::size_t g = 0; g <= 10; ++g)
    EXPECT_EQ(d.s(g, 0), 0.0f);
  EXPECT_EQ(d.s(1, 2), kUnreachableScore); // two tokens cannot fit in one frame
  // Token 1 at frame 4 gives -1 and token 2 at frame 7 adds -2. Placing token 2 at frame 8 or 9
  // would total -31, so rows 9 and 10 carry the placement at 7 forward.
  EXPECT_FLOAT_EQ(d.s(10, 2), -3.0f);
  EXPECT_EQ(d.p(10, 2), 7u);
  EXPECT_EQ(d.q(10, 2), 8u);
  for (std::size_t g = 1; g <= 10; ++g)
    EXPECT_GE(d.s(g, 2), d.s(g - 1, 2)) << g; // never decreases
}

TEST(DpAlign, UnreachableIdBlocksEveryLaterColumn) {
  Matrix matrix(8, 4, -1.0f);
  // Ids 0 to 3 exist here, so 4 is the first one past the vocabulary; 0x80000000 is the first id
  // refused whatever the vocabulary size.
  for (const Tokens& tokens : {Tokens{1, 4, 2}, Tokens{1, 0x80000000u, 2}}) {
    const DpMatrices d = dp_align(matrix.m, 0, 8, tokens);
    for (std::size_t g = 0; g <= 8; ++g) {
      EXPECT_EQ(d.s(g, 2), kUnreachableScore);
      // Token 2 is valid, but it can only build on the blocked column. The marker plus -1 rounds
      // back to the marker, so exact equality holds.
      EXPECT_EQ(d.s(g, 3), kUnreachableScore);
    }
    // The column before the bad id is unaffected: token 1 is placed at frame 0 for -1 and stays
    // there.
    EXPECT_FLOAT_EQ(d.s(8, 1), -1.0f);
  }
}

TEST(DpAlign, NanLogProbabilityDoesNotPoisonTheColumn) {
  Matrix matrix(5, 3, -2.0f);
  matrix.set(0, 1, std::nanf(""));
  const Tokens tokens = {1};
  const DpMatrices d = dp_align(matrix.m, 0, 5, tokens);
  // Frame 0 offers only NaN, so nothing is placed in row 1. Frame 1 then gives 0 - 2 = -2, and the
  // equal totals of later frames do not move the placement.
  EXPECT_EQ(d.s(1, 1), kUnreachableScore);
  EXPECT_FLOAT_EQ(d.s(5, 1), -2.0f);
  EXPECT_EQ(d.p(5, 1), 1u);
}

TEST(DpAlign, WildcardTakesAFrameAtNoCost) {
  Matrix matrix(8, 4, -50.0f);
  matrix.set(2, 1, -1.0f).set(4, 2, -1.0f);
  const Tokens tokens = {1, kWildcardToken, 2};
  const DpMatrices d = dp_align(matrix.m, 0, 8, tokens);
  // Token 1 takes frame 2, the wildcard frame 3 and token 2 frame 4: -1 + 0 - 1 = -2.
  EXPECT_FLOAT_EQ(d.s(8, 3), -2.0f);
  EXPECT_EQ(d.p(8, 3), 4u);
  // With only one frame between them the wildcard still needs its own frame.
  Matrix tight(8, 4, -50.0f);
  tight.set(2, 1, -1.0f).set(3, 2, -1.0f);
  // Frames 2 and 3 leave no room for the wildcard, so one real token has to take a -50 cell and
  // the best total is -51.
  EXPECT_LT(dp_align(tight.m, 0, 8, tokens).s(8, 3), -2.0f);
}

// One call of dp_score and its result. Expected frames count from the start of the matrix, not of
// the range, and name becomes part of the test's name, so it must be unique and alphanumeric.
struct ScoreCase {
  const char* name;
  Tokens tokens;
  std::uint32_t start;
  std::int32_t end;
  DpSpan expected;
};

class DpScore : public ::testing::TestWithParam<ScoreCase> {};

// 20 frames, vocab 4: token 1 likely at frames 4 and 12, token 2 at frame 7 and 15.
Matrix score_matrix() {
  Matrix matrix(20, 4, -20.0f);
  matrix.set(4, 1, -1.0f).set(7, 2, -3.0f).set(12, 1, -2.0f).set(15, 2, -2.0f);
  return matrix;
}

TEST_P(DpScore, GivesSpanAndMeanScore) {
  const auto& c = GetParam();
  const DpSpan got = dp_score(score_matrix().m, c.tokens, c.start, c.end);
  EXPECT_EQ(got.start_frame, c.expected.start_frame);
  EXPECT_EQ(got.end_frame, c.expected.end_frame);
  // The lowest finite float and minus infinity are neighbours, and EXPECT_FLOAT_EQ accepts values
  // a few steps apart, so only an exact comparison tells an empty span from an unreachable one.
  if (std::isinf(c.expected.score)) {
    EXPECT_EQ(got.score, c.expected.score);
  } else {
    EXPECT_FLOAT_EQ(got.score, c.expected.score);
  }
}

// With the end at 10, token 2 must use frame 7: (-1 - 3) / 2 = -2. From frame 5 on, token 1 has to
// use frame 12: (-2 - 2) / 2 = -2. Two wildcards starting at frame 3 first fit on frames 3 and 4,
// and the first best row wins, so the span is 4 to 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, DpScore,
    ::testing::Values(
        // Frames 4 and 15: -1 + -2.
        ScoreCase{"WholeMatrix", {1, 2}, 0, 20, {15, 16, -1.5f}},
        ScoreCase{"SpanLimitsPlacement", {1, 2}, 0, 10, {7, 8, -2.0f}},
        ScoreCase{"LaterStart", {1, 2}, 5, 20, {15, 16, -2.0f}},
        ScoreCase{"EndClippedToMatrix", {1, 2}, 10, 500, {15, 16, -2.0f}},
        ScoreCase{"StartAfterEnd", {1, 2}, 10, 5, {10, 10, kNegInf}},
        ScoreCase{"NegativeEnd", {1}, 0, -3, {0, 0, kNegInf}},
        ScoreCase{"FewerFramesThanTokens", {1, 2, 1}, 10, 12, {10, 10, kNegInf}},
        ScoreCase{"NoTokens", {}, 3, 9, {3, 3, kNegInf}},
        ScoreCase{"StartBeyondMatrix", {1}, 25, 30, {25, 25, kNegInf}},
        // The wildcard is not counted in the mean.
        ScoreCase{"WildcardNotCounted", {1, kWildcardToken, 2}, 0, 20, {15, 16, -1.5f}},
        // All wildcards: the total stays undivided.
        ScoreCase{"OnlyWildcards", {kWildcardToken, kWildcardToken}, 3, 8, {4, 5, 0.0f}},
        // Nothing reachable: row 0 (placement 0), the marker value divided like any score.
        ScoreCase{"Unreachable", {1, 9}, 2, 20, {2, 2, kUnreachableScore / 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- spot_terms -------------------------------------------------------------------------

TEST(SpotTerms, UniformEvidenceBelowThresholdGivesNothing) {
  Matrix matrix(50, 8, -40.0f);
  // The best mean is -20. Three tokens earn no relief, so the cutoff is -15 and nothing passes.
  matrix.tokens_everywhere({1, 2, 3}, -20.0f);
  const auto result = spot(matrix, {term_with_ids("Ada", {1, 2, 3})});
  EXPECT_TRUE(result.detections.empty());
}

TEST(SpotTerms, EarliestPlacementIsNeverBeaten) {
  Matrix matrix(50, 8, -40.0f);
  matrix.tokens_everywhere({1, 2, 3}, -10.0f);
  const auto result = spot(matrix, {term_with_ids("Ada", {1, 2, 3})});
  ASSERT_EQ(result.detections.size(), 1u);
  const Detection& d = result.detections[0];
  EXPECT_EQ(d.term.text, "Ada");
  EXPECT_EQ(d.frame_count, 50u);
  // The tokens first fit on frames 0, 1 and 2 for a total of -30. Every later placement only ties
  // with that, and a tie does not move a real token, so the last token stays at frame 2.
  EXPECT_EQ(d.start_frame, 2u);
  EXPECT_EQ(d.end_frame, 3u);
  EXPECT_DOUBLE_EQ(d.start_seconds, 2 * 0.08);
  EXPECT_DOUBLE_EQ(d.end_seconds, 3 * 0.08);
  EXPECT_FLOAT_EQ(d.score, -10.0f);
  EXPECT_EQ(result.frame_count, 50u);
  EXPECT_DOUBLE_EQ(result.seconds_per_frame, 0.08);
  EXPECT_EQ(result.log_probs.values, matrix.m.values); // handed back
}

TEST(SpotTerms, DetectionSitsAtTheLastTokensFrame) {
  Matrix matrix(30, 5, -30.0f);
  matrix.set(5, 1, -0.5f).set(9, 2, -0.25f).set(12, 3, -0.75f);
  const auto result = spot(matrix, {term_with_ids("Zanzibar", {1, 2, 3})});
  ASSERT_EQ(result.detections.size(), 1u);
  // The span covers the last token alone; frames 5 and 9 show only in the score, (-0.5 - 0.25 -
  // 0.75) / 3 = -0.5.
  EXPECT_EQ(result.detections[0].start_frame, 12u);
  EXPECT_EQ(result.detections[0].end_frame, 13u);
  EXPECT_FLOAT_EQ(result.detections[0].score, -0.5f);
}

// A term whose tokens all score per_token on every frame, so its mean is per_token wherever it is
// placed.
struct ThresholdCase {
  const char* name;
  std::size_t token_count;
  float per_token;
  std::optional<float> threshold;
  bool detected;
};

class SpotThreshold : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(SpotThreshold, RelievesLongTerms) {
  const auto& c = GetParam();
  Tokens tokens;
  // Ids start at 1 and must stay below the 8 columns of the matrix, as set does not check them;
  // the longest case uses 1 to 5.
  for (std::uint32_t t = 1; t <= c.token_count; ++t)
    tokens.push_back(t);
  Matrix matrix(40, 8, -60.0f);
  matrix.tokens_everywhere(tokens, c.per_token);
  const auto result = spot(matrix, {term_with_ids("term", tokens)}, c.threshold);
  EXPECT_EQ(result.detections.size(), c.detected ? 1u : 0u);
}

// The cases sit on the cutoff and just below it; a mean equal to the cutoff counts. Relief applies
// to a given threshold too: five tokens at -19 are cut off at -21. These sums and quotients are
// exact in float, so the equal cases do not depend on rounding.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpotThreshold,
    ::testing::Values(ThresholdCase{"ThreeTokensAtDefault", 3, -15.0f, std::nullopt, true},
                      ThresholdCase{"ThreeTokensBelowDefault", 3, -15.5f, std::nullopt, false},
                      ThresholdCase{"FourTokensRelievedByOne", 4, -16.0f, std::nullopt, true},
                      ThresholdCase{"FourTokensBelow", 4, -16.5f, std::nullopt, false},
                      ThresholdCase{"FiveTokensAtMinus17", 5, -17.0f, std::nullopt, true},
                      ThresholdCase{"FiveTokensBelowMinus17", 5, -17.5f, std::nullopt, false},
                      ThresholdCase{"GivenThreshold", 3, -19.0f, -19.0f, true},
                      ThresholdCase{"GivenThresholdRelieved", 5, -21.0f, -19.0f, true},
                      ThresholdCase{"GivenStricterThreshold", 3, -10.5f, -10.0f, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpotTerms, TokenBeyondTheVocabularyIsNeverDetected) {
  Matrix matrix(20, 8, -1.0f);
  // With 8 columns, id 8 is one too high and id 7 is the last valid one, so the pair pins the
  // bound from both sides.
  EXPECT_TRUE(spot(matrix, {term_with_ids("Ada", {1, 8, 2})}).detections.empty());
  EXPECT_EQ(spot(matrix, {term_with_ids("Ada", {1, 7, 2})}).detections.size(), 1u);
}

TEST(SpotTerms, SkipsShortTermsAndTermsThatDoNotFit) {
  Matrix matrix(6, 8, -1.0f);
  VocabularyTerm no_tokens;
  no_tokens.text = "Bob";
  // An empty list still counts as stored, so the text "Bob" is not passed to the tokenizer and the
  // term is skipped.
  no_tokens.ctc_token_ids = Tokens{}; // stored but empty
  // "Al" has two characters, and "Longer" needs seven frames where the matrix has six. The two
  // terms left are reported in the order given.
  const auto result = spot(matrix, {term_with_ids("Al", {1, 2}), term_with_ids("Ada", {1, 2}),
                                    term_with_ids("Ελλάδα", {1, 2, 3}),
                                    term_with_ids("Longer", {1, 2, 3, 4, 5, 6, 7}), no_tokens});
  ASSERT_EQ(result.detections.size(), 2u);
  EXPECT_EQ(result.detections[0].term.text, "Ada");
  EXPECT_EQ(result.detections[1].term.text, "Ελλάδα"); // counted in characters, not bytes
}

TEST(SpotTerms, TokensFromCtcIdsThenRecogniserIdsThenTokenizer) {
  // Fixture tokenizer: "hello world" is [30, 31]. Column 40 and 41 are the stored ids.
  Matrix matrix(20, 52, -40.0f);
  matrix.set(3, 30, -1.0f).set(6, 31, -1.0f);   // the tokenizer's ids
  matrix.set(10, 40, -1.0f).set(11, 41, -1.0f); // stored CTC ids
  matrix.set(15, 44, -1.0f).set(17, 45, -1.0f); // stored recogniser ids

  VocabularyTerm both;
  both.text = "hello world";
  both.token_ids = Tokens{44, 45};
  both.ctc_token_ids = Tokens{40, 41};
  // Each copy drops the source used before it, so the next one in line has to supply the tokens.
  VocabularyTerm recogniser_only = both;
  recogniser_only.ctc_token_ids.reset();
  VocabularyTerm text_only = recogniser_only;
  text_only.token_ids.reset();

  // Each id pair is likely in its own stretch of frames, so the end frame tells which source was
  // used: 11 + 1, 17 + 1 or 6 + 1.
  for (const auto& [term, end_frame] :
       {std::pair{both, 12u}, std::pair{recogniser_only, 18u}, std::pair{text_only, 7u}}) {
    const auto result = spot(matrix, {term});
    ASSERT_EQ(result.detections.size(), 1u);
    EXPECT_EQ(result.detections[0].end_frame, end_frame);
    EXPECT_FLOAT_EQ(result.detections[0].score, -1.0f);
  }
}

TEST(SpotTerms, EmptyMatrixAndLogLine) {
  // Created before both spot calls, whose log lines are read back below.
  vorma::testing::LogCapture logs;
  Matrix matrix(50, 8, -40.0f);
  matrix.tokens_everywhere({1, 2, 3}, -10.0f);
  // Only "Ada" is found: "Al" is too short and "Bea" scores -40. The log line still counts all
  // three terms.
  spot(matrix,
       {term_with_ids("Ada", {1, 2, 3}), term_with_ids("Al", {1}), term_with_ids("Bea", {4})});
  const auto empty = spot(Matrix(0, 8, 0.0f), {term_with_ids("Ada", {1, 2, 3})});
  EXPECT_TRUE(empty.detections.empty());
  EXPECT_EQ(empty.frame_count, 0u);

  std::vector<std::string> lines;
  // Filtering by target keeps lines logged under other targets out of the count.
  for (const auto& line : logs.lines())
    if (line.target == "vorma_inference::vocab::spotter") lines.push_back(line.message);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[vocab] spotter: 3 term(s) \u2192 1 detection(s) over 50 frame(s)");
  EXPECT_EQ(lines[1], "[vocab] spotter: 1 term(s) \u2192 0 detection(s) over 0 frame(s)");
}

// --- ctc_windowed_spot ---------------------------------------------------------------------

TEST(CtcWindowedSpot, RunsTheModelsOnlyWithAudioAndTerms) {
  int runs = 0;
  const CtcLogProbsSource source = [&](std::span<const float> audio) -> vorma::Result<CtcLogProbs> {
    ++runs;
    // One frame per sample, so the 30 samples below give a matrix of 30 frames.
    Matrix matrix(audio.size(), 8, -40.0f);
    matrix.tokens_everywhere({1, 2, 3}, -10.0f);
    return matrix.m;
  };
  const std::vector<float> audio(30, 0.0f);
  const std::vector<VocabularyTerm> terms = {term_with_ids("Ada", {1, 2, 3})};

  auto no_audio = ctc_windowed_spot({}, terms, fixture_tokenizer(), std::nullopt, source);
  ASSERT_TRUE(no_audio);
  EXPECT_TRUE(no_audio->detections.empty());
  // A run of the spotter would report 0.08 here; 0 shows that the early return was taken.
  EXPECT_EQ(no_audio->seconds_per_frame, 0.0);
  EXPECT_EQ(no_audio->frame_count, 0u);
  auto no_terms = ctc_windowed_spot(audio, {}, fixture_tokenizer(), std::nullopt, source);
  ASSERT_TRUE(no_terms);
  // Checked after both calls, so it covers missing audio and missing terms together.
  EXPECT_EQ(runs, 0);

  auto found = ctc_windowed_spot(audio, terms, fixture_tokenizer(), std::nullopt, source);
  ASSERT_TRUE(found);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(found->frame_count, 30u);
  EXPECT_EQ(found->detections.size(), 1u);
}

TEST(CtcWindowedSpot, PassesTheModelErrorOn) {
  const CtcLogProbsSource failing = [](std::span<const float>) -> vorma::Result<CtcLogProbs> {
    return vorma::fail("mel output missing 'mel'");
  };
  // Audio and terms must both be present, or the early return would give a successful empty result
  // and the callback would not run.
  const std::vector<float> audio(16, 0.0f);
  const std::vector<VocabularyTerm> terms = {term_with_ids("Ada", {1})};
  auto result = ctc_windowed_spot(audio, terms, fixture_tokenizer(), std::nullopt, failing);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "mel output missing 'mel'");
}

} // namespace
} // namespace vorma::inference::vocab
