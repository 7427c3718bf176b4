/*
 * Drives the rescoring pass with a scripted spotter and a hand-built CTC matrix, while the scan
 * and, except in one test, the default evaluator are the real ones. The shared text is 'we flew to
 * sansibar today' with the single term 'Zanzibar'; the matrix decides which of the two spellings
 * the acoustics support. Token ids, token frames, matrix frames and detection times describe the
 * same moment, so a change to one has to be carried to the others. Results are checked through the
 * text, the spotter's call counts and captured log lines.
 */
#include "vorma-inference/vocab/rescoring.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/source_tree.h"

namespace vorma::inference::vocab {
namespace {

using Tokens = std::vector<std::uint32_t>;
using vorma::testing::LogCapture;

// Loaded once, on first use, and shared by the tests. A failed load is reported in the test that
// asks first; that test and later ones then get an empty tokenizer instead of a dereferenced
// error.
const BpeTokenizer& fixture_tokenizer() {
  static const BpeTokenizer tokenizer = [] {
    auto loaded =
        load_bpe_tokenizer(vorma::testing::source_tree_path("vorma-inference/vocab/testdata"));
    EXPECT_TRUE(loaded);
    return loaded ? std::move(*loaded) : BpeTokenizer{};
  }();
  return tokenizer;
}

// "▁zanzibar" and "▁sansibar" in the fixture tokenizer ('s' is its "<unk>", 50).
const Tokens kZanzibar = {2, 13, 3, 14, 13, 15, 4, 3, 11};
// Sits at positions 1 and 4 of kZanzibar, the two places where the spellings differ.
constexpr std::uint32_t kZ = 13;

// The fixture tokenizer has no 's': whatever it gives for it.
std::uint32_t s_token() {
  // Position 0 is the word-start mark, so position 1 is the first 's'. at() throws if the encoding
  // is shorter than that.
  return static_cast<std::uint32_t>(bpe_encode(fixture_tokenizer(), "sansibar").at(1));
}
// Has to stay above the largest token id written by acoustics(), or the write would land in the
// next frame's row.
constexpr std::size_t kVocabSize = 64;
// At 0.08 s a frame this is 3.2 s, enough to hold the last token at frame 30.
constexpr std::size_t kFrames = 40;

// The recogniser's tokens of 'we flew to sansibar today': 'sansibar' is heard from
// frame 15 to frame 30, i.e. 1.2 s to 2.4 s.
const TokenVocab kRecogniserVocab = {{100, "\xE2\x96\x81we"},
                                     {101, "\xE2\x96\x81"
                                           "flew"},
                                     {102, "\xE2\x96\x81to"},
                                     {103, "\xE2\x96\x81san"},
                                     {104, "si"},
                                     {105, "bar"},
                                     {106, "\xE2\x96\x81today"}};
const Tokens kIds = {100, 101, 102, 103, 104, 105, 106};
// Parallel to kIds. 'today' starts at frame 30 and, being last, runs for one frame, to 2.48 s.
const std::vector<std::size_t> kFramesOfIds = {0, 5, 10, 15, 18, 21, 30};

// CTC log-probabilities where frames 16..24 spell "▁zanzibar" clearly, or, when the
// acoustics favour what was recognised, "▁sansibar".
CtcLogProbs acoustics(bool favour_term) {
  // One row of kVocabSize values per frame. The background of -20 makes a spelling that strays
  // from the written path score far worse than one that follows it at -0.1.
  CtcLogProbs m{kFrames, kVocabSize, std::vector<float>(kFrames * kVocabSize, -20.0f)};
  for (std::size_t i = 0; i < kZanzibar.size(); ++i) {
    std::uint32_t token = kZanzibar[i];
    // Swaps the two 'z' frames, 17 and 20, to the 's' token and leaves the rest alone, so the two
    // matrices differ at just those frames.
    if (!favour_term && token == kZ) token = s_token();
    m.values[(16 + i) * kVocabSize + token] = -0.1f;
  }
  return m;
}

// Stands in for the bundle's spotter: hands back the matrix it is given (or its own
// for audio) with a fixed detection of every term around 'sansibar'.
struct FakeSpotter final : VocabSpotter {
  CtcLogProbs audio_matrix;
  std::optional<std::string> audio_error;
  // Mutable because the spotter interface is const; the counts tell which of the two entry points
  // was used.
  mutable int matrix_calls = 0;
  mutable int audio_calls = 0;

