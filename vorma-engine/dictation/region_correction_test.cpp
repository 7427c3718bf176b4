/*
 * Checks how a region of dictated audio is corrected, from the booster snapshot it carries to the
 * thread that answers it. Most tests of the correction use a CTC model whose log-probabilities
 * come from a script, so the decode is known beforehand and the runs can be counted. Outcomes are
 * read from the returned text, where no value means that the streaming preview stays, and from
 * captured log lines. The gate test builds a TDT model from fixture files instead, because it
 * needs a V3 model.
 */
#include "vorma-engine/dictation/region_correction.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorma-core/testing/log_capture.h"
#include "vorma-engine/dictation/dictation_bundle.h"
#include "vorma-engine/lane/transcript_choice.h"
#include "vorma-inference/asr_variant.h"
#include "vorma-inference/preview_bundle.h"
#include "vorma-inference/session.h"
#include "vorma-inference/testing/fixture_models.h"

namespace vorma::engine::dictation {
namespace {

namespace inf = inference;
namespace vi = inference::vocab;
using inference::testing::fixture_model;

// Matches by substring and counts a line once however often the text occurs in it, so a short
// fragment such as "vocabulary boost" covers both the armed and the off message.
std::size_t count_lines(const vorma::testing::LogCapture& logs, std::string_view text) {
  std::size_t n = 0;
  for (const auto& line : logs.lines())
    if (line.message.find(text) != std::string::npos) ++n;
  return n;
}

std::size_t warnings(const vorma::testing::LogCapture& logs) {
  std::size_t n = 0;
  for (const auto& line : logs.lines())
    if (line.level == log::Level::Warn) ++n;
  return n;
}

vocab::CtcBundle fixture_ctc_bundle() {
  static vocab::CtcBundleCache cache;
  auto bundle = cache.load(fixture_model("ctc"));
  EXPECT_TRUE(bundle.has_value());
  return *bundle;
}

std::vector<vi::VocabularyTerm> terms(std::initializer_list<const char*> texts) {
  std::vector<vi::VocabularyTerm> out;
  for (const char* t : texts)
    out.push_back(vi::VocabularyTerm{.text = t});
  return out;
}

// Ids 0 "▁hello", 1 "▁world", blank 2.
const inf::TokenVocab kWords{{0, "\xE2\x96\x81hello"}, {1, "\xE2\x96\x81world"}};

// CTC log-probabilities whose greedy decode is `tokens`, one per frame.
inf::CtcLogProbs spelling(const std::vector<std::size_t>& tokens) {
  // Each frame has three scores, two words and the blank. spelling({0, 1}) gives the rows -0.1 -5
  // -5 and -5 -0.1 -5, which decode to "hello world"; an empty list gives zero frames and so an
  // empty transcript. CTC merges repeats, so {0, 0} would read as a single "hello".
  inf::CtcLogProbs lp{tokens.size(), 3, {}};
  for (auto t : tokens)
    for (std::size_t v = 0; v < 3; ++v)
      lp.values.push_back(v == t ? -0.1f : -5.0f);
  return lp;
}

// The fast tier's CTC handles over stand-in sessions, answering each run from `script`.
using Script = std::function<vorma::Result<inf::CtcLogProbs>(std::size_t call)>;
// Builds a CTC batch model from two fixture sessions and then replaces its log_probs function, so
// only the acoustic step is scripted. The counter is shared because the handles move into a
// corrector or a thread while the test still reads it.
inf::BatchHandles scripted_batch(Script script, std::shared_ptr<std::size_t> calls) {
  auto mel = inf::load_model({}, fixture_model("batch_shape/mel_fixed_160000.onnx"));
  auto encoder = inf::load_model({}, fixture_model("runtime/declared_dims.onnx"));
  EXPECT_TRUE(mel && encoder);
  auto ctc = inf::new_ctc_batch_model(*mel, *encoder, kWords);
  ctc.log_probs = [script = std::move(script), calls](const inf::CtcBatchModel&,
                                                      std::span<const float>) {
    return script((*calls)++);
  };
  return inf::share_batch_model(std::move(ctc));
}

// Silent audio is enough, since the scripted model ignores its samples. The default 16000 samples
// make one second at 16 kHz; language and booster stay unset.
RegionJob job(std::string preview, std::size_t samples = 16000, std::uint64_t region = 0) {
  return RegionJob{std::vector<float>(samples, 0.0f), std::move(preview), std::nullopt, region, {}};
}

TEST(DictationBundle, SnapshotExistsOnlyWithTermsAndCtcAndIsNeverChangedInPlace) {
  auto [tx, rx] = channel::make_unbounded<RegionJob>();
  DictationBundle bundle(tx);
  EXPECT_EQ(armed_snapshot(bundle), nullptr);

  set_dictation_terms(bundle, terms({"Zanzibar"}));
  EXPECT_EQ(armed_snapshot(bundle), nullptr) << "terms without a CTC bundle arm nothing";

  const auto ctc = fixture_ctc_bundle();
  set_dictation_vocabulary(bundle, ctc);
  const BoosterSnapshot first = armed_snapshot(bundle);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->terms, terms({"Zanzibar"}));
  EXPECT_EQ(first->spotter, ctc.spotter);
  EXPECT_EQ(first->tokenizer, ctc.tokenizer);

