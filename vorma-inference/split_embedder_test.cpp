/*
 * Checks the head file reader, the load order and the two ways of embedding audio, using the
 * fixture models of the diarizer folder. Sine tones take the place of voices: the same pitch
 * should give nearby embeddings and a different pitch distant ones. The head tests write their own
 * files in a temporary folder. The embedding tests each get a newly built embedder, then push
 * growing buffers and inspect its pending samples, sums and window cache directly.
 */
#include "vorma-inference/split_embedder.h"

#include <bit>
#include <cmath>
#include <fstream>
#include <numbers>

#include <gtest/gtest.h>

#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"
#include "vorma-inference/embedding.h"
#include "vorma-inference/testing/fixture_models.h"

namespace vorma::inference {
namespace {

const std::filesystem::path kDiarizer = testing::fixture_model("diarizer");
const SessionOptions kBatchOptions{
    .intra_threads = 0, .optimization_level = 3, .gpu_allowed = true};

// Writes the low byte first whatever the host's byte order, which is the layout read_embedder_head
// decodes.
void write_floats(const std::filesystem::path& path, const std::vector<float>& values) {
  std::ofstream out(path, std::ios::binary);
  for (float v : values) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    const char bytes[4] = {static_cast<char>(bits & 0xff), static_cast<char>(bits >> 8 & 0xff),
                           static_cast<char>(bits >> 16 & 0xff), static_cast<char>(bits >> 24)};
    out.write(bytes, 4);
  }
}

// Sampled at 16 kHz, so 300 Hz repeats about every 53 samples. With the same arguments a longer
// tone begins with the samples of a shorter one, which lets tests grow an utterance by asking for
// more.
std::vector<float> tone(double hz, std::size_t samples, float amplitude = 0.3f,
                        double phase = 0.0) {
  std::vector<float> out(samples);
  for (std::size_t i = 0; i < samples; ++i)
    out[i] =
        amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / 16000.0 + phase));
  return out;
}

// The first argument is taken by value, so the caller's vector is left as it was unless the result
// is assigned back.
std::vector<float> concat(std::vector<float> a, const std::vector<float>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(EmbedderHead, FileIsTransposedToInputMajorWithBiasLast) {
  vorma::testing::TempFolder dir("vorma-head");
  std::vector<float> file(kHeadWeightCount + kEmbeddingDims);
  // The largest value is 1000 * 255 + 5119 = 260119, which a float holds exactly, so the
  // comparison below needs no tolerance.
  for (std::size_t o = 0; o < kEmbeddingDims; ++o)
    for (std::size_t i = 0; i < kHeadInputs; ++i)
      file[kHeadInputs * o + i] = static_cast<float>(1000 * o + i);
  // Negative values ending in .5 cannot be mistaken for weights, which are whole and not negative.
  for (std::size_t o = 0; o < kEmbeddingDims; ++o)
    file[kHeadWeightCount + o] = -static_cast<float>(o) - 0.5f;
  write_floats(dir.path() / "head.bin", file);

  auto head = read_embedder_head(dir.path() / "head.bin");
  ASSERT_TRUE(head.has_value()) << head.error().message;
  EXPECT_EQ(head->weight_count, 1310720u);
  EXPECT_EQ(head->output_width, 256u);
  ASSERT_EQ(head->weights.size(), kHeadWeightCount);
  // Mismatches are counted and checked once, which avoids 1.3 million separate gtest checks. The
  // comparison is evaluated before the addition, so each wrong weight adds 1.
  std::size_t wrong = 0;
  for (std::size_t o = 0; o < kEmbeddingDims; ++o)
    for (std::size_t i = 0; i < kHeadInputs; ++i)
      wrong += head->weights[256 * i + o] != static_cast<float>(1000 * o + i);
  EXPECT_EQ(wrong, 0u);
  ASSERT_EQ(head->bias.size(), 256u);
  EXPECT_EQ(head->bias[0], -0.5f);
  EXPECT_EQ(head->bias[255], -255.5f);
}

TEST(EmbedderHead, SizeAndReadErrorsNameThePath) {
  vorma::testing::TempFolder dir("vorma-head");
  const auto short_path = dir.path() / "short.bin";
  // One float too few, then one too many below: 4 bytes either side of 5243904.
  write_floats(short_path, std::vector<float>(kHeadWeightCount + kEmbeddingDims - 1));
  const auto long_path = dir.path() / "long.bin";
  write_floats(long_path, std::vector<float>(kHeadWeightCount + kEmbeddingDims + 1));
  const auto missing = dir.path() / "missing.bin";
  // The directory case differs from the missing file: it can be opened but not read, so the
  // message comes from the check after the read loop.
  struct Case {
    std::filesystem::path path;
    std::string error;
  } cases[] = {
      {short_path, "head weights " + short_path.string() + ": 5243900 bytes, expected 5243904"},
      {long_path, "head weights " + long_path.string() + ": 5243908 bytes, expected 5243904"},
      {missing, "head weights " + missing.string() + ": No such file or directory"},
      {dir.path(), "head weights " + dir.path().string() + ": Is a directory"},
  };
  for (const auto& c : cases) {
    auto head = read_embedder_head(c.path);
    ASSERT_FALSE(head.has_value()) << c.path;
    EXPECT_EQ(head.error().message, c.error);
  }
}

TEST(SplitEmbedderLoad, LoadsFrontEndThenTrunkThenHead) {
  // Declared before the load so that it sees both start lines.
  vorma::testing::LogCapture logs;
  auto loaded = load_split_embedder(kBatchOptions, kDiarizer / "split_frontend.onnx",
                                    kDiarizer / "split_trunk.int8.onnx", kDiarizer / "head.bin");
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  EXPECT_TRUE(loaded->frontend.has_input("waveform"));
  EXPECT_TRUE(loaded->trunk.has_input("fbank"));
  EXPECT_EQ(loaded->head.weights.size(), kHeadWeightCount);
  // The head is a plain file and not a session, so two start lines are expected, and comparing the
  // whole list fixes their order.
  std::vector<std::string> order;
  for (const auto& line : logs.lines())
    if (line.message.starts_with("model load starting")) order.push_back(line.message);
  EXPECT_EQ(order,
            (std::vector<std::string>{"model load starting: file=diarizer/split_frontend.onnx",
                                      "model load starting: file=diarizer/split_trunk.int8.onnx"}));
}

TEST(SplitEmbedderLoad, FirstFailureEndsTheStep) {
  vorma::testing::TempFolder dir("vorma-diarizer");
  const auto corrupt = testing::fixture_model("runtime/corrupt.onnx");
  {
    vorma::testing::LogCapture logs;
    auto loaded = load_split_embedder(kBatchOptions, corrupt, kDiarizer / "split_trunk.int8.onnx",
                                      kDiarizer / "head.bin");
    ASSERT_FALSE(loaded.has_value());
    EXPECT_TRUE(loaded.error().message.starts_with("model load failed: "))
        << loaded.error().message;
    // No mention of the trunk shows that its load was not begun after the front end failed.
    EXPECT_FALSE(logs.contains("split_trunk"));
  }
  {
    // A missing head is found only after both sessions loaded.
    vorma::testing::LogCapture logs;
    // Nothing is written to this path, so the head is the one part that cannot be read.
    const auto head = dir.path() / "head.bin";
    auto loaded = load_split_embedder(kBatchOptions, kDiarizer / "split_frontend.onnx",
                                      kDiarizer / "split_trunk.int8.onnx", head);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().message,
              "head weights " + head.string() + ": No such file or directory");
    EXPECT_TRUE(logs.contains("split_trunk.int8.onnx"));
  }
}

