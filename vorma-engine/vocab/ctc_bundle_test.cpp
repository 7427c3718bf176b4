/*
 * Tests the bundle cache, the spotter and the booster against small fixture packs. Most cases
 * build their own cache, so entries don't carry over between them, and tell reuse from rebuilding
 * in two ways: by comparing spotter handles, which are equal only for the same object, and by
 * counting the captured "loaded from" log lines. The spotter case runs a term search end to end on
 * synthetic audio whose sample values encode token ids.
 */
#include "vorma-engine/vocab/ctc_bundle.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vorma-core/testing/log_capture.h"
#include "vorma-engine/vocab/vocab_booster.h"
#include "vorma-inference/testing/fixture_models.h"

namespace vorma::engine::vocab {
namespace {

namespace inf = vorma::inference;
using inf::testing::fixture_model;
using inf::vocab::VocabularyTerm;

// Counts lines that contain the text anywhere, so one fixed phrase matches whatever directory
// follows it.
std::size_t count_lines(const vorma::testing::LogCapture& logs, std::string_view text) {
  const auto lines = logs.lines();
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
    return l.message.find(text) != std::string::npos;
  }));
}

// Level, target and the whole message must be equal; a prefix or an extra suffix doesn't count.
bool has_line(const vorma::testing::LogCapture& logs, log::Level level, std::string_view target,
              std::string_view message) {
  for (const auto& line : logs.lines())
    if (line.level == level && line.target == target && line.message == message) return true;
  return false;
}

// A second copy of the constant that the cache's source keeps in its unnamed namespace; both have
// to change together.
constexpr std::string_view kTarget = "vorma_engine::vocab_load";

// Follows one slot through a miss, a load, two hits and a replacement, with the log count showing
// which calls really built models.
TEST(CtcBundleCache, LoadsOnceAndHitsOnTheSameDirectoryText) {
  vorma::testing::LogCapture logs;
  CtcBundleCache cache;
  const auto dir = fixture_model("ctc");
  EXPECT_FALSE(cache.cached(dir).has_value());

  auto first = cache.load(dir);
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(has_line(logs, log::Level::Info, kTarget, "CTC bundle loaded from " + dir.string()));
  // Compares addresses: the bundle's tokenizer has to be the very object the spotter uses, not an
  // equal copy.
  EXPECT_EQ(first->tokenizer.get(), &first->spotter->tokenizer());
  EXPECT_EQ(first->spotter->shape().window_samples, 240000u);

  auto again = cache.load(dir);
  auto looked_up = cache.cached(dir);
  ASSERT_TRUE(again && looked_up);
  // Handle equality means the same spotter object, so a silent rebuild would fail here even if it
  // behaved the same.
  EXPECT_EQ(again->spotter, first->spotter);
  EXPECT_EQ(looked_up->spotter, first->spotter);
  EXPECT_EQ(count_lines(logs, "CTC bundle loaded from"), 1u);

  // Another spelling of the same folder misses, loads again and takes the slot.
  const std::filesystem::path trailing = dir.string() + "/";
  // The added slash changes only the text, which is enough for a miss because the key is compared
  // as a string.
  EXPECT_FALSE(cache.cached(trailing).has_value());
  auto other = cache.load(trailing);
  ASSERT_TRUE(other.has_value());
  EXPECT_NE(other->spotter, first->spotter);
  // There is one slot, so storing the second spelling evicted the first.
  EXPECT_FALSE(cache.cached(dir).has_value());
  EXPECT_TRUE(cache.cached(trailing).has_value());
  EXPECT_EQ(count_lines(logs, "CTC bundle loaded from"), 2u);
  // A user's handle outlives the slot's replacement.
  EXPECT_FALSE(first->spotter->mel_spectrogram().same_session(other->spotter->mel_spectrogram()));
}

