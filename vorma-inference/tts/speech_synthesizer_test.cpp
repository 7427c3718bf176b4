/*
 * Speaks short texts through fixture packs and compares the results sample for sample, so that
 * voice choice, noise and buffer reuse cannot change the audio unnoticed. Most tests build a
 * synthesizer with `fixture_synthesizer`, then `spoken` binds a voice, runs the job and returns
 * the recorded samples. Long texts are compared through `digest` with fixed values, since they run
 * over several chunks and reuse pooled buffers. The remaining tests cover the error texts, the
 * warnings, the sink's stop signal and jobs on two threads.
 */
#include "vorma-inference/tts/speech_synthesizer.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vorma-core/testing/log_capture.h"
#include "vorma-inference/tts/internal/pack_synthesizer.h"
#include "vorma-inference/tts/testing/pack_fixture.h"
#include "vorma-inference/tts/testing/synthesis_rig.h"

namespace vorma::inference::tts {
namespace {

using testing::fixture_pack_dir;
using testing::FrameRecorder;
using testing::PackFixture;

constexpr std::string_view kText = "Hello, how are you?";

// A failed build is only an EXPECT here, because ASSERT cannot be used in a function that returns
// a value. Callers get null and must assert on the pointer before they use it.
std::shared_ptr<SpeechSynthesizer> fixture_synthesizer() {
  auto built = build_speech_synthesizer(fixture_pack_dir());
  EXPECT_TRUE(built) << built.error().message;
  return built ? *built : nullptr;
}

// The frames a job for `voice` gives for the text.
std::vector<float> spoken(SpeechSynthesizer& synthesizer, std::string_view voice,
                          std::string_view text = kText) {
  FrameRecorder frames;
  // The voice is bound anew for each call, so the run starts from the pack's noise seed and not
  // where an earlier job left off. If the run fails, the samples recorded up to then are still
  // returned.
  auto done = synthesizer.start_synthesis(synthesizer.bind_voice(voice), text, frames.sink());
  EXPECT_TRUE(done) << done.error().message;
  return frames.samples();
}

TEST(BuildSpeechSynthesizer, RefusesMissingAndBrokenPacksNamingTheFolder) {
  auto none = build_speech_synthesizer(std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "no voice pack is installed");

  struct Case {
    std::string_view name;
    std::function<void(const PackFixture&)> brk;
    std::function<std::string(const PackFixture&)> error;
  };
  for (const Case& c : {
           // An empty voice list is refused right after the metadata is read, before a voice file
           // is opened.
           Case{"no voices",
                [](const PackFixture& p) { p.set_metadata("voices", OrderedJson::object()); },
                [](const PackFixture&) {
                  return std::string("metadata.json does not name any voice");
                }},
           Case{"metadata unreadable", [](const PackFixture& p) { p.remove("metadata.json"); },
                [](const PackFixture& p) {
                  return "model load failed: read " + p.file("metadata.json").string() +
                         ": No such file or directory";
                }},
           // Every voice is read, not only the first.
           Case{"second voice broken",
                [](const PackFixture& p) { p.write_voice("birch", testing::voice_tensors(3, 8)); },
                [](const PackFixture&) {
                  return std::string("model load failed: voice birch has 3 layers, want 2");
                }},
           Case{"pack load fails", [](const PackFixture& p) { p.remove("tokenizer.model"); },
                [](const PackFixture& p) {
                  return "model load failed: read " + p.file("tokenizer.model").string() +
                         ": No such file or directory";
                }},
       }) {
    SCOPED_TRACE(c.name);
    // A fresh fixture per case keeps one case's damage out of the next.
    PackFixture pack;
    c.brk(pack);
    auto built = build_speech_synthesizer(pack.dir());
    ASSERT_FALSE(built);
    // The expected text is worked out from this case's pack because it contains paths inside its
    // folder.
    EXPECT_EQ(built.error().message, "voice pack at " + pack.dir().string() + ": " + c.error(pack));
  }
}

TEST(SpeechSynthesizer, GivesThePacksRateAndCutsWholeTexts) {
  auto synthesizer = fixture_synthesizer();
  ASSERT_TRUE(synthesizer);
  EXPECT_EQ(synthesizer->sample_rate(), 24000u);
  // Cutting a whole text also flushes the unfinished tail, so "How are" comes out as a piece of
  // its own.
  EXPECT_EQ(synthesizer->chunk_text("Hello there. How are"),
            (std::vector<std::string>{"Hello there.", "How are"}));
  auto chunker = synthesizer->new_chunker();
  // A sentence at the very end of the pushed text is held back until `finish`.
  EXPECT_TRUE(chunker->push("Hello there.").empty());
  EXPECT_EQ(chunker->finish(), "Hello there.");
}

TEST(SpeechSynthesizer, BindsVoicesByExactNameAndWarnsOncePerUnknownName) {
  auto synthesizer = fixture_synthesizer();
  ASSERT_TRUE(synthesizer);
  vorma::testing::LogCapture logs;
  const std::vector<float> ash = spoken(*synthesizer, "ash");
  const std::vector<float> birch = spoken(*synthesizer, "birch");
  EXPECT_NE(ash, birch);
  // An exact match returns before the warning code is reached.
  EXPECT_TRUE(logs.lines().empty());

  // Lookup is case-sensitive, so "Ash" is unknown and falls back to "ash", the first name in byte
  // order. The repeat adds no warning because the name is already in the warned set, while "oak"
  // is new and adds one.
  EXPECT_EQ(spoken(*synthesizer, "Ash"), ash);
  EXPECT_EQ(spoken(*synthesizer, "Ash"), ash);
  EXPECT_EQ(spoken(*synthesizer, "oak"), ash);
  std::vector<std::string> warnings;
  for (const auto& line : logs.lines())
    if (line.level == log::Level::Warn) warnings.push_back(line.message);
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "voice: the pack has no voice Ash, using ash instead",
                          "voice: the pack has no voice oak, using ash instead",
                      }));
}

