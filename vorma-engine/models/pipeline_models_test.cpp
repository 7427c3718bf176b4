/*
 * Loads fixture packs through the real file joining and loading code and checks what comes out:
 * session options, load order, error texts and sharing between clones. The load order is observed
 * through captured log lines rather than through the models themselves. Later tests put clones of
 * a loaded set into a slot and check when another user may share them and that the slot's lock
 * excludes a second holder.
 */
#include "vorma-engine/models/pipeline_models.h"

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

#include <gtest/gtest.h>

#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"
#include "vorma-engine/models/shared_model_set.h"
#include "vorma-engine/models/testing/fixture_model_set.h"
#include "vorma-inference/embedding.h"
#include "vorma-inference/session_threads.h"
#include "vorma-inference/testing/fixture_models.h"

namespace vorma::engine {
namespace {

namespace fs = std::filesystem;
namespace inf = vorma::inference;
using inf::testing::fixture_model;

using testing::kModelSetOptions;

class ModelSetFiles : public ::testing::Test {
protected:
  PipelineModelFiles files(inf::AsrVariant tier = inf::AsrVariant::V2) const {
    return packs_.files(tier);
  }
  // Extracts the file part of every load-start log line, in order. The prefix \"model load
  // starting: file=\" is 26 characters long, hence `substr(26)`; a changed log text would need
  // both adjusted.
  static std::vector<std::string> loads(const vorma::testing::LogCapture& logs) {
    std::vector<std::string> out;
    for (const auto& line : logs.lines())
      if (line.message.starts_with("model load starting: file="))
        out.push_back(line.message.substr(26));
    return out;
  }