// Holds one embedder per test. gtest builds a new fixture object for each test, so running state
// does not carry over.
class SplitEmbedding : public ::testing::Test {
protected:
  void SetUp() override {
    auto loaded = load_split_embedder(kBatchOptions, kDiarizer / "split_frontend.onnx",
                                      kDiarizer / "split_trunk.int8.onnx", kDiarizer / "head.bin");
    // A fatal failure in SetUp makes gtest skip the test body, which would otherwise use an empty
    // embedder_.
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    embedder_.emplace(new_split_embedder(loaded->frontend, loaded->trunk, loaded->head));
  }
  std::vector<float> embed(const std::vector<float>& samples) {
    auto e = embed_frames(*embedder_, samples);
    EXPECT_TRUE(e.has_value()) << e.error().message;
    // After a failure, already recorded above, a zero vector of the right length lets the test go
    // on without dereferencing an error.
    return e.value_or(std::vector<float>(kEmbeddingDims));
  }
  std::optional<std::vector<float>> push(const std::vector<float>& utterance) {
    auto e = split_embedder_push(*embedder_, utterance);
    EXPECT_TRUE(e.has_value()) << e.error().message;
    // Folds an error into the same empty value as "no embedding yet", so the EXPECT above is what
    // tells the two apart.
    return e.value_or(std::nullopt);
  }
  std::optional<SplitEmbedder> embedder_;
};

TEST_F(SplitEmbedding, EmbeddingFollowsPitch) {
  const auto low = embed(tone(300, 24000));
  ASSERT_EQ(low.size(), kEmbeddingDims);
  const auto low_again = embed(tone(300, 16000, 0.05f, 1.0)); // quieter, other phase and length
  const auto high = embed(tone(1500, 24000));
  // Small despite the changes in loudness, phase and length: pitch is what should decide the
  // distance.
  EXPECT_LT(cosine_distance(low, low_again), 0.05f);
  EXPECT_GT(cosine_distance(low, high), 0.5f);
  // The warm-up's 1.5 s of silence embeds without error.
  EXPECT_EQ(embed(std::vector<float>(24000, 0.0f)).size(), kEmbeddingDims);
}