TEST(SpeechSynthesizer, EveryJobStartsFromTheSameNoiseAlsoOnTwoThreads) {
  auto synthesizer = fixture_synthesizer();
  ASSERT_TRUE(synthesizer);
  const std::vector<float> first = spoken(*synthesizer, "ash");
  // 43 frames of 1920 samples are 82560 samples, or 3.44 seconds at 24000 per second. The size is
  // asserted first because the comparisons below would also hold between empty results.
  ASSERT_EQ(first.size(), 43u * 1920u);
  EXPECT_EQ(spoken(*synthesizer, "ash"), first);

  // Each vector is written by one thread and read after the joins, so no lock is needed.
  std::vector<float> a, b;
  std::thread one([&] { a = spoken(*synthesizer, "ash"); });
  std::thread two([&] { b = spoken(*synthesizer, "ash"); });
  one.join();
  two.join();
  EXPECT_EQ(a, first);
  EXPECT_EQ(b, first);
}

// FNV-1a over the bit patterns of the samples: equal only for the same samples.
std::uint64_t digest(const std::vector<float>& samples) {
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (float sample : samples) {
    std::uint32_t bits = 0;
    // Hashing the bits and not the values tells 0.0 from -0.0, which compare equal as floats.
    std::memcpy(&bits, &sample, sizeof bits);
    for (int byte = 0; byte < 4; ++byte) {
      // Bytes are taken lowest first by shifting, so the digest does not depend on the machine's
      // byte order. For 1.0f, bits 0x3F800000, they are 00, 00, 80, 3F.
      hash ^= (bits >> (8 * byte)) & 0xFFu;
      hash *= 0x100000001B3ULL;
    }
  }
  return hash;
}

TEST(SpeechSynthesizer, SpeaksTheSameSamplesJobAfterJobAcrossChunks) {
  // Digests of the samples as the synthesis loop gave them before its buffers
  // were kept between chunks and jobs: each voice's first job, its later ones
  // (on kept buffers) and a job of the other voice in between must all match.
  std::string text;
  for (int i = 0; i < 12; ++i)
    text += "Hello, how are you there? ";
  auto synthesizer = fixture_synthesizer();
  ASSERT_TRUE(synthesizer);
  // Guards the test's premise: with a single chunk, nothing would be carried from one chunk to the
  // next.
  ASSERT_GT(synthesizer->chunk_text(text).size(), 1u);
  struct Case {
    std::string_view voice;
    std::size_t samples;
    std::uint64_t digest;
  };
  // In the second round "ash" runs after "birch" has used the pool, so values left in a buffer by
  // the other voice would show up in the digest.
  for (int round = 0; round < 2; ++round)
    for (const Case& c : {Case{"ash", 82u * 1920u, 0x8066B3F9659C83E1ULL},
                          Case{"birch", 82u * 1920u, 0x77AAAC103181C985ULL}}) {
      SCOPED_TRACE(std::string(c.voice) + " round " + std::to_string(round));
      const std::vector<float> samples = spoken(*synthesizer, c.voice, text);
      EXPECT_EQ(samples.size(), c.samples);
      EXPECT_EQ(digest(samples), c.digest);
    }
}