  SpotResult result(CtcLogProbs m, std::span<const VocabularyTerm> terms) const {
    SpotResult out;
    for (const auto& t : terms) {
      Detection d;
      d.term = t;
      // Frames 16 to 24 at 0.08 s, where acoustics() writes the word, and inside the 1.2 to 2.4 s
      // of the recognised 'sansibar'.
      d.start_seconds = 1.28;
      d.end_seconds = 1.92;
      out.detections.push_back(d);
    }
    // Read before the matrix is moved away on the next line.
    out.frame_count = m.frames;
    out.log_probs = std::move(m);
    out.seconds_per_frame = 0.08;
    return out;
  }
  SpotResult spot_matrix(CtcLogProbs m, std::span<const VocabularyTerm> terms) const override {
    ++matrix_calls;
    return result(std::move(m), terms);
  }
  vorma::Result<SpotResult> spot_audio(std::span<const float>,
                                       std::span<const VocabularyTerm> terms) const override {
    ++audio_calls;
    if (audio_error) return vorma::fail("{}", *audio_error);
    // Passes a copy, so audio_matrix survives for further calls.
    return result(audio_matrix, terms);
  }
};

// Owns the term and the spotter that vocabulary() lends out by span and pointer, so a vocabulary
// must not outlive the fixture.
class VocabRescoring : public ::testing::Test {
protected:
  VocabRescoring() {
    zanzibar_.text = "Zanzibar";
    zanzibar_.ctc_token_ids = kZanzibar;
  }

  RescoreVocabulary vocabulary() {
    return {RescoreBooster{std::span(&zanzibar_, 1), BoosterTuning{}, &spotter_},
            &fixture_tokenizer()};
  }

  // A complete input for the matrix path: no audio and no language, which counts as acceptable.
  // Tests break one field at a time. The token ids and frames stay those of the five-word sentence
  // even when the text is longer.
  RescoreInput input(std::string text, bool favour_term) {
    RescoreInput in;
    in.text = std::move(text);
    in.log_probs = acoustics(favour_term);
    in.token_ids = kIds;
    in.token_frames = kFramesOfIds;
    in.token_vocab = &kRecogniserVocab;
    return in;
  }

  RescoreResult rescore(RescoreInput in, std::string_view label = "commit Microphone") {
    RescoreResult result;
    rescore_with_vocabulary(result, vocabulary(), std::move(in), label);
    return result;
  }

  // Compares level, target and whole message, where logs.contains() is used for messages whose
  // scores are not pinned.
  static bool has_line(const LogCapture& logs, log::Level level, std::string_view target,
                       std::string_view text) {
    for (const auto& line : logs.lines()) {
      if (line.level == level && line.target == target && line.message == text) return true;
    }
    return false;
  }

