/*
 * Checks which transcript stretches scan_terms proposes, in which order, and how accepted ones
 * change the text and counters. The acoustic judgement is replaced by a scripted Judge, so
 * similarity, timing and overlap rules are tested without a tokenizer or meaningful
 * log-probabilities. Small helpers turn a plain sentence into timed pieces and give each term a
 * detection, and the scan helper wires these into one call. Tests then compare the Judge's record
 * of candidates or the returned outcome.
 */
#include "vorma-inference/vocab/term_scan.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorma::inference::vocab {
namespace {

// Fixed token ids let the term pass the token check although the scan gets no tokenizer. Their
// values don't matter, as the Judge ignores them. Aliases stay unset, not empty, when none are
// given.
VocabularyTerm term(std::string text, std::vector<std::string> aliases = {}) {
  VocabularyTerm t;
  t.text = std::move(text);
  if (!aliases.empty()) t.aliases = std::move(aliases);
  t.ctc_token_ids = std::vector<std::uint32_t>{1, 2, 3};
  return t;
}

// Word i of the text spans [i, i + 0.5] seconds.
std::vector<TimedPiece> pieces_of(std::string_view text) {
  std::vector<TimedPiece> pieces;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const double at = static_cast<double>(pieces.size());
    pieces.push_back({"\xE2\x96\x81" + std::string(text.substr(start, end - start)), at, at + 0.5,
                      static_cast<std::uint32_t>(pieces.size())});
    start = end + 1;
  }
  return pieces;
}

// The default range covers every word of these short texts, so time filters nothing unless a test
// narrows it.
Detection heard(std::string text, double start = 0.0, double end = 100.0) {
  Detection d;
  d.term.text = std::move(text);
  d.start_seconds = start;
  d.end_seconds = end;
  return d;
}

// One frame is the least that gets past the empty-matrix return in scan_terms; the value in it is
// never read here.
SpotView view_of(std::vector<Detection> detections) {
  SpotView view;
  view.log_probs.frames = 1;
  view.log_probs.vocab_size = 1;
  view.log_probs.values = {0.0f};
  view.detections = std::move(detections);
  return view;
}

// Stands in for the acoustic judgement: records every candidate it is asked about
// ("phrase>term") and accepts the phrases it is told to.
struct Judge {
  std::set<std::string> accept;
  std::vector<std::string> seen;

  // The returned function captures this, so the Judge must outlive it and must not be moved in
  // between.
  TermEvaluator evaluator() {
    return
        [this](const BoosterTuning&, const EvaluationContext&, const VocabCandidate& c,
               float similarity, std::vector<AcceptedCandidate>& accepted, ScanCounters& counters) {
          ++counters.evaluated;
          seen.push_back(c.original_phrase + ">" + c.term_text);
          if (accept.contains(c.original_phrase)) {
            accepted.push_back(
                {c, {c.term_text, "judged " + c.original_phrase, -4.0f, -3.0f, true}, similarity});
          } else {
            counters.rejections.push_back({c.original_phrase, c.term_text, "no", similarity});
          }
        };
  }
};

// Without explicit detections, each term is heard over the whole text. An empty list therefore
// can't express "nothing heard"; a test for that must pass a detection of some other term.
ScanOutcome scan(const std::vector<VocabularyTerm>& terms, std::string_view text, Judge& judge,
                 std::vector<Detection> detections = {}) {
  if (detections.empty()) {
    for (const auto& t : terms)
      detections.push_back(heard(t.text));
  }
  const auto pieces = pieces_of(text);
  return scan_terms(terms, BoosterTuning{}, text, pieces, view_of(std::move(detections)),
                    ScanConfig{}, nullptr, judge.evaluator());
}

// The "<pad>" inside "zanzibar" neither splits the word nor changes its end of 0.4. The bare
// marker at 1.0 yields no word, and "zan" after it starts at its own 1.2 instead of 1.0. A leading
// space opens a word just as the marker does.
TEST(WordsFromPieces, JoinsPiecesIntoTimedWords) {
  const std::vector<TimedPiece> pieces{{"\xE2\x96\x81zan", 0.0, 0.1, 1},
                                       {"zi", 0.1, 0.2, 2},
                                       {"<pad>", 0.2, 0.3, 0},
                                       {"bar", 0.3, 0.4, 3},
                                       {"\xE2\x96\x81rocks", 0.5, 0.9, 4},
                                       {"\xE2\x96\x81", 1.0, 1.1, 5},
                                       {"zan", 1.2, 1.3, 6},
                                       {" ok", 1.4, 1.5, 7},
                                       {"<blank>", 1.5, 1.6, 0},
                                       {"", 1.6, 1.7, 0}};
  EXPECT_EQ(words_from_pieces(pieces),
            (std::vector<VocabWord>{
                {"zanzibar", 0.0, 0.4}, {"rocks", 0.5, 0.9}, {"zan", 1.2, 1.3}, {"ok", 1.4, 1.5}}));
}