TEST(SpeechSynthesizer, TwoJobsAtOnceSpeakTheSamplesEachSpeaksAlone) {
  // The two jobs step frame by frame in lockstep, so their model runs overlap
  // on the shared sessions all the way through; each must still give the
  // digest it gives alone.
  std::string text;
  for (int i = 0; i < 12; ++i)
    text += "Hello, how are you there? ";
  auto synthesizer = fixture_synthesizer();
  ASSERT_TRUE(synthesizer);
  // The text is the same as in the test above, so the digests are too.
  constexpr std::uint64_t kAsh = 0x8066B3F9659C83E1ULL;
  constexpr std::uint64_t kBirch = 0x77AAAC103181C985ULL;
  struct Case {
    std::string_view title;
    std::string_view voices[2];
    std::uint64_t digests[2];
  };
  for (const Case& c : {Case{"two voices", {"ash", "birch"}, {kAsh, kBirch}},
                        Case{"one voice twice", {"ash", "ash"}, {kAsh, kAsh}}}) {
    SCOPED_TRACE(c.title);
    // One place per job: neither goes on to its next frame until both have delivered the current
    // one.
    std::barrier frame_done(2);
    std::vector<float> samples[2];
    {
      // The jthreads join when this block ends, so `samples` is read after both jobs are done. The
      // index is captured by value because the loop variable changes while the threads run.
      std::vector<std::jthread> jobs;
      for (int i = 0; i < 2; ++i)
        jobs.emplace_back([&, i] {
          FrameRecorder frames;
          auto done = synthesizer->start_synthesis(
              synthesizer->bind_voice(c.voices[i]), text, [&](std::span<const float> frame) {
                // The span views a tensor that lives for one pass of the synthesis loop, so the
                // frame must be copied.
                frames.frames.emplace_back(frame.begin(), frame.end());
                frame_done.arrive_and_wait();
                // False asks for more frames; true would end the job.
                return false;
              });
          // A job that ends (or fails) early no longer holds the other back.
          frame_done.arrive_and_drop();
          EXPECT_TRUE(done) << done.error().message;
          samples[i] = frames.samples();
        });
    }
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(samples[i].size(), 82u * 1920u);
      EXPECT_EQ(digest(samples[i]), c.digests[i]);
    }
  }
}

TEST(SpeechSynthesizer, JobsEndOnTheSinksWordOrWithTheErrorsDisplay) {
  auto synthesizer = fixture_synthesizer();
  ASSERT_TRUE(synthesizer);
  // This recorder asks to stop after one frame, and a stop counts as success.
  FrameRecorder one(1);
  EXPECT_TRUE(synthesizer->start_synthesis(synthesizer->bind_voice("ash"), kText, one.sink()));
  EXPECT_EQ(one.frames.size(), 1u);

  FrameRecorder none;
  auto blank = synthesizer->start_synthesis(synthesizer->bind_voice("ash"), "   ", none.sink());
  ASSERT_FALSE(blank);
  // The text carries the "invalid input" prefix because `start_synthesis` passes on the error's
  // display form.
  EXPECT_EQ(blank.error().message, "invalid input: text prompt cannot be empty");
  EXPECT_TRUE(none.frames.empty());
}

TEST(SpeechSynthesizer, APackWithoutVoicesBindsNoneAndRefusesToSpeak) {
  auto pack = testing::load_fixture_pack();
  ASSERT_TRUE(pack) << pack.error().display();
  // `build_speech_synthesizer` refuses a pack without voices, so the empty table has to be passed
  // in directly.
  auto synthesizer = make_pack_synthesizer(std::move(*pack), {});
  vorma::testing::LogCapture logs;
  SynthesisJob job = synthesizer->bind_voice("ash");
  EXPECT_FALSE(job.has_voice());
  // With an empty table there is no fallback name to report, so binding returns before it warns.
  EXPECT_TRUE(logs.lines().empty());
  FrameRecorder frames;
  auto done = synthesizer->start_synthesis(std::move(job), kText, frames.sink());
  ASSERT_FALSE(done);
  // The null voice is caught before synthesis begins, so the sink is never called.
  EXPECT_EQ(done.error().message, "the voice pack has no voices");
  EXPECT_TRUE(frames.frames.empty());
}

} // namespace
} // namespace vorma::inference::tts