  VocabularyTerm zanzibar_;
  FakeSpotter spotter_;
};

TEST_F(VocabRescoring, CorrectsTheTermWhenTheAcousticsFavourIt) {
  std::vector<std::uint32_t> encoded;
  for (auto id : bpe_encode(fixture_tokenizer(), "Zanzibar"))
    encoded.push_back(id);
  // Ties the hard-coded ids to the fixture tokenizer; if its data changes, this stops the test
  // before the scores become misleading.
  ASSERT_EQ(encoded, kZanzibar);
  LogCapture logs;
  auto result = rescore(input("we flew to sansibar today", true));
  EXPECT_EQ(result.text, "we flew to Zanzibar today");
  EXPECT_EQ(spotter_.matrix_calls, 1);
  // Both spellings have eight letters, hence 25 characters before and after.
  EXPECT_TRUE(has_line(logs, log::Level::Info, kVocabStateTarget,
                       "commit Microphone vocab-rescored: 1 replacement(s) (25 -> 25 chars)"));
  EXPECT_TRUE(has_line(logs, log::Level::Debug, kVocabStateTarget,
                       "commit Microphone vocab-rescore: 1 term(s) in pool: 0 too short, 0 no "
                       "detection, 0 untokenizable, 1 evaluated \u2192 1 replaced, 0 rejected, 0 "
                       "superseded"));
  EXPECT_TRUE(logs.contains(
      "commit Microphone vocab-rescored: 'sansibar' -> 'Zanzibar' (CTC-vs-CTC: 'Zanzibar'="));
  EXPECT_TRUE(has_line(logs, log::Level::Trace, kVocabStateTarget,
                       "commit Microphone vocab-rescored: pre=we flew to sansibar today "
                       "post=we flew to Zanzibar today"));
}

TEST_F(VocabRescoring, LeavesTheTextWhenTheAcousticsFavourTheRecognisedWord) {
  LogCapture logs;
  auto result = rescore(input("we flew to sansibar today", false));
  EXPECT_EQ(result.text, "we flew to sansibar today");
  // The trailing 'd' matters: the summary and rejection lines say "vocab-rescore" and are still
  // expected here.
  EXPECT_FALSE(logs.contains("vocab-rescored"));
  EXPECT_TRUE(logs.contains("1 evaluated \u2192 0 replaced, 1 rejected, 0 superseded"));
  // Two of the eight letters differ, which fits a similarity of 0.75.
  EXPECT_TRUE(logs.contains("commit Microphone vocab-rescore rejected: 'sansibar' vs 'Zanzibar' "
                            "sim=0.75 (CTC-vs-CTC: 'Zanzibar'="));
  EXPECT_TRUE(logs.contains("\u2264 'sansibar'="));
}

TEST_F(VocabRescoring, WithoutATokenizerTheOriginalCannotBeScored) {
  LogCapture logs;
  auto vocab = vocabulary();
  // The acoustics favour the term, so the missing tokenizer is the sole reason for the rejection:
  // the recognised phrase cannot be turned into tokens to score against.
  vocab.tokenizer = nullptr;
  RescoreResult result;
  rescore_with_vocabulary(result, vocab, input("we flew to sansibar today", true),
                          "commit Microphone");
  EXPECT_EQ(result.text, "we flew to sansibar today");
  // The spotter still runs, since the tokenizer is first needed when a candidate is evaluated.
  EXPECT_EQ(spotter_.matrix_calls, 1);
  EXPECT_TRUE(logs.contains("commit Microphone vocab-rescore rejected: 'sansibar' vs 'Zanzibar' "
                            "sim=0.75 (no tokenizer available \u2014 vocab score not comparable)"));
}

TEST_F(VocabRescoring, CountsRejectionsBeyondTheItemisedOnes) {
  LogCapture logs;
  RescoreResult result;
  rescore_with_vocabulary(result, vocabulary(), input("we flew to sansibar today", true),
                          "commit System",
                          [](const BoosterTuning&, const EvaluationContext&, const VocabCandidate&,
                             float, std::vector<AcceptedCandidate>&, ScanCounters& counters) {
                            // Needed along with the overflow count: with nothing evaluated or
                            // replaced, log_counters returns before the line this test looks for.
                            ++counters.evaluated;
                            ++counters.rejections_not_itemised;
                          });
  EXPECT_EQ(result.text, "we flew to sansibar today");
  EXPECT_TRUE(has_line(logs, log::Level::Trace, kVocabStateTarget,
                       "commit System vocab-rescore: 1 further rejection(s) not itemised"));
}

TEST_F(VocabRescoring, SpotsInTheAudioWithoutAMatrix) {
  spotter_.audio_matrix = acoustics(true);
  auto in = input("we flew to sansibar today", true);
  // Without this the matrix would be preferred and the audio never used.
  in.log_probs.reset();
  // One second of silence at 16 kHz; the fake spotter ignores the samples and answers with
  // audio_matrix.
  in.audio.assign(16000, 0.0f);
  EXPECT_EQ(rescore(std::move(in)).text, "we flew to Zanzibar today");
  EXPECT_EQ(spotter_.audio_calls, 1);
  EXPECT_EQ(spotter_.matrix_calls, 0);
}

TEST_F(VocabRescoring, SpotterErrorWarnsOnceAndKeepsTheText) {
  LogCapture logs;
  spotter_.audio_error = "window too small to stitch";
  auto in = input("we flew to sansibar today", true);
  in.log_probs.reset();
  EXPECT_EQ(rescore(std::move(in)).text, "we flew to sansibar today");
  int warnings = 0;
  // Adds 1 for each warning, so a second one from any target would also fail the test.
  for (const auto& line : logs.lines())
    warnings += line.level == log::Level::Warn;
  EXPECT_EQ(warnings, 1);
  EXPECT_TRUE(has_line(logs, log::Level::Warn, kRescorerTarget,
                       "[vocab] spotter failed, leaving transcript unchanged: window too small "
                       "to stitch"));
}

TEST_F(VocabRescoring, TokenFramesOfAnotherCountChangeNothing) {
  LogCapture logs;
  auto in = input("we flew to sansibar today", true);
  // Leaves six frames for seven tokens. timed_pieces then gives no pieces, and the scan ends with
  // an empty term pool rather than with badly timed words.
  in.token_frames.pop_back();
  EXPECT_EQ(rescore(std::move(in)).text, "we flew to sansibar today");
  // Expected at Trace, not Debug, because nothing was evaluated.
  EXPECT_TRUE(has_line(logs, log::Level::Trace, kVocabStateTarget,
                       "commit Microphone vocab-rescore: 0 term(s) in pool: 0 too short, 0 no "
                       "detection, 0 untokenizable, 0 evaluated \u2192 0 replaced, 0 rejected, 0 "
                       "superseded"));
}

TEST_F(VocabRescoring, NothingToDoSkipsWithoutTiming) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, as the lambdas below capture nothing.
    void (*change)(RescoreInput&, RescoreVocabulary&);
  };
  const Case cases[] = {
      {"no_booster", [](RescoreInput&, RescoreVocabulary& v) { v.booster.reset(); }},
      {"no_token_ids", [](RescoreInput& in, RescoreVocabulary&) { in.token_ids.clear(); }},
      {"empty_text", [](RescoreInput& in, RescoreVocabulary&) { in.text.clear(); }},
  };
  for (const auto& c : cases) {
    auto in = input("we flew to sansibar today", true);
    auto vocab = vocabulary();
    c.change(in, vocab);
    // Taken after the change and before the move, so the empty_text case expects an empty text.
    const std::string expected = in.text;
    // Starts with leftovers in both fields, to show that an early return overwrites the text and
    // resets the time.
    RescoreResult result{"stale", std::chrono::seconds(1)};
    rescore_with_vocabulary(result, vocab, std::move(in), "commit System");
    EXPECT_EQ(result.text, expected) << c.name;
    EXPECT_EQ(result.took.count(), 0) << c.name;
  }
  // Checked once for the three cases, since they share the fixture's spotter.
  EXPECT_EQ(spotter_.matrix_calls, 0);
}