// The cases follow the order of the checks in the load: not a directory (an absent path, then a
// regular file), a missing model file, a session that can't be built, and a tokenizer of the wrong
// type.
TEST(CtcBundleCache, LoadFailuresWarnOnceAndKeepThePreviousEntry) {
  const auto missing = fixture_model("no_such_pack");
  const auto mel_only = fixture_model("ctc_mel_only");
  const auto corrupt = fixture_model("ctc_corrupt_encoder");
  const auto bad_tokenizer = fixture_model("ctc_bad_tokenizer");
  struct Case {
    // The folder to load, which also names the case in the trace.
    std::filesystem::path dir;
    std::string warning; // prefix of the one warn line
  };
  const Case cases[] = {
      {missing, "CTC bundle dir " + missing.string() + " is not a directory; vocab boost disabled"},
      {fixture_model("ctc/tokenizer.json"), "CTC bundle dir " +
                                                fixture_model("ctc/tokenizer.json").string() +
                                                " is not a directory; vocab boost disabled"},
      {mel_only, "CTC bundle dir " + mel_only.string() +
                     " missing mel_spectrogram.int8.onnx / audio_encoder.int8.onnx; vocab boost "
                     "disabled"},
      {corrupt, "CTC encoder load failed: model load failed: "},
      {bad_tokenizer, "CTC tokenizer load failed: unsupported tokenizer type \"WordPiece\" \u2014 "
                      "only 'BPE' is supported; vocab boost disabled"},
  };
  CtcBundleCache cache;
  // Fills the slot first, so that each failing load below has an entry it could wrongly drop.
  ASSERT_TRUE(cache.load(fixture_model("ctc")).has_value());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir.string());
    // Made anew for each case, so the count of one warning covers this load alone.
    vorma::testing::LogCapture logs;
    EXPECT_FALSE(cache.load(c.dir).has_value());
    const auto lines = logs.lines();
    std::vector<vorma::testing::LogCapture::Line> warnings;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(warnings),
                 [](const auto& l) { return l.level == log::Level::Warn; });
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].target, kTarget);
    // Only the start is compared, because the corrupt model's message goes on with the runtime's
    // own text; the fixed ending is checked separately.
    EXPECT_TRUE(warnings[0].message.starts_with(c.warning)) << warnings[0].message;
    EXPECT_TRUE(warnings[0].message.ends_with("; vocab boost disabled"));
    // The good entry survives and the failed folder isn't cached, so a later load of that folder
    // would try again from the start.
    EXPECT_TRUE(cache.cached(fixture_model("ctc")).has_value());
    EXPECT_FALSE(cache.cached(c.dir).has_value());
  }
}

// Holds for any timing: a thread that comes late hits on the first lookup, and one that waited for
// the load lock hits on the second.
TEST(CtcBundleCache, ConcurrentLoadsOfOneDirectoryBuildTheModelsOnce) {
  vorma::testing::LogCapture logs;
  CtcBundleCache cache;
  // Sized before the threads start, so the references they keep stay valid and each thread writes
  // its own element.
  std::vector<std::optional<CtcBundle>> results(4);
  {
    // The threads join when this vector leaves the inner block, so the results are read only after
    // all four loads have ended.
    std::vector<std::jthread> threads;
    for (auto& result : results)
      threads.emplace_back([&cache, &result] { result = cache.load(fixture_model("ctc")); });
  }
  for (const auto& result : results) {
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->spotter, results[0]->spotter);
  }
  EXPECT_EQ(count_lines(logs, "CTC bundle loaded from"), 1u);
}

// Builds batch handles of the fast tier from a pack's two model files. Seeding takes only the two
// sessions from them and reads the tokenizer from the folder in the path map.
inf::BatchHandles fast_tier_batch(std::string_view pack) {
  auto mel = inf::load_model({}, fixture_model(std::string(pack) + "/mel_spectrogram.int8.onnx"));
  auto encoder = inf::load_model({}, fixture_model(std::string(pack) + "/audio_encoder.int8.onnx"));
  EXPECT_TRUE(mel && encoder);
  return inf::share_batch_model(inf::new_ctc_batch_model(*mel, *encoder, {}));
}