  // `packs_` must stay declared before `dir_`, which binds to a reference obtained from it during
  // construction.
  testing::FixtureModelSet packs_;
  const fs::path& dir_ = packs_.dir();
};

// The expected thread counts come from `session_threads` itself, so this checks that each count
// reaches the right kind of session, not what the counts are.
TEST(ModelSetOptions, EachKindTakesItsThreadsFromTheCoreCount) {
  for (std::uint64_t cores : {4, 8, 15}) {
    SCOPED_TRACE(cores);
    const inf::SessionThreads threads = inf::session_threads(cores);
    const ModelSetOptions options = model_set_options(cores);
    struct Kind {
      // Refers into `options`, which outlives the loop over the kinds, so nothing is copied.
      const inf::SessionOptions& options;
      std::uint64_t threads;
      std::uint8_t level;
      bool gpu;
    };
    for (const auto& kind : {Kind{options.batch, threads.batch, 3, true},
                             Kind{options.decode_step, threads.decode_step, 3, true},
                             Kind{options.split_embedder, threads.split_embedder, 3, true},
                             Kind{options.vad, threads.vad, 0, false}}) {
      EXPECT_EQ(kind.options.intra_threads, kind.threads);
      EXPECT_EQ(kind.options.optimization_level, kind.level);
      EXPECT_EQ(kind.options.gpu_allowed, kind.gpu);
      EXPECT_FALSE(kind.options.retry_without_optimization);
    }
  }
}

TEST_F(ModelSetFiles, LoadsEveryFileOnceInOrder) {
  vorma::testing::LogCapture logs;
  auto models = PipelineModels::load(kModelSetOptions, files());
  ASSERT_TRUE(models.has_value()) << models.error().message;
  // Seven entries for nine files: the vocabulary and \"head.bin\" are not opened as sessions and
  // leave no load-start line. Their contents are checked separately below.
  EXPECT_EQ(loads(logs),
            (std::vector<std::string>{
                "vad/silero_vad.onnx", "asr/preprocessor.int8.onnx", "asr/encoder.int8.onnx",
                "asr/decoder.int8.onnx", "asr/joint_decision.int8.onnx",
                "diarizer/split_frontend.onnx", "diarizer/split_trunk.int8.onnx"}));
  ASSERT_NE(models->batch.tdt(), nullptr);
  EXPECT_EQ(models->batch.tdt()->config.blank_id, 1024);
  EXPECT_EQ(models->batch.vocab().at(1), "b");
  EXPECT_EQ(models->split_head.weights.size(), inf::kHeadWeightCount);
}

TEST_F(ModelSetFiles, FastTierLoadsTheCtcBundle) {
  vorma::testing::LogCapture logs;
  auto models = PipelineModels::load(kModelSetOptions, files(inf::AsrVariant::Fast));
  ASSERT_TRUE(models.has_value()) << models.error().message;
  ASSERT_NE(models->batch.ctc(), nullptr);
  EXPECT_TRUE(models->batch.ctc()->log_probs);
  // Entry 0 is the voice activity model, so entry 1 is the first file of the batch bundle.
  EXPECT_EQ(loads(logs)[1], "ctc/mel_spectrogram.int8.onnx");
}

// Damages one file per case and checks both the error text and how far the load got, which shows
// that nothing after the broken file was opened.
TEST_F(ModelSetFiles, FirstFailureEndsTheLoadWithItsOwnText) {
  struct Case {
    const char* name;
    std::function<void()> damage;
    std::string error_start;
    // The corrupt encoder gives 3: voice activity, preprocessor, then the encoder itself. A bad
    // vocabulary gives 5, since voice activity and four recogniser sessions precede it. Head
    // errors give 7, as every session is open by then.
    std::size_t loads_before_failure; // "model load starting" lines, the failing one included
  } cases[] = {
      {"corrupt vad",
       [&] {
         fs::copy_file(fixture_model("runtime/corrupt.onnx"), dir_ / "vad/silero_vad.onnx",
                       fs::copy_options::overwrite_existing);
       },
       "model load failed: ", 1},
      {"corrupt encoder",
       [&] {
         fs::copy_file(fixture_model("runtime/corrupt.onnx"), dir_ / "asr/encoder.int8.onnx",
                       fs::copy_options::overwrite_existing);
       },
       "model load failed: ", 3},
      {"bad vocabulary", [&] { vorma::testing::write_file(dir_ / "asr/vocab.json", "[1, 2"); },
       "vocab json parse: ", 5},
      {"missing head", [&] { fs::remove(dir_ / "diarizer/head.bin"); },
       "head weights " + (dir_ / "diarizer/head.bin").string() + ": No such file or directory", 7},
      {"short head", [&] { fs::resize_file(dir_ / "diarizer/head.bin", inf::kHeadFileBytes - 4); },
       "head weights " + (dir_ / "diarizer/head.bin").string() +
           ": 5243900 bytes, expected 5243904",
       7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Restores the packs before the next damage; otherwise the corrupt voice activity file of the
    // first case would end every later load at 1. The folder has to keep its path, because the
    // expected head errors were built from `dir_` before the loop.
    packs_.make();
    c.damage();
    // Created anew for each case, after the damage, so the count covers this load alone.
    vorma::testing::LogCapture logs;
    auto models = PipelineModels::load(kModelSetOptions, files());
    ASSERT_FALSE(models.has_value());
    EXPECT_TRUE(models.error().message.starts_with(c.error_start)) << models.error().message;
    EXPECT_EQ(loads(logs).size(), c.loads_before_failure);
  }
}

// The folder check fails before any file is opened, so erasing the key from the path map is
// enough; the files on disk stay in place.
TEST_F(ModelSetFiles, MissingFolderIsNamed) {
  auto p = packs_.paths();
  p.erase("diarizer");
  auto f = pipeline_model_files(p, inf::AsrVariant::V2);
  ASSERT_FALSE(f.has_value());
  EXPECT_EQ(f.error().message, "model paths not available (no diarizer folder)");
}

// One second of a sine at 16,000 samples per second with amplitude 0.3. At 300 Hz a period spans
// about 53 samples, at 1500 Hz about 11, which gives the two lanes clearly different input.
std::vector<float> tone(double hz) {
  std::vector<float> out(16000);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / 16000.0));
  return out;
}

TEST_F(ModelSetFiles, ClonesShareSessionsAndOwnTheirHead) {
  auto models = PipelineModels::load(kModelSetOptions, files());
  ASSERT_TRUE(models.has_value()) << models.error().message;
  auto a = clone_pipeline_models(*models);
  auto b = clone_pipeline_models(*models);
  EXPECT_TRUE(a.vad.same_session(b.vad));
  EXPECT_TRUE(a.split_frontend.same_session(models->split_frontend));
  EXPECT_TRUE(a.split_trunk.same_session(b.split_trunk));
  EXPECT_TRUE(a.batch.tdt()->encoder.same_session(b.batch.tdt()->encoder));
  // Separate weight buffers show that the head is copied. The bias write below confirms it from
  // the other side: neither the other clone nor the source set sees the 42.
  EXPECT_NE(a.split_head.weights.data(), b.split_head.weights.data());
  a.split_head.bias[0] = 42.0f;
  EXPECT_EQ(b.split_head.bias[0], 0.0f);
  EXPECT_EQ(models->split_head.bias[0], 0.0f);

  // Runs from two lanes on the shared sessions take turns; dropping the set and
  // one clone leaves the other working.
  auto embed_with = [](const PipelineModels& m, double hz) {
    auto e = inf::new_split_embedder(m.split_frontend, m.split_trunk, m.split_head);
    return inf::embed_frames(e, tone(hz));
  };
  // Each thread writes only its own result, and both are joined before either is read, so no lock
  // is needed here.
  vorma::Result<std::vector<float>> from_a, from_b;
  std::thread lane_a([&] { from_a = embed_with(a, 300); });
  std::thread lane_b([&] { from_b = embed_with(b, 1500); });
  lane_a.join();
  lane_b.join();
  ASSERT_TRUE(from_a.has_value() && from_b.has_value());
  // A large distance shows that each lane got an answer for its own tone, not the other lane's.
  EXPECT_GT(inf::cosine_distance(*from_a, *from_b), 0.5f);
  { auto gone = std::move(*models); }
  { auto gone = std::move(a); }
  // The source set and clone `a` have been destroyed by now, so `b` alone must keep the sessions
  // alive. The same tone has to give nearly the same embedding as before.
  auto again = embed_with(b, 1500);
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_LT(inf::cosine_distance(*again, *from_b), 1e-5f);
}

TEST_F(ModelSetFiles, SharedSlotSharesOnlyTheSameTier) {
  auto models = PipelineModels::load(kModelSetOptions, files());
  ASSERT_TRUE(models.has_value()) << models.error().message;
  ModelSetSlot slot;
  {
    auto set = slot.lock();
    // A fresh slot has tier 0, which is also the index of V2, so the tier comparison would match;
    // only the empty `loaded` makes this return nothing.
    EXPECT_FALSE(share_loaded_models(*set, inf::AsrVariant::V2)); // nothing published yet
    publish_models(*set, inf::AsrVariant::V2, {clone_pipeline_models(*models), std::nullopt});
    EXPECT_EQ(set->tier, 0);
    auto shared = share_loaded_models(*set, inf::AsrVariant::V2);
    ASSERT_TRUE(shared.has_value());
    EXPECT_TRUE(shared->models.vad.same_session(models->vad));
    EXPECT_FALSE(share_loaded_models(*set, inf::AsrVariant::V3));
    clear_published_models(*set);
    EXPECT_EQ(set->tier, 0); // the tier stays
    // The tier still matches after clearing, so the refusal again comes from the missing models.
    EXPECT_FALSE(share_loaded_models(*set, inf::AsrVariant::V2));
    publish_models(*set, inf::AsrVariant::V3, {clone_pipeline_models(*models), std::nullopt});
    EXPECT_EQ(set->tier, 2);
  }
  // A second holder waits for the first guard to go.
  std::atomic<bool> got_it = false;
  // Declared outside the guarded block so that it can be joined after the guard is gone. Joining
  // inside would deadlock, with the thread waiting for the lock and this test waiting for the
  // thread.
  std::thread other;
  {
    auto set = slot.lock();
    other = std::thread([&] {
      auto later = slot.lock();
      got_it = true;
    });
    // Holds whether or not the thread has reached `lock()` yet, since it cannot pass it while
    // `set` lives.
    EXPECT_FALSE(got_it.load());
  }
  other.join();
  EXPECT_TRUE(got_it.load());
}

// Each temporary guard is released at the end of its statement, so the second call does not block
// on the first. Only the addresses are kept and compared.
TEST(SharedModelSet, ProcessSlotIsOneSlot) {
  auto* first = &*lock_model_load();
  auto* second = &*lock_model_load();
  EXPECT_EQ(first, second);
}

} // namespace
} // namespace vorma::engine