TEST_F(VocabRescoring, LanguageGateTrustsOnlyLongTexts) {
  LogCapture logs;
  // Seven words, one below the gate's limit of eight, so the German label is ignored and the
  // spotter runs.
  auto short_text = input("we flew to sansibar today and back", true);
  short_text.language = "de";
  rescore(std::move(short_text), "dictation");
  EXPECT_EQ(spotter_.matrix_calls, 1);
  EXPECT_TRUE(
      has_line(logs, log::Level::Debug, kVocabStateTarget,
               "dictation vocab-rescore: ignoring language de on short segment (7 word(s))"));

  // One word more reaches the limit. The call count below stays at 1, which shows that this text
  // was turned away before spotting.
  auto long_text = input("we flew to sansibar today and back again", true);
  long_text.language = "de";
  auto result = rescore(std::move(long_text), "dictation");
  EXPECT_EQ(result.text, "we flew to sansibar today and back again");
  EXPECT_EQ(result.took.count(), 0);
  EXPECT_EQ(spotter_.matrix_calls, 1);
  EXPECT_TRUE(has_line(logs, log::Level::Debug, kVocabStateTarget,
                       "dictation vocab-rescore skipped: detected language de"));
}

TEST(VocabLanguage, AcceptsEnglishAndUnknown) {
  EXPECT_TRUE(vocab_language_ok(std::nullopt));
  for (const char* ok : {"en", "EN", "en-GB", "eng", "En"})
    EXPECT_TRUE(vocab_language_ok(ok)) << ok;
  // The first two would be read out of bounds without the length check; "fr-en" shows that 'en'
  // counts at the start alone.
  for (const char* no : {"", "e", "de", "fr-en"})
    EXPECT_FALSE(vocab_language_ok(no)) << no;
}

TEST(VocabCounters, FormatsEveryCount) {
  ScanCounters c;
  c.terms_in_pool = 7;
  c.too_short = 1;
  c.no_detection = 2;
  c.untokenizable = 3;
  c.evaluated = 20;
  c.replaced = 2;
  c.superseded = 1;
  // Sixteen itemised rejections and one that is not add up to the 17 in the expected text.
  c.rejections.resize(16);
  c.rejections_not_itemised = 1;
  EXPECT_EQ(format_scan_counters(c), "7 term(s) in pool: 1 too short, 2 no detection, 3 "
                                     "untokenizable, 20 evaluated \u2192 2 replaced, 17 rejected, "
                                     "1 superseded");
}

TEST(TimedPieces, TimesTokensByTheirFrames) {
  const Tokens ids = {103, 999, 105};
  const std::vector<std::size_t> frames = {15, 18, 21};
  const auto pieces = timed_pieces(ids, frames, kRecogniserVocab);
  ASSERT_EQ(pieces.size(), 2u); // 999 has no piece
  EXPECT_EQ(pieces[0].text, "\xE2\x96\x81san");
  EXPECT_DOUBLE_EQ(pieces[0].start, 1.2);
  // The end comes from the frame of token 999, although that token yields no piece itself.
  EXPECT_DOUBLE_EQ(pieces[0].end, 18 * 0.08);
  EXPECT_DOUBLE_EQ(pieces[1].start, 21 * 0.08);
  EXPECT_DOUBLE_EQ(pieces[1].end, 22 * 0.08); // the last token lasts one frame
  EXPECT_EQ(pieces[1].token_id, 105u);
  // Three ids against two frames: a count mismatch gives nothing rather than a partial list.
  EXPECT_TRUE(timed_pieces(ids, std::vector<std::size_t>{1, 2}, kRecogniserVocab).empty());
}

} // namespace
} // namespace vorma::inference::vocab