TEST(TermScan, NothingToScanLeavesTextAndCountersZero) {
  Judge judge;
  const std::vector<VocabularyTerm> terms{term("Zanzibar")};
  // First no words with a usable matrix, then words with an empty matrix: either one alone must
  // end the scan early.
  auto empty_pieces = scan_terms(terms, {}, "sansibar", {}, view_of({heard("Zanzibar")}), {},
                                 nullptr, judge.evaluator());
  const auto pieces = pieces_of("sansibar");
  auto empty_matrix =
      scan_terms(terms, {}, "sansibar", pieces, SpotView{}, {}, nullptr, judge.evaluator());
  for (const auto& out : {empty_pieces, empty_matrix}) {
    EXPECT_EQ(out.text, "sansibar");
    EXPECT_FALSE(out.changed);
    // Zero although one term was passed, because the early return comes before the pool is
    // counted.
    EXPECT_EQ(out.counters.terms_in_pool, 0u);
    EXPECT_EQ(out.counters.evaluated, 0u);
  }
  EXPECT_TRUE(judge.seen.empty());
}

// The name becomes part of the generated test name, so it has to be unique and made of letters,
// digits and underscores.
struct CandidateCase {
  const char* name;
  std::vector<VocabularyTerm> terms;
  const char* text;
  std::vector<std::string> candidates; // "phrase>term", in the order they are judged
};

class TermScanCandidates : public ::testing::TestWithParam<CandidateCase> {};

// The Judge accepts nothing, so the outcome is of no interest; what counts is the list of
// stretches that got as far as the judgement.
TEST_P(TermScanCandidates, ProposesTheseStretches) {
  const auto& c = GetParam();
  Judge judge;
  scan(c.terms, c.text, judge);
  EXPECT_EQ(judge.seen, c.candidates);
}