  set_dictation_terms(bundle, terms({"Zanzibar", "Kilimanjaro"}));
  const BoosterSnapshot second = armed_snapshot(bundle);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(first->terms, terms({"Zanzibar"})) << "a held snapshot keeps its terms";
  EXPECT_EQ(second->terms.size(), 2u);

  set_dictation_vocabulary(bundle, ctc);
  EXPECT_NE(armed_snapshot(bundle), second) << "re-attaching a bundle makes a new snapshot";

  set_dictation_terms(bundle, {});
  EXPECT_EQ(armed_snapshot(bundle), nullptr) << "an empty list disarms at once";
}

TEST(DictationBundle, RegionIdsCountFromZero) {
  auto [tx, rx] = channel::make_unbounded<RegionJob>();
  DictationBundle bundle(tx);
  EXPECT_EQ(take_region_id(bundle), 0u);
  EXPECT_EQ(take_region_id(bundle), 1u);
  EXPECT_EQ(take_region_id(bundle), 2u);
}

// Covers the choice after a run that succeeded. In the last case one word for 64000 samples, four
// seconds, stands against a preview of six words and loses; in the third a preview of two spaces
// counts as blank, so the empty batch text is accepted.
TEST(CorrectRegion, ChoosesBetweenBatchAndPreview) {
  struct Case {
    const char* name;
    std::vector<std::size_t> batch; // tokens of the batch decode
    std::string preview;
    std::size_t samples;
    // No value means the preview is kept; an empty string is a real answer that replaces it with
    // nothing.
    std::optional<std::string> expected;
    const char* log;
  };
  const std::vector<Case> cases = {
      {"batch text wins", {0, 1}, "hallo welt", 16000, "hello world", "region 7 resolved in"},
      {"empty batch keeps a preview",
       {},
       "hello there",
       16000,
       std::nullopt,
       "batch empty \u2014 keeping streaming preview"},
      {"empty batch and empty preview", {}, "  ", 16000, "", "0 chars out (from 2 preview)"},
      {"sparse batch keeps a long preview",
       {0},
       "one two three four five six",
       64000,
       std::nullopt,
       "batch implausibly sparse \u2014 keeping streaming preview"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vorma::testing::LogCapture logs;
    auto calls = std::make_shared<std::size_t>(0);
    RegionCorrector corrector(scripted_batch(
        [&](std::size_t) -> vorma::Result<inf::CtcLogProbs> { return spelling(c.batch); }, calls));
    const auto result = correct_region(corrector, job(c.preview, c.samples, 7));
    EXPECT_EQ(result.region, 7u);
    EXPECT_EQ(result.text, c.expected);
    // An empty or sparse transcript is not an error, so it brings no second run.
    EXPECT_EQ(*calls, 1u);
    EXPECT_EQ(count_lines(logs, c.log), 1u);
    EXPECT_EQ(count_lines(logs, c.expected ? "chars out" : "kept streaming preview"), 1u);
    EXPECT_EQ(count_lines(logs, "[dictation][batch] correcting region 7: " +
                                    std::to_string(c.samples / 16) + " ms audio, preview " +
                                    std::to_string(c.preview.size()) + " chars in"),
              1u);
    EXPECT_EQ(warnings(logs), 0u);
  }
}

// One warning per failed run: the first block fails once and recovers, the second fails both times
// and gives no text, which leaves the preview in place. A region that failed twice still gets its
// closing "resolved in" line.
TEST(CorrectRegion, RetriesABatchErrorOnceThenKeepsThePreview) {
  {
    vorma::testing::LogCapture logs;
    auto calls = std::make_shared<std::size_t>(0);
    RegionCorrector corrector(scripted_batch(
        [](std::size_t call) -> vorma::Result<inf::CtcLogProbs> {
          if (call == 0) return vorma::fail("window too small");
          return spelling({0});
        },
        calls));
    EXPECT_EQ(correct_region(corrector, job("hallo")).text, "hello");
    EXPECT_EQ(*calls, 2u);
    EXPECT_EQ(warnings(logs), 1u);
    EXPECT_EQ(
        count_lines(logs, "dictation batch correction failed, retrying once: window too small"),
        1u);
  }
  {
    vorma::testing::LogCapture logs;
    auto calls = std::make_shared<std::size_t>(0);
    RegionCorrector corrector(scripted_batch(
        [](std::size_t) -> vorma::Result<inf::CtcLogProbs> { return vorma::fail("broken"); },
        calls));
    EXPECT_EQ(correct_region(corrector, job("hallo", 16000, 3)).text, std::nullopt);
    EXPECT_EQ(*calls, 2u);
    EXPECT_EQ(warnings(logs), 2u);
    EXPECT_EQ(count_lines(logs, "[dictation][batch] region 3 correction failed twice: broken"), 1u);
    EXPECT_EQ(count_lines(logs, "region 3 resolved in"), 1u);
    EXPECT_EQ(count_lines(logs, "\u2192 kept streaming preview"), 1u);
  }
}

// The sessions are collected in the order of files.models() and passed on by position, so that
// order has to agree with the parameters of new_tdt_batch_model.
inf::BatchHandles v3_batch() {
  const auto files = std::get<inf::TdtBundleFiles>(
      inf::batch_bundle_files(fixture_model("tdt"), inf::AsrVariant::V3));
  std::vector<inf::OnnxModel> sessions;
  for (const auto& file : files.models()) {
    auto session = inf::load_model({}, file);
    EXPECT_TRUE(session.has_value()) << file;
    sessions.push_back(std::move(*session));
  }
  auto vocab = inf::read_token_vocab(files.vocab);
  EXPECT_TRUE(vocab.has_value());
  return inf::share_batch_model(inf::new_tdt_batch_model(sessions[0], sessions[1], sessions[2],
                                                         sessions[3], std::move(*vocab),
                                                         inf::tdt_config_for(inf::AsrVariant::V3)));
}

TEST(CorrectRegion, KeepNemotronGateSkipsTheBatchPassOfALongFrenchRegion) {
  vorma::testing::LogCapture logs;
  RegionCorrector corrector(v3_batch());
  ASSERT_TRUE(is_v3_batch_model(corrector.batch));
  // Twenty seconds of audio; the language is set by hand, as job() leaves it empty.
  auto french = job("bonjour tout le monde, nous parlons depuis longtemps", 20 * 16000, 4);
  french.language = "fr";
  EXPECT_EQ(correct_region(corrector, std::move(french)).text, std::nullopt);
  EXPECT_EQ(count_lines(logs, "[dictation] keeping streaming preview (keep-Nemotron gate)"), 1u);
  EXPECT_EQ(count_lines(logs, "region 4 resolved in"), 1u);
  EXPECT_EQ(warnings(logs), 0u) << "the batch recogniser did not run";
}

TEST(CorrectRegion, LogsTheBoostOnlyWhenTheSnapshotChanges) {
  vorma::testing::LogCapture logs;
  auto [tx, rx] = channel::make_unbounded<RegionJob>();
  DictationBundle bundle(tx);
  auto calls = std::make_shared<std::size_t>(0);
  // Empty transcripts with empty previews: nothing to rescore, only the vocabulary step runs.
  RegionCorrector corrector(scripted_batch(
      [](std::size_t) -> vorma::Result<inf::CtcLogProbs> { return spelling({}); }, calls));
  // Each run is a new job, while corrector keeps its vocabulary state between runs; that memory is
  // what decides whether a boost line is logged.
  auto run = [&](BoosterSnapshot snapshot) {
    auto j = job("");
    j.booster = std::move(snapshot);
    (void)correct_region(corrector, std::move(j));
  };

  set_dictation_terms(bundle, terms({"Zanzibar"}));
  run(armed_snapshot(bundle)); // terms without a CTC bundle: no snapshot, nothing used before
  EXPECT_EQ(count_lines(logs, "vocabulary boost"), 0u);

  set_dictation_vocabulary(bundle, fixture_ctc_bundle());
  run(armed_snapshot(bundle));
  run(armed_snapshot(bundle));
  EXPECT_EQ(count_lines(logs, "[dictation][batch] vocabulary boost armed with 1 term(s)"), 1u);
  ASSERT_TRUE(corrector.vocab.booster.has_value());
  EXPECT_EQ(corrector.vocab.booster->tuning.acoustic_floor, -8.0f);

  // Same term, but attaching makes a new snapshot, so the armed line is written again. The log
  // capture spans the whole test, hence the total of 2.
  set_dictation_vocabulary(bundle, fixture_ctc_bundle());
  run(armed_snapshot(bundle));
  EXPECT_EQ(count_lines(logs, "vocabulary boost armed with 1 term(s)"), 2u);

  // Going from a snapshot to none logs the off line; the first run, which had none before it
  // either, logged nothing.
  run(nullptr);
  EXPECT_EQ(count_lines(logs, "[dictation][batch] vocabulary boost off"), 1u);
  EXPECT_FALSE(corrector.vocab.booster.has_value());
}

// Run 0 decodes to "hello" and run 1 to "world", so matching texts and region ids show that jobs
// are handled in the order sent.
TEST(DictationBatchThread, AnswersInOrderAndEndsWhenTheJobsQueueCloses) {
  auto [jobs_tx, jobs_rx] = channel::make_unbounded<RegionJob>();
  auto [results_tx, results_rx] = channel::make_unbounded<RegionResult>();
  auto calls = std::make_shared<std::size_t>(0);
  auto thread = spawn_dictation_batch(
      std::move(jobs_rx), std::move(results_tx),
      scripted_batch(
          [](std::size_t call) -> vorma::Result<inf::CtcLogProbs> {
            return spelling(call == 0 ? std::vector<std::size_t>{0} : std::vector<std::size_t>{1});
          },
          calls));
  ASSERT_TRUE(thread.has_value()) << thread.error().message;
  ASSERT_TRUE(jobs_tx.send(job("a", 16000, 0)));
  ASSERT_TRUE(jobs_tx.send(job("b", 16000, 1)));
  auto first = results_rx.recv();
  auto second = results_rx.recv();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->region, 0u);
  EXPECT_EQ(first->text, "hello");
  EXPECT_EQ(second->region, 1u);
  EXPECT_EQ(second->text, "world");

  // Dropping the only sender closes the jobs queue. It has to come before join(), which otherwise
  // would wait for a thread that is itself waiting for jobs.
  jobs_tx = {};
  EXPECT_TRUE(thread->join());
  // The thread owned the results sender, so after it ends the drained queue reports closed instead
  // of blocking.
  EXPECT_FALSE(results_rx.recv().has_value());
}

} // namespace
} // namespace vorma::engine::dictation