TEST(CtcBundleCache, SeedingSharesTheFastTiersSessions) {
  vorma::testing::LogCapture logs;
  CtcBundleCache cache;
  const auto dir = fixture_model("ctc");
  const auto batch = fast_tier_batch("ctc");
  // The extra "vad" entry shows that the bundle is filed under the "asr" folder, whatever else the
  // map holds.
  cache.seed_from_batch(batch, {{"asr", dir}, {"vad", fixture_model("vad")}});
  EXPECT_TRUE(has_line(logs, log::Level::Info, kTarget,
                       "CTC bundle seeded from the engine's batch handles (" + dir.string() + ")"));
  auto seeded = cache.cached(dir);
  ASSERT_TRUE(seeded.has_value());
  // The same session on both sides means that seeding shared the batch recogniser's models and
  // built none.
  EXPECT_TRUE(seeded->spotter->mel_spectrogram().same_session(batch.ctc()->mel_spectrogram));
  EXPECT_TRUE(seeded->spotter->audio_encoder().same_session(batch.ctc()->audio_encoder));

  // A load of the seeded folder is a hit; no model is built.
  auto loaded = cache.load(dir);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->spotter, seeded->spotter);
  // The seed logs a different message, so zero matches here proves that the load ended at its
  // first lookup.
  EXPECT_EQ(count_lines(logs, "CTC bundle loaded from"), 0u);
}

TEST(CtcBundleCache, SeedingDoesNothingWithoutTheFastTierOrItsFolder) {
  vorma::testing::LogCapture logs;
  CtcBundleCache cache;
  const auto dir = fixture_model("ctc");
  const auto fast = fast_tier_batch("ctc");
  const auto& m = fast.ctc()->mel_spectrogram;
  // One session fills all four model places, since it is never run: only the kind of recogniser
  // matters, which makes the batch's CTC accessor return null.
  const auto tdt = inf::share_batch_model(inf::new_tdt_batch_model(m, m, m, m, {}, {}));
  // Drops whatever the set-up logged, so the later check for no lines at all covers just the three
  // seeds.
  logs.clear();

  // Three ways to leave early without a word: another recogniser, no folders at all, and the right
  // folder under a key other than "asr".
  cache.seed_from_batch(tdt, {{"asr", dir}});
  cache.seed_from_batch(fast, {});
  cache.seed_from_batch(fast, {{"ctcVocab", dir}});
  EXPECT_FALSE(cache.cached(dir).has_value());
  EXPECT_TRUE(logs.lines().empty());

  // With the fast tier and its folder both present, a tokenizer failure does warn. The message
  // lacks the "vocab boost disabled" ending that failed loads have.
  cache.seed_from_batch(fast, {{"asr", fixture_model("ctc_bad_tokenizer")}});
  EXPECT_FALSE(cache.cached(fixture_model("ctc_bad_tokenizer")).has_value());
  EXPECT_TRUE(has_line(logs, log::Level::Warn, kTarget,
                       "CTC cache seed: tokenizer load failed: unsupported tokenizer type "
                       "\"WordPiece\" \u2014 only 'BPE' is supported"));
}

TEST(CtcBundleCache, TheProcessCacheServesTheFreeFunctions) {
  // The process cache lives on after this test, so it loads a pack that no other test in this file
  // uses.
  const auto dir = fixture_model("ctc_fixed");
  auto loaded = load_ctc_bundle(dir);
  ASSERT_TRUE(loaded.has_value());
  auto hit = cached_ctc_bundle(dir);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->spotter, loaded->spotter);
  // This pack's sessions declare a fixed window, and the flag shows that the shape was taken from
  // them.
  EXPECT_TRUE(loaded->spotter->shape().window_fixed);
}

