/*
 * Checks when the booster is armed and that rescoring runs the attached spotter. The first case
 * rebuilds after each change of terms or spotter; the second rescores the same input before and
 * after arming and tells the two apart by time taken and log lines.
 */
#include "vorma-engine/lane/commit_vocab_state.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorma-core/testing/log_capture.h"
#include "vorma-inference/testing/fixture_models.h"

namespace vorma::engine {
namespace {

namespace vi = inference::vocab;

vocab::CtcBundle fixture_ctc_bundle() {
  // Static, so the cache outlives the call and is shared by the tests that ask for the bundle.
  static vocab::CtcBundleCache cache;
  auto bundle = cache.load(inference::testing::fixture_model("ctc"));
  EXPECT_TRUE(bundle.has_value());
  return *bundle;
}

TEST(CommitVocabState, BoosterNeedsTermsAndASpotterAndCarriesTheCommitTuning) {
  CommitVocabState state;
  state.spotter = fixture_ctc_bundle().spotter;
  rebuild_commit_booster(state);
  EXPECT_FALSE(state.booster.has_value()) << "a spotter without terms";

  state.terms = {vi::VocabularyTerm{.text = "Zanzibar"}};
  rebuild_commit_booster(state);
  ASSERT_TRUE(state.booster.has_value());
  EXPECT_EQ(state.booster->terms, state.terms);
  EXPECT_EQ(state.booster->spotter, state.spotter);
  EXPECT_EQ(state.booster->tuning.min_term_chars, 3u);
  EXPECT_EQ(state.booster->tuning.acoustic_floor, -8.0f);
  EXPECT_EQ(state.booster->tuning.length_bonus_reference, 3u);
  EXPECT_TRUE(state.booster->tuning.length_bonus);

  // The booster armed above is still set here, so this also shows that a rebuild clears an old
  // one.
  state.spotter = nullptr;
  rebuild_commit_booster(state);
  EXPECT_FALSE(state.booster.has_value()) << "terms without a spotter";
}

TEST(CommitVocabState, RescoringSpotsTheTermsInTheAudioThroughTheAttachedSpotter) {
  vorma::testing::LogCapture logs;
  CommitVocabState state;
  const auto bundle = fixture_ctc_bundle();
  state.terms = {vi::VocabularyTerm{.text = "Zanzibar"}};
  state.spotter = bundle.spotter;
  state.tokenizer = bundle.tokenizer;

  vi::RescoreInput input;
  input.text = "we flew to sansibar";
  input.audio = std::vector<float>(16000, 0.0f);
  input.token_ids = {1, 2, 3};
  input.token_frames = {0, 1, 2};
  // Terms, spotter and tokenizer are all set, but without a rebuild there is no booster, and the
  // text comes back as it was.
  const auto unboosted = rescore_committed_text(state, input, "dictation");
  EXPECT_EQ(unboosted.text, input.text);
  EXPECT_EQ(unboosted.took.count(), 0) << "no booster: skipped before starting";

  rebuild_commit_booster(state);
  const auto boosted = rescore_committed_text(state, input, "dictation");
  // The text is the same in both runs, so only the duration and the log show that the spotter was
  // used.
  EXPECT_EQ(boosted.text, input.text);
  EXPECT_GT(boosted.took.count(), 0);
  EXPECT_TRUE(logs.contains("[vocab] spotter: 1 term(s)")) << "the attached spotter ran";
  EXPECT_TRUE(logs.contains("dictation vocab-rescore: "));
  EXPECT_FALSE(logs.contains("spotter failed"));
}

} // namespace
} // namespace vorma::engine
