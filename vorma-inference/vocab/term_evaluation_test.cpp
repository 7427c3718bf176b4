/*
 * Checks the scores, messages and bookkeeping of evaluate_term against a small matrix whose cells
 * are planted by hand, so expected scores can be worked out on paper. Each test plants
 * log-probabilities, builds a context that borrows the matrix, runs one or more candidates through
 * and reads the results. Those land in the fixture's accepted list and counters, which grow across
 * calls until a test clears them. The head start and the frame window are also checked on their
 * own, as both feed the final score.
 */
#include "vorma-inference/vocab/term_evaluation.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "vorma-inference/testing/fixture_models.h"

namespace vorma::inference::vocab {
namespace {

constexpr std::uint32_t W = kWildcardToken;
// "▁zan", "zi", "ba" of the fixture bundle's tokenizer.
const std::vector<std::uint32_t> kZanzibar{11, 12, 13};

// 40 frames of 16 tokens at -20, with chosen cells planted.
struct Matrix {
  CtcLogProbs lp{40, 16, std::vector<float>(40 * 16, -20.0f)};
  // No bounds check: frame must stay below 40 and token below 16, or the write leaves the buffer.
  // Returning the matrix lets calls be chained.
  Matrix& plant(std::size_t frame, std::uint32_t token, float value) {
    lp.values[frame * 16 + token] = value;
    return *this;
  }
  // The term's tokens on consecutive frames from `frame`.
  Matrix& plant_all(std::size_t frame, const std::vector<std::uint32_t>& tokens, float value) {
    // A wildcard is skipped without using up a frame, so the real tokens stay on neighbouring
    // frames.
    for (std::uint32_t t : tokens)
      if (t != W) plant(frame++, t, value);
    return *this;
  }
};

class TermEvaluation : public ::testing::Test {
protected:
  // A failed ASSERT here keeps the test body from running, so no test scores with an empty
  // tokenizer.
  void SetUp() override {
    auto loaded = load_bpe_tokenizer(testing::fixture_model("ctc"));
    ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
    tokenizer = std::move(*loaded);
    auto ids = bpe_encode(tokenizer, "sansibar");
    sansibar.assign(ids.begin(), ids.end());
    // The cases plant values on these ids. Checking them here makes a changed fixture tokenizer
    // fail at this line instead of as a puzzling score difference later.
    ASSERT_EQ(sansibar, (std::vector<std::uint32_t>{1, 7, 10, 7, 4, 14}));
  }

  // Candidate over 1.0 s to 1.5 s: frames 7 to 25 with the pad of 6.
  VocabCandidate candidate(std::vector<std::uint32_t> tokens = kZanzibar,
                           std::string original = "sansibar", std::size_t words = 1) {
    return {original, "Zanzibar", std::move(tokens), {0}, words, 1.0, 1.5, 0.8f};
  }

  // The result points into the matrix and the fixture's tokenizer, so the matrix must outlive the
  // call it is used in. Words and detections stay empty; the judgement is exercised from the
  // candidate's own times and tokens.
  EvaluationContext context(const Matrix& m, bool with_tokenizer = true) {
    return {{}, &m.lp, 0.08, {}, ScanConfig{}, with_tokenizer ? &tokenizer : nullptr};
  }