TEST_F(SplitEmbedding, TooFewSamplesIsAnError) {
  // 1599 samples fail and 1600 pass, which pins the limit from both sides.
  auto e = embed_frames(*embedder_, tone(300, kMinEmbedSamples - 1));
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().message, "split embedder needs at least 1600 samples, got 1599");
  EXPECT_TRUE(embed_frames(*embedder_, tone(300, kMinEmbedSamples)).has_value());
}

TEST_F(SplitEmbedding, PushTakesWholeSecondWindowsAndKeepsTheTailPending) {
  auto utterance = tone(300, 1000);
  EXPECT_EQ(push(utterance), std::nullopt); // under the minimum: no embedding yet
  // The samples count as taken in even though no embedding came back.
  EXPECT_EQ(embedder_->fed, 1000u);

  // The first 1000 samples equal those already pushed, so this is the same utterance grown longer
  // and 31000 samples are new.
  utterance = tone(300, 32000); // two seconds: two windows, nothing pending
  auto two = push(utterance);
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(embedder_->fed, 32000u);
  EXPECT_TRUE(embedder_->pending.empty());
  ASSERT_EQ(embedder_->windows.size(), 2u);
  // Starts are counted from the first sample since the reset, so the second window begins at
  // 16000.
  EXPECT_EQ(embedder_->windows[1].start_sample, 16000u);
  EXPECT_EQ(embedder_->windows[1].samples, 16000u);
  EXPECT_EQ(embedder_->frames, 200u); // 100 fixture frames per window

  // The same utterance again adds nothing; a longer one leaves its tail pending.
  EXPECT_EQ(push(utterance), two);
  // Half a second is too short for a window but above the 1600 minimum, so the tail takes part in
  // the embedding.
  utterance = concat(utterance, tone(1500, 8000));
  auto with_tail = push(utterance);
  ASSERT_TRUE(with_tail.has_value());
  // Being embedded does not use up the tail; it waits here until its window is full.
  EXPECT_EQ(embedder_->pending.size(), 8000u);
  EXPECT_EQ(embedder_->windows.size(), 2u);
  // The tail joins the running embedding, so it moves towards the new pitch.
  EXPECT_GT(cosine_distance(*two, *with_tail), 0.01f);

  reset_split_embedder(*embedder_);
  EXPECT_TRUE(embedder_->pending.empty());
  EXPECT_TRUE(embedder_->windows.empty());
  EXPECT_EQ(embedder_->fed, 0u);
  EXPECT_EQ(embedder_->frames, 0u);
  // Comparing whole vectors checks the length as well as the zeros, and the next push depends on
  // both.
  EXPECT_EQ(embedder_->sum, std::vector<double>(kTrunkFeatureDims, 0.0));
  EXPECT_EQ(embedder_->sum_squares, std::vector<double>(kTrunkFeatureDims, 0.0));
  // After a reset the buffer is taken in from its start again.
  EXPECT_EQ(push(tone(300, 32000)), two);
}

TEST_F(SplitEmbedding, WindowCacheFollowsTheVoiceAndKeepsTheLast64) {
  // The pitch changes at sample 48000, exactly on a window boundary, so windows 0 to 2 hold the
  // low tone, 3 to 5 the high one, and none mixes them.
  auto utterance = concat(tone(300, 3 * 16000), tone(1500, 3 * 16000));
  ASSERT_TRUE(push(utterance).has_value());
  ASSERT_EQ(embedder_->windows.size(), 6u);
  // Refers to the live deque, not a copy, so it is read before the next push changes it.
  const auto& w = embedder_->windows;
  EXPECT_LT(cosine_distance(w[0].embedding, w[2].embedding), 0.05f);
  EXPECT_LT(cosine_distance(w[3].embedding, w[5].embedding), 0.05f);
  // Windows 2 and 3 are neighbours on either side of the change, so one window's embedding must
  // not be coloured by the one before.
  EXPECT_GT(cosine_distance(w[2].embedding, w[3].embedding), 0.5f);

  utterance = concat(utterance, tone(300, 60 * 16000)); // 66 windows in all
  ASSERT_TRUE(push(utterance).has_value());
  ASSERT_EQ(embedder_->windows.size(), kWindowCacheEntries);
  // 66 windows into 64 places drops windows 0 and 1, so the oldest one left is window 2.
  EXPECT_EQ(embedder_->windows.front().start_sample, 2u * 16000u);
  EXPECT_EQ(embedder_->windows.back().start_sample, 65u * 16000u);
  EXPECT_EQ(embedder_->frames, 66u * 100u); // the running sums keep every window
}

} // namespace
} // namespace vorma::inference