// Audio that spells token ids frame by frame (the fixture's code: id + 1, 0 = blank).
std::vector<float> spell(const std::vector<int>& plan) {
  // Each id becomes 1280 equal samples. Id 11 gives 12 / 64 = 0.1875, and a negative id gives 0.0,
  // the blank. Ten ids therefore make 12,800 samples, which the spotter test expects to come back
  // as 10 frames.
  std::vector<float> audio;
  for (int id : plan)
    audio.insert(audio.end(), 1280, id < 0 ? 0.0f : (id + 1) / 64.0f);
  return audio;
}

TEST(TermSpotter, SpotsATermTokenisedByTheBundleInRawAudio) {
  CtcBundleCache cache;
  auto bundle = cache.load(fixture_model("ctc"));
  ASSERT_TRUE(bundle.has_value());
  // "▁zan" "zi" "bar" at frames 3 to 5 of 10.
  const auto audio = spell({-1, -1, -1, 11, 12, 14, -1, -1, -1, -1});
  const std::vector<VocabularyTerm> terms{{.text = "Zanzibar"}};
  // The threshold of -5.0 lies far below the score expected here, which must be above -0.01, so a
  // clean match passes easily.
  auto found = bundle->spotter->ctc_windowed_spot(audio, terms, -5.0f);
  ASSERT_TRUE(found.has_value()) << found.error().message;
  EXPECT_EQ(found->frame_count, 10u);
  ASSERT_EQ(found->detections.size(), 1u);
  const auto& d = found->detections[0];
  EXPECT_EQ(d.term.text, "Zanzibar");
  EXPECT_EQ(d.start_frame, 5u); // the frame of the last token
  // The end is one past the last frame, so the detection covers frame 5 alone although the word
  // began at frame 3.
  EXPECT_EQ(d.end_frame, 6u);
  EXPECT_GT(d.score, -0.01f);

  // Searching the matrix from the first call again must find the term without running the models.
  // The matrix is moved out, so it can't be read from the first result afterwards.
  auto again = bundle->spotter->spot_terms(std::move(found->log_probs), terms, -5.0f);
  EXPECT_EQ(again.detections.size(), 1u);

  // Empty audio is a success with an empty result, not an error, and its frame length is exactly
  // zero, so callers must not divide by it.
  auto nothing = bundle->spotter->ctc_windowed_spot({}, terms, std::nullopt);
  ASSERT_TRUE(nothing.has_value());
  EXPECT_TRUE(nothing->detections.empty());
  EXPECT_EQ(nothing->seconds_per_frame, 0.0);
}

// Either input missing gives no booster: first an empty term list with a real spotter, then real
// terms with a null one.
TEST(VocabBooster, ExistsOnlyWithTermsAndASpotter) {
  CtcBundleCache cache;
  auto bundle = cache.load(fixture_model("ctc"));
  ASSERT_TRUE(bundle.has_value());
  const std::vector<VocabularyTerm> terms{{.text = "Zanzibar"}};
  EXPECT_FALSE(make_vocab_booster({}, bundle->spotter).has_value());
  EXPECT_FALSE(make_vocab_booster(terms, nullptr).has_value());
  auto booster = make_vocab_booster(terms, bundle->spotter);
  ASSERT_TRUE(booster.has_value());
  EXPECT_EQ(booster->terms, terms);
  // Pins the default acoustic floor, so changing that tuning value has to be done here as well.
  EXPECT_FLOAT_EQ(booster->tuning.acoustic_floor, -8.0f);
}

TEST(OptPathFromStr, AbsentAndEmptyTextGiveNoPath) {
  EXPECT_FALSE(opt_path_from_str(std::nullopt).has_value());
  EXPECT_FALSE(opt_path_from_str(std::string{}).has_value());
  // The comparison holds only if a path is present and equal. The folder needn't exist, because
  // the text is converted without looking at the disk.
  EXPECT_EQ(opt_path_from_str(std::string{"/models/ctc"}), std::filesystem::path("/models/ctc"));
}

} // namespace
} // namespace vorma::engine::vocab