// In "aliases_of_same_text_pooled" each term is judged twice on the same words: the multi-word
// search matches "cube ctl" with the pooled alias, then the single-word search glues it to
// "cubectl" and matches "kubectl". In "three_word_join" the start "zan" takes all three words, and
// the start "zi" still proposes "zi bar" as a candidate of its own. In "join_blocked_by_match" the
// middle word is the term already, so "zan" may not join it and is too weak alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, TermScanCandidates,
    ::testing::Values(
        CandidateCase{
            "similar_word", {term("Zanzibar")}, "we flew to sansibar today", {"sansibar>Zanzibar"}},
        CandidateCase{"already_the_term", {term("Zanzibar")}, "we flew to zanzibar", {}},
        // Another term's alias is vocabulary already; the term's own alias is fair game.
        CandidateCase{"aliases",
                      {term("Zanzibar", {"Sansibar"}), term("Zanzibaar")},
                      "sansibar",
                      {"sansibar>Zanzibar"}},
        CandidateCase{
            "aliases_of_same_text_pooled",
            {term("Kubectl"), term("kubectl", {"cube ctl"})},
            "cube ctl",
            {"cube ctl>Kubectl", "cube ctl>Kubectl", "cube ctl>kubectl", "cube ctl>kubectl"}},
        // 'the' is a stop word and never a single-word candidate; 'thy' is.
        CandidateCase{"stop_word_alone", {term("Thx")}, "the plan", {}},
        CandidateCase{"non_stop_word", {term("Thx")}, "thy plan", {"thy>Thx"}},
        // A join with a stop word needs 0.85; 'thabes' (0.83) needs only 0.55.
        CandidateCase{"stop_word_join_too_weak", {term("Thebes")}, "the bez", {}},
        CandidateCase{"join_without_stop_word", {term("Thebes")}, "tha bes", {"tha bes>Thebes"}},
        CandidateCase{"stop_word_join_strong", {term("Thebes")}, "the bes", {"the bes>Thebes"}},
        // Against a 10-character term: 5 characters need 0.6, 4 characters 0.8.
        CandidateCase{
            "five_chars_floor", {term("Abcdefghij", {"abcdef"})}, "abcdx", {"abcdx>Abcdefghij"}},
        CandidateCase{"four_chars_floor", {term("Abcdefghij", {"abcdef"})}, "abcd", {}},
        CandidateCase{"three_word_join",
                      {term("Zanzibar")},
                      "zan zi bar",
                      {"zan zi bar>Zanzibar", "zi bar>Zanzibar"}},
        // A following word that already matches on its own blocks the joins.
        CandidateCase{"join_blocked_by_match", {term("Zanzibar")}, "zan zanzibar bar", {}},
        CandidateCase{
            "multi_word_form", {term("New York")}, "then new yorks", {"new yorks>New York"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TermScan, CandidatesMustLieNearADetection) {
  Judge judge;
  // 'sansibar' is word 3, at 3.0 to 3.5 s; the pad is 0.5 s and both bounds are strict.
  scan({term("Zanzibar")}, "we flew to sansibar", judge, {heard("Zanzibar", 4.0, 5.0)});
  EXPECT_TRUE(judge.seen.empty());
  // Now 3.9 < 4.0 holds. The capitals show that a detection is matched to its term regardless of
  // case.
  scan({term("Zanzibar")}, "we flew to sansibar", judge, {heard("ZANZIBAR", 3.9, 5.0)});
  EXPECT_EQ(judge.seen, std::vector<std::string>{"sansibar>Zanzibar"});
}

TEST(TermScan, CountsTermsItCannotSearch) {
  Judge judge;
  VocabularyTerm no_ids;
  no_ids.text = "Kubernetes";
  // Each term stops at a different check: "AI" has 2 characters where 3 are needed, "Zanzibar" has
  // ids but was not heard, and "Kubernetes" was heard but has neither ids nor a tokenizer to make
  // them.
  auto out = scan({term("AI"), term("Zanzibar"), no_ids}, "we flew to sansibar", judge,
                  {heard("Kubernetes")});
  EXPECT_EQ(out.counters.terms_in_pool, 3u);
  EXPECT_EQ(out.counters.too_short, 1u);
  EXPECT_EQ(out.counters.no_detection, 1u);
  EXPECT_EQ(out.counters.untokenizable, 1u);
  EXPECT_EQ(out.counters.evaluated, 0u);
}

TEST(TermScan, ReplacesAcceptedWords) {
  Judge judge{.accept = {"sansibar"}, .seen = {}};
  auto out = scan({term("Zanzibar")}, "we flew to sansibar today", judge);
  EXPECT_TRUE(out.changed);
  EXPECT_EQ(out.text, "we flew to Zanzibar today");
  ASSERT_EQ(out.replacements.size(), 1u);
  EXPECT_EQ(out.replacements[0].original_phrase, "sansibar");
  EXPECT_EQ(out.replacements[0].replacement_text, "Zanzibar");
  EXPECT_EQ(out.replacements[0].verdict_message, "judged sansibar");
  EXPECT_EQ(out.replacements[0].boosted_score, -3.0f);
  EXPECT_EQ(out.replacements[0].original_score, -4.0f);
  EXPECT_EQ(out.counters.replaced, 1u);
}

TEST(TermScan, TwoWordsReplacedByOneTermLeaveOneWordFewer) {
  // The words are glued to "cubectl" and compared with "kubectl". The second word is blanked and
  // left out when the text is rebuilt, so no double space remains.
  Judge judge{.accept = {"cube ctl"}, .seen = {}};
  auto out = scan({term("Kubectl")}, "run cube ctl now", judge);
  EXPECT_EQ(out.text, "run Kubectl now");
}

TEST(TermScan, ShorterStretchWinsAndTheOverlapIsSuperseded) {
  // Words 3-4 'zan zibar' and word 4 'zibar' are both accepted for Zanzibar.
  Judge judge{.accept = {"zan zibar", "zibar"}, .seen = {}};
  auto out = scan({term("Zanzibar")}, "we flew to zan zibar", judge);
  // The wider stretch is judged first because it starts earlier. The final sort by word count, not
  // this order, decides the winner.
  EXPECT_EQ(judge.seen, (std::vector<std::string>{"zan zibar>Zanzibar", "zibar>Zanzibar"}));
  // The one-word fix claims word 4, so the join over words 3 and 4 is dropped and "zan" stays in
  // the text.
  EXPECT_EQ(out.text, "we flew to zan Zanzibar");
  EXPECT_EQ(out.counters.replaced, 1u);
  EXPECT_EQ(out.counters.superseded, 1u);
}

TEST(TermScan, RejectedCandidatesLeaveTheText) {
  Judge judge;
  // The doubled space produces a bare marker piece that yields no word, so there is still just one
  // candidate.
  auto out = scan({term("Zanzibar")}, "we  flew to sansibar", judge);
  EXPECT_FALSE(out.changed);
  EXPECT_EQ(out.counters.evaluated, 1u);
  EXPECT_EQ(out.counters.rejections.size(), 1u);
}

} // namespace
} // namespace vorma::inference::vocab