  BpeTokenizer tokenizer;
  std::vector<std::uint32_t> sansibar;
  std::vector<AcceptedCandidate> accepted;
  ScanCounters counters;
};

TEST_F(TermEvaluation, VerdictsWithThePartsNumbers) {
  struct Case {
    const char* name;
    float term;     // planted on the term's tokens
    float original; // planted on the original phrase's tokens
    std::size_t words;
    bool accepted;
    std::string message;
  };
  // All tokens of a phrase get the same value, so its mean per token is that value. At the floor,
  // -8.00 + 2.5 = -5.50 beats -11.00, whereas -8.01 fails before the head start is added. In
  // "margin decides" both scores print as -3.10, so the win lies below the printed decimals. Two
  // words change the message's prefix, not the comparison.
  const Case cases[] = {
      {"floor reached exactly", -8.0f, -11.0f, 1, true,
       "CTC-vs-CTC: 'Zanzibar'=-5.50 > 'sansibar'=-11.00"},
      {"below the floor", -8.01f, -11.0f, 1, false,
       "below acoustic floor: 'Zanzibar'=-8.01 < -8.00"},
      {"margin decides", -5.6f, -3.1f, 1, true, "CTC-vs-CTC: 'Zanzibar'=-3.10 > 'sansibar'=-3.10"},
      {"a tie is a rejection", -5.5f, -3.0f, 1, false,
       "CTC-vs-CTC: 'Zanzibar'=-3.00 \u2264 'sansibar'=-3.00"},
      {"original clearly better", -6.0f, -1.0f, 1, false,
       "CTC-vs-CTC: 'Zanzibar'=-3.50 \u2264 'sansibar'=-1.00"},
      {"several words", -2.0f, -4.72f, 2, true,
       "CTC-vs-CTC (multi-word): 'Zanzibar'=0.50 > 'sansibar'=-4.72"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    accepted.clear();
    // Needed because each case expects exactly one evaluation and at most one rejection.
    counters = {};
    Matrix m;
    // The term sits on frames 10 to 12 and the original on 14 to 19, both inside the scored frames
    // 7 to 25 and sharing no cell.
    m.plant_all(10, kZanzibar, c.term).plant_all(14, sansibar, c.original);
    evaluate_term(BoosterTuning{}, context(m), candidate(kZanzibar, "sansibar", c.words), 0.8f,
                  accepted, counters);
    EXPECT_EQ(counters.evaluated, 1u);
    if (c.accepted) {
      ASSERT_EQ(accepted.size(), 1u);
      EXPECT_TRUE(counters.rejections.empty());
      const auto& v = accepted[0].verdict;
      EXPECT_EQ(v.message, c.message);
      EXPECT_TRUE(v.accepted);
      EXPECT_EQ(v.term_text, "Zanzibar");
      EXPECT_FLOAT_EQ(v.boosted_score, c.term + 2.5f);
      EXPECT_FLOAT_EQ(v.original_score, c.original);
      EXPECT_FLOAT_EQ(accepted[0].similarity, 0.8f);
    } else {
      EXPECT_TRUE(accepted.empty());
      ASSERT_EQ(counters.rejections.size(), 1u);
      const auto& r = counters.rejections[0];
      EXPECT_EQ(r.reason, c.message);
      EXPECT_EQ(r.original_phrase, "sansibar");
      EXPECT_EQ(r.term_text, "Zanzibar");
      EXPECT_FLOAT_EQ(r.similarity, 0.8f);
    }
  }
}

TEST_F(TermEvaluation, MarginGrowsWithTheTermsTokens) {
  struct Case {
    std::size_t tokens;
    float margin;
  };
  // The expected values follow 2.5 * (1 + 0.3 * log2(n / 3)) above three tokens and stay at 2.5 up
  // to three. For 6 tokens that is 2.5 * 1.3 = 3.25, for 12 it is 2.5 * 1.6 = 4.0.
  const Case cases[] = {{1, 2.5f}, {3, 2.5f}, {4, 2.8112788f}, {6, 3.25f}, {12, 4.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tokens);
    EXPECT_NEAR(term_margin(BoosterTuning{}, 2.5f, c.tokens), c.margin, 1e-5);
    // Through the evaluation: one real token at -1, the rest wildcards.
    std::vector<std::uint32_t> tokens(c.tokens, W);
    tokens[0] = 11;
    accepted.clear();
    Matrix m;
    m.plant(10, 11, -1.0f);
    evaluate_term(BoosterTuning{}, context(m), candidate(tokens), 0.8f, accepted, counters);
    ASSERT_EQ(accepted.size(), 1u);
    // Wildcards raise the head start but do not dilute the mean: with 12 tokens, eleven of them
    // wildcards, the score is still -1 and the result -1 + 4.0 = 3.0.
    EXPECT_NEAR(accepted[0].verdict.boosted_score, -1.0f + c.margin, 1e-5);
  }
  BoosterTuning off;
  off.length_bonus = false;
  EXPECT_FLOAT_EQ(term_margin(off, 2.5f, 12), 2.5f);
}

TEST_F(TermEvaluation, ScoresOnlyTheCandidatesPaddedFrames) {
  // In frames, 1.0 s is 12.5, rounded to 13, and 1.5 s is 18.75, rounded to 19. The pad of 6.25
  // rounds to 6, giving 13 - 6 = 7 and 19 + 6 = 25.
  EXPECT_EQ(candidate_frame_window(1.0, 1.5, 0.5, 0.08, 40), (FrameWindow{7, 25}));
  EXPECT_EQ(candidate_frame_window(1.0, 1.5, 0.5, 0.08, 20), (FrameWindow{7, 20}));
  EXPECT_EQ(candidate_frame_window(0.1, 0.2, 0.5, 0.08, 40), (FrameWindow{0, 9}));
  // A NaN start falls back to frame 0 and a huge end stops at the matrix's last frame.
  EXPECT_EQ(candidate_frame_window(std::nan(""), 1e12, 0.5, 0.08, 40), (FrameWindow{0, 40}));

  // Frames 6 and 25 lie just outside 7..25; the best inside is frame 24.
  Matrix m;
  // A window one frame too wide would show in the message: frame 25 would give -0.1 + 2.5 = 2.40
  // and frame 6 would give 2.00, not 0.50.
  m.plant(6, 11, -0.5f).plant(7, 11, -3.0f).plant(24, 11, -2.0f).plant(25, 11, -0.1f);
  evaluate_term(BoosterTuning{}, context(m), candidate({11}), 0.8f, accepted, counters);
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_EQ(accepted[0].verdict.message, "CTC-vs-CTC: 'Zanzibar'=0.50 > 'sansibar'=-20.00");
}

TEST_F(TermEvaluation, RejectionsWithoutAComparableScore) {
  Matrix m;
  m.plant_all(10, kZanzibar, -1.0f);
  evaluate_term(BoosterTuning{}, context(m, false), candidate(), 0.7f, accepted, counters);
  // (An original phrase always encodes to at least the word marker, so the
  // empty-tokens rejection cannot be reached through the tokenizer.)
  // A stretch shorter than the term scores -inf.
  VocabCandidate short_stretch = candidate(std::vector<std::uint32_t>(30, 11));
  // The window holds 18 frames, too few for 30 tokens in sequence.
  evaluate_term(BoosterTuning{}, context(m), short_stretch, 0.7f, accepted, counters);
  EXPECT_TRUE(accepted.empty());
  // A rejection without a comparable score still counts as an evaluation.
  EXPECT_EQ(counters.evaluated, 2u);
  ASSERT_EQ(counters.rejections.size(), 2u);
  EXPECT_EQ(counters.rejections[0].reason,
            "no tokenizer available \u2014 vocab score not comparable");
  EXPECT_EQ(counters.rejections[1].reason, "below acoustic floor: 'Zanzibar'=-inf < -8.00");
}

TEST_F(TermEvaluation, OnlySixteenRejectionsAreItemised) {
  Matrix m; // every token at -20: below the floor
  for (int i = 0; i < 20; ++i)
    evaluate_term(BoosterTuning{}, context(m), candidate(), 0.7f, accepted, counters);
  EXPECT_EQ(counters.evaluated, 20u);
  EXPECT_EQ(counters.rejections.size(), 16u);
  EXPECT_EQ(counters.rejections_not_itemised, 4u);
  // The total stays exact although details stop at 16: 16 itemised + 4 counted = 20.
  EXPECT_EQ(counters.rejected(), 20u);
}

} // namespace
} // namespace vorma::inference::vocab
